#!/usr/bin/env bash
# Runs the backend stand-in for development: PostgreSQL and the gateway on
# 127.0.0.1, data kept in .local/backend/ (override with BACKEND_DATA), demo
# users seeded, migrations from supabase/migrations applied once each. Prints
# the base URL and publishable key and writes them to <data>/client.json for
# the interface build. Runs in the foreground until interrupted.
#   DEMO_TEAM=1  also seeds the larger team (200 people, 300 chats, 20,000 messages)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DATA="${BACKEND_DATA:-$ROOT/.local/backend}"
PORT="${BACKEND_PORT:-54321}"
DB_PORT="${BACKEND_DB_PORT:-54322}"

mkdir -p "$DATA"
chmod 755 "$DATA"
# Keep the data folder out of version control.
[ -f "$DATA/.gitignore" ] || echo '*' > "$DATA/.gitignore"

"$ROOT/scripts/backend-install.sh"
cd "$ROOT/backend"
npx tsc -p tsconfig.json

exec node dist/src/main.js serve --data "$DATA" --port "$PORT" --db-port "$DB_PORT" \
  --migrations "$ROOT/supabase/migrations" --seed ${DEMO_TEAM:+--seed-team} --seed-sql "$ROOT/supabase/seed.sql" \
  --client-json "$DATA/client.json"
