#!/usr/bin/env bash
# Tests of the team backend schema (supabase/migrations): installs what is
# missing, builds the backend stand-in, starts a fresh one on 127.0.0.1 with
# only the project's migrations, runs supabase/tests with the real client, and
# stops everything again, also on failure.
#   SCHEMA_TEST_FILTER=<name pattern>  runs only the matching tests
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PG_BIN=/usr/lib/postgresql/15/bin

# The stand-in's own needs (PostgreSQL 15, its npm packages), then its build.
"$ROOT/scripts/backend-install.sh"
(cd "$ROOT/backend" && npx tsc -p tsconfig.json)

# The tests' own modules, when the lock file changed since the last install.
(cd "$ROOT/supabase/tests"
 if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
   npm ci --no-audit --no-fund --loglevel=error
 fi)

WORK="$(mktemp -d /tmp/tallowin-schema-test.XXXXXX)"
# The database runs as the postgres user when we are root; it must reach the folder.
chmod 755 "$WORK"
SERVER_PID=""
cleanup() {
  local code=$?
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -TERM "$SERVER_PID" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ -f "$WORK/data/pg/postmaster.pid" ]; then
    if [ "$(id -u)" = 0 ]; then
      runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$WORK/data/pg" stop -m immediate >/dev/null 2>&1 || true
    else
      "$PG_BIN/pg_ctl" -D "$WORK/data/pg" stop -m immediate >/dev/null 2>&1 || true
    fi
  fi
  if [ "$code" -ne 0 ] && [ -f "$WORK/server.log" ]; then
    echo "--- stand-in log (last 40 lines) ---"; tail -n 40 "$WORK/server.log"
  fi
  rm -rf "$WORK"
  exit "$code"
}
trap cleanup EXIT INT TERM

node "$ROOT/backend/dist/src/main.js" serve --data "$WORK/data" --port 0 --fast \
  --migrations "$ROOT/supabase/migrations" --ready-file "$WORK/ready.json" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 600); do
  [ -f "$WORK/ready.json" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || { echo "stand-in exited during start-up"; cat "$WORK/server.log"; exit 1; }
  sleep 0.1
done
[ -f "$WORK/ready.json" ] || { echo "stand-in did not become ready"; exit 1; }

export BACKEND_READY="$WORK/ready.json"
cd "$ROOT/supabase/tests"
node --test --test-concurrency=1 ${SCHEMA_TEST_FILTER:+--test-name-pattern="$SCHEMA_TEST_FILTER"} ./*.test.mjs
