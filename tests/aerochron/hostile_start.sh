#!/usr/bin/env bash
# The program itself, started unattended ("CRUISE_CONTROL QUIT_TIME=0") with paths that are no sequences:
# a folder, a FIFO or a device named like a sequence on the command line or remembered as the current
# file, a text sequence of 4 GiB (sparse) under a 4 GiB address-space limit, and a log option that names a
# sequence. Each run must exit 0 within the time limit (nothing blocks, nothing aborts), say why on its log,
# and leave every file of its folder and its settings as they were.
#   hostile_start.sh <Aerochron program> <run folder>
set -euo pipefail
program=$(realpath "$1")
run_folder=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/aerochron-hostile-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# What a folder holds: every entry's kind, size, time and (for small files) checksum; the log files and the
# run folder's links left out.
snapshot() {
  (cd "$1" && find . -mindepth 1 -path ./home -prune -o -path ./out -prune -o ! -name '*.log' -printf '%p %y %s %T@\n' | sort)
  (cd "$1" && find . -path ./home -prune -o -path ./out -prune -o -type f ! -name '*.log' -size -1M -print0 |
    sort -z | xargs -0 -r md5sum)
}

# One case: a name, the setup (run in the case's folder), the reason the log must hold, and the arguments.
run_case() {
  local name=$1 setup=$2 reason=$3
  shift 3
  local dir="$work/$name"
  mkdir -p "$dir/home/.config/Orvel" "$dir/out"
  for item in Media images qss Help; do
    ln -s "$run_folder/$item" "$dir/$item"
  done
  (cd "$dir" && eval "$setup")
  local before after status=0
  before=$(snapshot "$dir"; cat "$dir/home/.config/Orvel/"* 2>/dev/null || true)
  (cd "$dir" && ulimit -v "${ADDRESS_LIMIT_KB:-unlimited}" && HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_CACHE_HOME="$dir/home/.cache" XDG_DATA_HOME="$dir/home/.local/share" \
    timeout 120 "$program" CRUISE_CONTROL QUIT_TIME=0 "$@" >"$dir/out/stdout" 2>"$dir/out/stderr") || status=$?
  after=$(snapshot "$dir"; cat "$dir/home/.config/Orvel/"* 2>/dev/null || true)
  local said
  said=$(cat "$dir/out/stderr" "$dir"/*.log 2>/dev/null || true)
  if [ "$status" -ne 0 ]; then
    echo "$name: the editor exited with $status" >&2
    failures=$((failures + 1))
  elif ! grep -qF -- "$reason" <<<"$said"; then
    echo "$name: the log does not say \"$reason\"" >&2
    failures=$((failures + 1))
  elif [ "$before" != "$after" ]; then
    echo "$name: files changed" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    failures=$((failures + 1))
  else
    echo "$name: started, said why, changed nothing"
    return
  fi
  tail -n 20 "$dir/out/stderr" >&2 || true
}

remember='printf "[General]\ncurrentFile=%s\n" "$PWD/x.sq" > "home/.config/Orvel/Aerochron_4.1 Recent.ini"'
sequence='printf "{\n  \"notes\": {\"kept\": true}\n}\n" > weather.sq'

run_case folder-argument 'mkdir x.sq' 'it is a folder' x.sq
run_case folder-remembered "mkdir x.sq; $remember" 'it is a folder'
run_case folder-binary 'mkdir x.seq' 'it is a folder' x.seq
run_case fifo-argument 'mkfifo x.sq' 'not a regular file' x.sq
run_case fifo-remembered "mkfifo x.sq; $remember" 'not a regular file'
run_case fifo-binary 'mkfifo x.seq' 'not a regular file' x.seq
run_case device-binary 'ln -s /dev/zero x.seq' 'not a regular file' x.seq
ADDRESS_LIMIT_KB=4194304 run_case huge-text 'truncate -s 4G x.sq' 'too large' x.sq
run_case log-at-a-sequence "$sequence" 'was not opened' LOG=weather.sq

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed" >&2
  exit 1
fi
