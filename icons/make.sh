#!/usr/bin/env bash
# Makes the icon set from kelvor.svg with Debian tools (librsvg2-bin, icoutils,
# icnsutils). The results are kept in the repository; run this only after
# changing the drawing.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for s in 16 24 32 48 64 128 256 512; do
  rsvg-convert -w "$s" -h "$s" kelvor.svg -o "$tmp/$s.png"
done
cp "$tmp/32.png" 32x32.png
cp "$tmp/128.png" 128x128.png
cp "$tmp/256.png" 128x128@2x.png
# The application icon in six sizes.
icotool -c -o icon.ico "$tmp"/{16,24,32,48,64}.png -r "$tmp/256.png"
png2icns icon.icns "$tmp"/{32,128,256,512}.png >/dev/null
