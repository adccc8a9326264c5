#!/usr/bin/env bash
# Draws the program's icon: a 32 x 32 clock face in 16 colours, written as
# panel/tamrel.png (the Linux window's icon, and the 32 x 32 image of the
# desktop's and of Tamrel.exe's icon) and panel/tamrel.ico (that image
# alone, as an icon file). Every other size is rendered from
# panel/tamrel.svg, the same face, at build time (cmake/icons.cmake).
# Needs ImageMagick; run from the repository's root.
set -euo pipefail
cd "$(dirname "$0")/.."
convert -size 32x32 xc:none \
  -fill '#ffffc0' -stroke '#ff0000' -strokewidth 2 -draw 'circle 15.5,15.5 15.5,1.5' \
  -stroke '#ff0000' -strokewidth 1 \
  -draw 'line 15.5,3.5 15.5,5.5' -draw 'line 15.5,25.5 15.5,27.5' \
  -draw 'line 3.5,15.5 5.5,15.5' -draw 'line 25.5,15.5 27.5,15.5' \
  -stroke '#0000ff' -strokewidth 2 -draw 'line 15.5,15.5 15.5,7' \
  -draw 'line 15.5,15.5 22,19' \
  -fill '#0000ff' -stroke none -draw 'circle 15.5,15.5 15.5,13.5' \
  +dither -colors 16 -type PaletteAlpha PNG8:panel/tamrel.png
convert panel/tamrel.png +dither -colors 16 -define icon:auto-resize=32 panel/tamrel.ico
