#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. build/       the normal build; every test, GL ones included (headless, Mesa llvmpipe); the editor
#                   tests (label "editor") under an X server of their own (Xvfb), on Qt's xcb platform
#   2. build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer; the CPU-only tests
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
# GL tests run headless on Mesa's software rasteriser.
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
export EGL_PLATFORM=surfaceless

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 -LE editor
# Qt makes the editor's GL contexts through the X server (GLX on llvmpipe); the EGL variables above do not
# change that.
xvfb-run -a -s "-screen 0 1920x1200x24" \
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 -L editor

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON -DORVEL_CPU_ONLY=ON \
  -DORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L cpu --timeout 600
