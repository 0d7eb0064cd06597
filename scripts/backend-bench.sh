#!/usr/bin/env bash
# Benchmark of the backend stand-in (see bench/backend/bench.mjs): starts a
# fresh database and the gateway on 127.0.0.1 in a temporary folder, measures,
# prints each figure beside its reference, and stops everything again.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/backend-install.sh"
cd "$ROOT/backend"
npx tsc -p tsconfig.json

WORK="$(mktemp -d /tmp/tallowin-backend-bench.XXXXXX)"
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
      runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$WORK/data/pg" stop -m immediate >/dev/null 2>&1 || true
    else
      /usr/lib/postgresql/15/bin/pg_ctl -D "$WORK/data/pg" stop -m immediate >/dev/null 2>&1 || true
    fi
  fi
  [ "$code" -ne 0 ] && [ -f "$WORK/server.log" ] && tail -n 30 "$WORK/server.log"
  [ -n "${REALTIME_TRACE:-}" ] && grep visibility "$WORK/server.log" | awk "{v+=\$4; s+=\$7; a+=\$11; n++} END {print \"server means: visibility\", v/n, \"ms, sending\", s/n, \"ms, change age at last send\", a/n, \"ms\"}"
  rm -rf "$WORK"
  exit "$code"
}
trap cleanup EXIT INT TERM

# Durable commits (no --fast): the figures include a real COMMIT.
REALTIME_TRACE=${REALTIME_TRACE:-} node dist/src/main.js serve --data "$WORK/data" --port 0 \
  --migrations "$ROOT/backend/test/fixtures/migrations" --schemas public,fixture --ready-file "$WORK/ready.json" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 600); do
  [ -f "$WORK/ready.json" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || { echo "stand-in exited during start-up"; cat "$WORK/server.log"; exit 1; }
  sleep 0.1
done
BACKEND_READY="$WORK/ready.json" node "$ROOT/bench/backend/bench.mjs" 2>&1 | grep -v 'Node.js 20 and below are deprecated'
