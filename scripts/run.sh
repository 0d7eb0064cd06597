#!/usr/bin/env bash
# Starts the local backend stand-in (when present) and the program. Without a
# display the program runs under a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true

backend_pid=
cleanup() { [[ -n $backend_pid ]] && kill "$backend_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -x scripts/backend-run.sh ]]; then
  scripts/backend-run.sh &
  backend_pid=$!
fi

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display found: running Tallowin under a virtual display (Xvfb)."
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$build/core/tallowin" "$@"
else
  "$build/core/tallowin" "$@"
fi
