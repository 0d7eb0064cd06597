#!/usr/bin/env bash
# The per-user release: the program and its crash-alert helper, stripped, at
# the top level of one tarball. Unpacked into a folder of the user's, it
# updates itself from the feed with the next such tarball (sign it with
# `minisign -S -m <tarball>` and name it in the manifest).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
version=$(sed -n 's/^project(tallowin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
install -m 0755 "$build/app/tallowin" "$build/app/tallowin-alert" "$staging/"
strip "$staging/tallowin" "$staging/tallowin-alert"
mkdir -p "$build/package"
out="$build/package/tallowin-$version-linux-x86_64.tar.gz"
tar -czf "$out" --owner=0 --group=0 -C "$staging" tallowin tallowin-alert
echo "$out"
