#!/usr/bin/env bash
# The editor started unattended ("CRUISE_CONTROL QUIT_TIME=0") runs its first frames and quits by itself:
# exit code 0, and its log file holds the run mode and the exit code. It runs in a folder of its own
# (links to the run folder's effects, textures, images, style sheets and help) with a home of its own,
# so that neither the run folder nor the user's settings change.
#   unattended_run.sh <Aerochron program> <run folder>
set -euo pipefail
program=$1
run_folder=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/aerochron-unattended-XXXXXX")
trap 'rm -rf "$work"' EXIT
for item in Media images qss Help; do
  ln -s "$run_folder/$item" "$work/$item"
done
mkdir -p "$work/home"
cd "$work"
status=0
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share" timeout 300 "$program" CRUISE_CONTROL QUIT_TIME=0 || status=$?
if [ "$status" -ne 0 ]; then
  echo "the editor exited with $status" >&2
  cat Aerochron.log >&2 2>/dev/null || true
  exit 1
fi
for line in "runMode 1" "exe result is 0"; do
  if ! grep -qF "$line" Aerochron.log; then
    echo "Aerochron.log lacks \"$line\"" >&2
    cat Aerochron.log >&2
    exit 1
  fi
done
echo "unattended run: exit 0, log holds the run mode and the exit code"
