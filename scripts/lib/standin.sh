# Sourced by the scripts that need a throwaway backend stand-in: builds it,
# starts it on 127.0.0.1 in a fresh temporary folder and stops everything
# again on exit (also on failure). Sets ROOT, WORK and BACKEND_READY.
#   standin_start <name> <serve arguments…>   (--data, --port and --ready-file are added)
# An optional standin_on_exit function runs before the folder is removed.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
PG_BIN=/usr/lib/postgresql/15/bin
SERVER_PID=""
WORK=""

"$ROOT/scripts/backend-install.sh"
(cd "$ROOT/backend" && npx tsc -p tsconfig.json)

standin_stop() {
  local code=$?
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -TERM "$SERVER_PID" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
  fi
  # If the gateway could not stop the database itself, stop it here.
  if [ -n "$WORK" ] && [ -f "$WORK/data/pg/postmaster.pid" ]; then
    if [ "$(id -u)" = 0 ]; then
      runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$WORK/data/pg" stop -m immediate >/dev/null 2>&1 || true
    else
      "$PG_BIN/pg_ctl" -D "$WORK/data/pg" stop -m immediate >/dev/null 2>&1 || true
    fi
  fi
  if declare -F standin_on_exit >/dev/null; then standin_on_exit "$code" || true; fi
  if [ "$code" -ne 0 ] && [ -n "$WORK" ] && [ -f "$WORK/server.log" ]; then
    echo "--- stand-in log (last 40 lines) ---"; tail -n 40 "$WORK/server.log"
  fi
  [ -n "$WORK" ] && rm -rf "$WORK"
  exit "$code"
}
trap standin_stop EXIT INT TERM

standin_start() {
  local name=$1
  shift
  WORK="$(mktemp -d "/tmp/tallowin-$name.XXXXXX")"
  # The database runs as the postgres user when we are root; it must reach the folder.
  chmod 755 "$WORK"
  node "$ROOT/backend/dist/src/main.js" serve --data "$WORK/data" --port 0 --ready-file "$WORK/ready.json" "$@" \
    >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 600); do
    [ -f "$WORK/ready.json" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || { echo "stand-in exited during start-up"; cat "$WORK/server.log"; exit 1; }
    sleep 0.1
  done
  [ -f "$WORK/ready.json" ] || { echo "stand-in did not become ready"; exit 1; }
  export BACKEND_READY="$WORK/ready.json"
}
