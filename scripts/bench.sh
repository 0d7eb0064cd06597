#!/usr/bin/env bash
# Benchmarks: each figure beside its reference, measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export TALLOWIN_BUILD=$PWD/$build
node bench/startup/startup.mjs

node bench/vault/vault.mjs
node bench/vault/page.mjs
node bench/vault/grid.mjs
node bench/chat/chat.mjs
node bench/memory/memory.mjs
if [[ -x scripts/backend-bench.sh ]]; then scripts/backend-bench.sh; fi
# The interface's reads at organisation size (bench/org/seed.sql) as the
# signed-in user beside the tables' owner; the plans of reads over their goal
# go to $build/bench-org/explain.txt. The stand-in built above serves it.
node bench/org/queries.mjs
# Live changes with hundreds connected: a room message to 500 members, a chat
# of two with 50 and 500 others connected, an account deletion's effect.
node bench/org/realtime.mjs
# The real program on the seeded organisation: chat list, busiest room, desk, People.
node bench/org/program.mjs
if [[ -x $build/localchat/bench/localchat_bench ]]; then "$build/localchat/bench/localchat_bench"; fi

# Local chat between network namespaces, beside scp on the same link. sshd
# comes from Debian's package, unpacked into the build folder rather than
# installed, and listens only on the benchmark's own bridge.
if [[ -x $build/localchat/bench/localchat_network_bench ]]; then
  sshd=/usr/sbin/sshd
  if [[ ! -x $sshd ]]; then
    tools=$PWD/$build/bench-tools
    if [[ ! -x $tools/usr/sbin/sshd ]]; then
      mkdir -p "$tools"
      (cd "$tools" && apt-get download -q openssh-server >/dev/null 2>&1 && dpkg-deb -x openssh-server_*.deb .) || true
    fi
    sshd=$tools/usr/sbin/sshd
  fi
  # sshd drops privileges to this user, as the package would have made it.
  # Without root the benchmark skips itself, so nothing is needed then.
  if [[ $(id -u) == 0 ]] && ! id sshd >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /run/sshd --shell /usr/sbin/nologin sshd || true
  fi
  TALLOWIN_BENCH_SSHD=$sshd "$build/localchat/bench/localchat_network_bench"
fi
