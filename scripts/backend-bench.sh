#!/usr/bin/env bash
# Benchmark of the backend stand-in (see bench/backend/bench.mjs): starts a
# fresh database and the gateway on 127.0.0.1 in a temporary folder, measures,
# prints each figure beside its reference, and stops everything again.
#   REALTIME_TRACE=1  also prints the server's own realtime timings
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/standin.sh"

standin_on_exit() {
  [ -n "${REALTIME_TRACE:-}" ] && grep visibility "$WORK/server.log" | awk "{v+=\$4; s+=\$7; a+=\$11; n++} END {print \"server means: visibility\", v/n, \"ms, sending\", s/n, \"ms, change age at last send\", a/n, \"ms\"}"
}

# Durable commits (no --fast): the figures include a real COMMIT.
export REALTIME_TRACE=${REALTIME_TRACE:-}
standin_start backend-bench --migrations "$ROOT/backend/test/fixtures/migrations" --schemas public,fixture
node "$ROOT/bench/backend/bench.mjs" 2>&1 | grep -v 'Node.js 20 and below are deprecated'
