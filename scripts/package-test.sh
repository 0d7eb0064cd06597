#!/usr/bin/env bash
# The Linux package: its menu entry and metadata validate, the metadata's
# screenshot is the one the package carries, the Debian package builds with no
# lintian errors and holds what it should, the per-user release tarball holds
# what it should, and (as root) the package installs, the installed program
# starts from its menu entry under Xvfb, and it is removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export TALLOWIN_BUILD=$PWD/$build

desktop-file-validate packaging/com.brackwen.tallowin.desktop
appstreamcli validate --no-net "$build/packaging/com.brackwen.tallowin.metainfo.xml"
# A PNG's width and height are the big-endian numbers at bytes 16 and 20.
read -r width height < <(od -An -tu4 --endian=big -j16 -N8 packaging/screenshots/main.png)
grep -q "<image type=\"source\" width=\"$width\" height=\"$height\">https://" "$build/packaging/com.brackwen.tallowin.metainfo.xml" ||
  { echo "the metadata's screenshot is not packaging/screenshots/main.png's size (${width}x$height)"; exit 1; }

rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/tallowin_*.deb)
lintian --fail-on error "$deb"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/tallowin ./usr/lib/tallowin/tallowin ./usr/lib/tallowin/tallowin-alert \
            ./usr/share/applications/com.brackwen.tallowin.desktop ./usr/share/metainfo/com.brackwen.tallowin.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/com.brackwen.tallowin.svg ./usr/share/icons/hicolor/16x16/apps/com.brackwen.tallowin.png \
            ./usr/share/icons/hicolor/512x512/apps/com.brackwen.tallowin.png ./usr/share/tallowin/screenshots/main.png; do
  grep -q " $path\( ->\|$\)" <<<"$contents" || { echo "the package lacks $path"; exit 1; }
done

tarball=$(scripts/release-tarball.sh "$build" --output "$build/package/release-check.tar.gz")
listing=$(tar -tzf "$tarball")
rm -f "$tarball"
for path in tallowin tallowin-alert per-user-install icons/16x16/com.brackwen.tallowin.png \
            icons/512x512/com.brackwen.tallowin.png icons/scalable/com.brackwen.tallowin.svg; do
  grep -qx "$path" <<<"$listing" || { echo "the release tarball lacks $path"; exit 1; }
done

if [[ $(id -u) -ne 0 ]]; then
  echo "Not root: the package was built and checked, but not installed."
  exit 0
fi
if dpkg -s tallowin >/dev/null 2>&1; then
  echo "A tallowin package is installed on this machine already; not touching it."
  exit 1
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tallowin >/dev/null' EXIT
node core/tests/desktop/installed_program.mjs /usr/share/applications/com.brackwen.tallowin.desktop
