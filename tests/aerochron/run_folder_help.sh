#!/usr/bin/env bash
# The build step of the start script makes the help collection of the run folder: Ninja lists every
# command that building the script's targets runs (built or not), and one of them makes Help/Zenthra.qhc.
#   run_folder_help.sh <scripts/run.sh> <ninja> <build folder>
set -euo pipefail
script=$1
ninja=$2
build=$3
line=$(grep -E '^\s*cmake --build .*--target ' "$script" | head -n 1)
if [ -z "$line" ]; then
  echo "no \"cmake --build ... --target\" line in $script" >&2
  exit 1
fi
read -r -a targets <<<"${line##*--target }"
commands=$("$ninja" -C "$build" -t commands "${targets[@]}")
if ! grep -E 'qhelpgenerator.* -o Zenthra\.qhc' <<<"$commands" >/dev/null; then
  echo "building ${targets[*]} (the targets of $script) does not make the help collection Help/Zenthra.qhc" >&2
  exit 1
fi
echo "building ${targets[*]} makes Help/Zenthra.qhc"
