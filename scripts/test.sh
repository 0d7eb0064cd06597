#!/usr/bin/env bash
# Runs every test suite against a finished build; exits non-zero if any fails,
# after running them all.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export TALLOWIN_BUILD=$PWD/$build
# Local chat discovery never multicasts on this machine's own network: tests
# that need a network make namespaces of their own.
export TALLOWIN_LOCAL_CHAT_INTERFACES=lo
failed=()

suite() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then echo "== $name: passed"; else echo "== $name: FAILED"; failed+=("$name"); fi
}

suite "style (Prettier and ESLint)" npm run --silent lint
suite "core (ctest)" ctest --test-dir "$build" --output-on-failure --timeout 120 -j2
suite "interface types" bash -c 'cd ui && npm run --silent typecheck'
suite "interface (vitest)" bash -c 'cd ui && npm test --silent'
suite "interface end to end (headless Chromium)" bash -c 'cd ui && npm run --silent e2e'
suite "desktop program under Xvfb" node --test --test-concurrency=2 core/tests/desktop/ resilience/tests/desktop/
suite "Linux package" scripts/package-test.sh "$build"
if [[ -x scripts/backend-test.sh ]]; then
  suite "backend stand-in" scripts/backend-test.sh
fi
if [[ -x scripts/schema-test.sh ]]; then
  suite "team backend schema and row security" scripts/schema-test.sh
fi

if ((${#failed[@]})); then
  echo "Failed suites: ${failed[*]}"
  exit 1
fi
echo "All suites passed."
