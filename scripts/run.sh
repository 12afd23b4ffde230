#!/usr/bin/env bash
# Starts the editor: installs what is missing (scripts/setup.sh), builds the program and its run folder
# (build/run: effects in Media/CrossPlatform/SFX, textures in Media/textures, the splash image, style
# sheets in qss/ and help in Help/) and runs Aerochron there with the arguments given, for example
#   scripts/run.sh DEBUG LOG=editor.log
# The editor needs a display (X11 or Wayland).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target Aerochron AerochronRunFolder

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset); start it from a desktop session," \
       "or without one under an X server of its own: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
cd build/run
exec ../bin/Aerochron "$@"
