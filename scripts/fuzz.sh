#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it for a number of seconds.
#   scripts/fuzz.sh <name> [seconds] [extra libFuzzer options...]
# <name> is the part after fuzz_ of fuzz/fuzz_<name>.cpp. The run starts from fuzz/corpus/<name>/
# (left unchanged), keeps what it finds in build-fuzz/corpus/<name>/ and writes crashing inputs to
# build-fuzz/artifacts/<name>/. The exit status is libFuzzer's: non-zero when it found something.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <name> [seconds] [libFuzzer options...]" >&2
  exit 2
fi
name=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEL_FUZZ_BUILD:-$root/build-fuzz}
if [ ! -f "$root/fuzz/fuzz_$name.cpp" ]; then
  echo "no fuzz target fuzz/fuzz_$name.cpp" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEL_BUILD_FUZZ=ON -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j4 --target "fuzz_$name"

mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
seeds=()
[ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
dict=()
[ -f "$root/fuzz/dict/$name.dict" ] && dict+=("-dict=$root/fuzz/dict/$name.dict")

exec "$build/bin/fuzz_$name" "$build/corpus/$name" "${seeds[@]}" "${dict[@]}" \
  -max_total_time="$seconds" -artifact_prefix="$build/artifacts/$name/" -print_final_stats=1 "$@"
