#!/usr/bin/env bash
# Contract tests of the backend stand-in: builds it, starts a fresh database
# and the gateway on 127.0.0.1 in a temporary folder, runs every test with the
# real client, and stops everything again (also on failure).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/backend-install.sh"
cd "$ROOT/backend"
npx tsc -p tsconfig.json

WORK="$(mktemp -d /tmp/tallowin-backend-test.XXXXXX)"
# The database runs as the postgres user when we are root; it must reach the folder.
chmod 755 "$WORK"
SERVER_PID=""
cleanup() {
  local code=$?
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -TERM "$SERVER_PID" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
  fi
  # If the gateway could not stop the database itself, stop it here.
  if [ -f "$WORK/data/pg/postmaster.pid" ]; then
    if [ "$(id -u)" = 0 ]; then
      runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$WORK/data/pg" stop -m immediate >/dev/null 2>&1 || true
    else
      /usr/lib/postgresql/15/bin/pg_ctl -D "$WORK/data/pg" stop -m immediate >/dev/null 2>&1 || true
    fi
  fi
  if [ "$code" -ne 0 ] && [ -f "$WORK/server.log" ]; then
    echo "--- stand-in log (last 40 lines) ---"; tail -n 40 "$WORK/server.log"
  fi
  rm -rf "$WORK"
  exit "$code"
}
trap cleanup EXIT INT TERM

node dist/src/main.js serve --data "$WORK/data" --port 0 --fast \
  --migrations "$ROOT/supabase/migrations" --migrations "$ROOT/backend/test/fixtures/migrations" \
  --schemas public,fixture --ready-file "$WORK/ready.json" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 600); do
  [ -f "$WORK/ready.json" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || { echo "stand-in exited during start-up"; cat "$WORK/server.log"; exit 1; }
  sleep 0.1
done
[ -f "$WORK/ready.json" ] || { echo "stand-in did not become ready"; exit 1; }

export BACKEND_READY="$WORK/ready.json"
node --test --test-concurrency=1 ${BACKEND_TEST_FILTER:+--test-name-pattern="$BACKEND_TEST_FILTER"} dist/test/*.test.js
