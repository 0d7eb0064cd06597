#!/usr/bin/env bash
# The C++ unit and host tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/. The tests that start whole
# programs under a display or in network namespaces stay with make test:
# they measure the real program, not the instrumented one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-sanitize
test -f $build/build.ninja ||
  cmake -S . -B $build -G Ninja -DTALLOWIN_SANITIZE=ON -DTALLOWIN_UI_DIST="$PWD/ui/dist" -DCMAKE_BUILD_TYPE=Debug
ninja -C $build
export TALLOWIN_LOCAL_CHAT_INTERFACES=lo
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir $build --output-on-failure --timeout 300 -j2 -E '^(MessagingNetwork|DiscoveryNetwork)\.|_fuzz_brief$'
