#!/usr/bin/env bash
# Tests of the team backend schema (supabase/migrations): installs what is
# missing, builds the backend stand-in, starts a fresh one on 127.0.0.1 with
# only the project's migrations, runs supabase/tests with the real client, and
# stops everything again, also on failure.
#   SCHEMA_TEST_FILTER=<name pattern>  runs only the matching tests
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/standin.sh"

# The tests' own modules, when the lock file changed since the last install.
(cd "$ROOT/supabase/tests"
 if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
   npm ci --no-audit --no-fund --loglevel=error
 fi)

# Rights of private channels are checked again every 2 s, so a leaver is shut out within a test.
standin_start schema-test --fast --rights-seconds 2 --migrations "$ROOT/supabase/migrations"
cd "$ROOT/supabase/tests"
node --test --test-concurrency=1 ${SCHEMA_TEST_FILTER:+--test-name-pattern="$SCHEMA_TEST_FILTER"} ./*.test.mjs
