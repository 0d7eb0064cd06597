#!/usr/bin/env bash
# Contract tests of the backend stand-in: builds it, starts a fresh database
# and the gateway on 127.0.0.1 in a temporary folder, runs every test with the
# real client, and stops everything again (also on failure).
#   BACKEND_TEST_FILTER=<name pattern>  runs only the matching tests
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/standin.sh"

standin_start backend-test --fast \
  --migrations "$ROOT/supabase/migrations" --migrations "$ROOT/backend/test/fixtures/migrations" \
  --schemas public,fixture
cd "$ROOT/backend"
node --test --test-concurrency=1 ${BACKEND_TEST_FILTER:+--test-name-pattern="$BACKEND_TEST_FILTER"} dist/test/*.test.js
