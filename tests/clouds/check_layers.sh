#!/usr/bin/env bash
# The clouds library's folders in the direction of the data: keyframes, volume, render, weather. A file may
# include from its own folder, the folders before it and platform/ (and system headers); anything else, a
# later folder, the old flat paths, the editor or the tests, is a layering fault.
#   check_layers.sh [ROOT]     checks ROOT/clouds (default: the source tree this script is in); exits 1 on a fault
#   check_layers.sh --self-test
#                              checks that a back include in a scratch tree is caught and a clean one passes
set -u
order=(keyframes volume render weather)

check() {
  local root=$1 faults=0 rank=0 folder file line target tfolder allowed
  for folder in "${order[@]}"; do
    allowed="${order[*]:0:rank+1}"
    while IFS= read -r -d '' file; do
      while IFS= read -r line; do
        target=${line#*\"}
        target=${target%%\"*}
        case $target in
          platform/*) continue ;;
          clouds/*/*)
            tfolder=${target#clouds/}
            tfolder=${tfolder%%/*}
            [[ " $allowed " == *" $tfolder "* ]] && continue ;;
        esac
        echo "${file#"$root"/}: includes \"$target\", outside clouds/{${allowed// /,}} and platform/"
        faults=$((faults + 1))
      done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"|__has_include[[:space:]]*\([[:space:]]*"' "$file")
    done < <(find "$root/clouds/$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inl' \) -print0)
    rank=$((rank + 1))
  done
  # Every source of the library sits in one of the four folders.
  while IFS= read -r -d '' file; do
    echo "${file#"$root"/}: outside the four folders"
    faults=$((faults + 1))
  done < <(find "$root/clouds" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
  [ "$faults" -eq 0 ]
}

if [ "${1:-}" = "--self-test" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  for folder in "${order[@]}"; do mkdir -p "$scratch/clouds/$folder"; done
  printf '#include "clouds/keyframes/a.h"\n#include "platform/base/b.h"\n#include <vector>\n' \
    > "$scratch/clouds/render/r.cpp"
  check "$scratch" >/dev/null || { echo "self-test: a clean tree was refused"; exit 1; }
  printf '#include "clouds/weather/w.h"\n' > "$scratch/clouds/volume/v.h"
  out=$(check "$scratch") && { echo "self-test: a back include was not caught"; exit 1; }
  [[ $out == *"clouds/volume/v.h: includes \"clouds/weather/w.h\""* ]] || { echo "self-test: $out"; exit 1; }
  echo "self-test passed"
  exit 0
fi

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
check "$root" && echo "clouds layering: clean"
