#!/usr/bin/env bash
# Benchmarks: each figure beside its reference, measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export TALLOWIN_BUILD=$PWD/$build
node bench/startup/startup.mjs

node bench/vault/vault.mjs
if [[ -x scripts/backend-bench.sh ]]; then scripts/backend-bench.sh; fi
if [[ -x $build/localchat/bench/localchat_bench ]]; then "$build/localchat/bench/localchat_bench"; fi
