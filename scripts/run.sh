#!/usr/bin/env bash
# Starts the local backend stand-in, builds the program against it and runs
# it. Without a display the program runs under a virtual one.
# To build against a hosted backend instead, set TALLOWIN_BACKEND_URL and
# TALLOWIN_BACKEND_KEY (its publishable key); the stand-in is then not started.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true

backend_pid=
cleanup() { [[ -n $backend_pid ]] && kill "$backend_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [[ -z ${TALLOWIN_BACKEND_URL:-} && -x scripts/backend-run.sh ]]; then
  client=.local/backend/client.json
  rm -f "$client"
  scripts/backend-run.sh &
  backend_pid=$!
  for _ in $(seq 1 240); do
    [[ -s $client ]] && break
    kill -0 "$backend_pid" 2>/dev/null || { echo "The backend stand-in did not start." >&2; exit 1; }
    sleep 0.5
  done
  [[ -s $client ]] || { echo "The backend stand-in did not come up in time." >&2; exit 1; }
  export TALLOWIN_BACKEND_URL TALLOWIN_BACKEND_KEY
  TALLOWIN_BACKEND_URL=$(node -p "require('./$client').url")
  TALLOWIN_BACKEND_KEY=$(node -p "require('./$client').anonKey")
fi

make --no-print-directory build BUILD="$build"

# A development run keeps local chat discovery on the loopback; set the
# interfaces (comma-separated names) to meet colleagues on a real network.
export TALLOWIN_LOCAL_CHAT_INTERFACES=${TALLOWIN_LOCAL_CHAT_INTERFACES:-lo}

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display found: running Tallowin under a virtual display (Xvfb)."
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$build/app/tallowin" "$@"
else
  "$build/app/tallowin" "$@"
fi
