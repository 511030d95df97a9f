#!/bin/sh
# Draws the four sample pictures the Options dialog's previews show
# (viewer/Res/Smp1.jpg .. Smp4.jpg). Needs ImageMagick. The pictures are
# committed; run this only to make them again.
set -eu
out="${1:-$(dirname "$0")/../viewer/Res}"
mkdir -p "$out"
size=480x360

# A sunset over hills.
convert -size $size gradient:'#1d2b64-#f8cdda' \
  -fill '#ffd34d' -draw 'circle 330,210 330,170' \
  -fill '#2e4a2c' -draw 'path "M 0,360 L 0,250 Q 120,190 240,250 T 480,240 L 480,360 Z"' \
  -fill '#1e3320' -draw 'path "M 0,360 L 0,300 Q 160,250 300,300 T 480,290 L 480,360 Z"' \
  -quality 88 "$out/Smp1.jpg"

# A lake under mountains.
convert -size $size gradient:'#6dd5fa-#ffffff' \
  -fill '#5b6770' -draw 'polygon 0,230 110,90 200,200 290,70 400,210 480,140 480,230' \
  -fill '#f4f6f8' -draw 'polygon 95,110 110,90 127,112' -draw 'polygon 272,95 290,70 309,96' \
  -fill '#2b6f8f' -draw 'rectangle 0,230 480,360' \
  -fill '#3f87a8' -draw 'rectangle 0,260 480,268' -draw 'rectangle 0,300 480,305' \
  -quality 88 "$out/Smp2.jpg"

# A field of flowers.
convert -size $size gradient:'#a8e063-#56ab2f' \
  -fill '#e53935' -draw 'circle 80,260 80,240' -draw 'circle 200,300 200,276' \
  -fill '#fdd835' -draw 'circle 320,250 320,232' -draw 'circle 420,310 420,288' \
  -fill '#8e24aa' -draw 'circle 140,180 140,166' -draw 'circle 380,170 380,154' \
  -fill '#ffffff' -draw 'circle 260,120 260,108' -draw 'circle 50,100 50,90' \
  -quality 88 "$out/Smp3.jpg"

# Plasma clouds, a picture full of fine detail.
convert -size $size -seed 7 plasma:'#ff9966-#7b4397' -blur 0x1 \
  -quality 88 "$out/Smp4.jpg"
