#!/bin/sh
# Renders the logo artwork to the 256 x 256 PNG (with alpha) that the interface
# serves as /logo.png and the desktop program uses as its window icon.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../public/logo.png"
mkdir -p "$(dirname "$out")"
rsvg-convert --width 256 --height 256 --keep-aspect-ratio --format png \
  --output "$out" "$here/logo.svg"
echo "wrote $out"
