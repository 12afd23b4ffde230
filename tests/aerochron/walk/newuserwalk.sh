#!/usr/bin/env bash
# The new user's walk (newuserwalk.cpp) in a folder of its own with a home of its own, under an X server of
# its own, twice: the first start with its steps, then the start again. Pictures, notes (walk.txt), the
# files saved and both runs' logs stay in the output folder.
#   tests/aerochron/walk/newuserwalk.sh <build folder> <output folder>
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
cmake --build "$build" -j 4 --target AerochronNewUserWalk AerochronRunFolder
rm -rf "$out"
mkdir -p "$out/home"
out=$(cd "$out" && pwd)
for item in Media images qss Help; do
  ln -s "$build/run/$item" "$out/$item"
done
cd "$out"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_CACHE_HOME="$out/home/.cache" \
  XDG_DATA_HOME="$out/home/.local/share"
run() {
  xvfb-run -a -s "-screen 0 1920x1200x24" "$build/bin/AerochronNewUserWalk" "$@" || echo "exit $?" >>walk.txt
}
run
cp Aerochron.log first.log
run again
cp Aerochron.log second.log
for log in first.log second.log; do
  echo "$log: $(grep -c 'warning' "$log" || true) warnings" >>walk.txt
done
cat walk.txt
