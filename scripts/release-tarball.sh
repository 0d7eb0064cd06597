#!/usr/bin/env bash
# The per-user release: the program and its crash-alert helper, stripped, at
# the top level of one tarball, with the icons it puts in the user's theme
# (icons/<size>/, laid out as hicolor's size folders) and the marker file
# `per-user-install` that tells the program it runs from a per-user install.
# Unpacked into a folder of the user's, it adds itself to the applications
# menu and updates itself from the feed with the next such tarball (sign it
# with `minisign -S -m <tarball>` and name it in the manifest).
#
#   scripts/release-tarball.sh [build] [--output <file>] [--test-build]
#
# --test-build packs the test build (tallowin-faulty) in the program's place,
# for the desktop tests; such a tarball is never released.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
program=tallowin
out=
while (($#)); do
  case $1 in
    --output) out=$2; shift 2 ;;
    --test-build) program=tallowin-faulty; shift ;;
    -*) echo "release-tarball.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
version=$(sed -n 's/^project(tallowin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
id=com.brackwen.tallowin
if [[ -z $out ]]; then
  mkdir -p "$build/package"
  out="$build/package/tallowin-$version-linux-x86_64.tar.gz"
fi

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
install -m 0755 "$build/app/$program" "$build/app/tallowin-alert" "$staging/"
strip "$staging/$program" "$staging/tallowin-alert"
for icon in "$build"/packaging/icons/*/$id.png; do
  size=$(basename "$(dirname "$icon")")
  install -D -m 0644 "$icon" "$staging/icons/${size}x$size/$id.png"
done
[[ -e $staging/icons/48x48/$id.png ]] || { echo "release-tarball.sh: build the icons first (target tallowin-icons)" >&2; exit 1; }
install -D -m 0644 packaging/tallowin.svg "$staging/icons/scalable/$id.svg"
cat >"$staging/per-user-install" <<'TEXT'
This folder is a per-user install of Tallowin. Started from here, Tallowin adds
itself to your applications menu and installs its updates into this folder.
TEXT
chmod 0644 "$staging/per-user-install"
tar -czf "$out" --owner=0 --group=0 --sort=name -C "$staging" "$program" tallowin-alert per-user-install icons
echo "$out"
