#!/usr/bin/env bash
# Draws the loading-screen logo (a JPEG, 960 x 420 on black) and the program icon (16 to 256
# pixels) with ImageMagick from vector primitives and the DejaVu fonts.
# Usage: make-logo.sh <logo.jpg> <icon.ico>
set -euo pipefail
logo=$1
icon=$2
fonts=/usr/share/fonts/truetype/dejavu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The harbour mark: a lighthouse on a rock, two sails and the waterline, in the logo colour
# (165, 201, 209) over a dark sea gradient.
convert -size 960x420 xc:black \
    \( -size 960x140 gradient:'#000000-#0b1a22' \) -geometry +0+280 -composite \
    -fill none -stroke '#a5c9d1' -strokewidth 3 \
    -draw "line 60,300 900,300" \
    -draw "path 'M 120,318 Q 300,308 480,318 T 840,318'" \
    -draw "path 'M 200,336 Q 380,328 560,336 T 780,336'" \
    -stroke none -fill '#a5c9d1' \
    -draw "polygon 452,140 508,140 520,288 440,288" \
    -draw "rectangle 446,122 514,140" \
    -draw "polygon 456,122 504,122 480,96" \
    -fill '#ffe9a8' -draw "rectangle 462,126 498,138" \
    -fill '#a5c9d1' -draw "polygon 410,288 550,288 570,300 390,300" \
    -draw "polygon 250,296 250,200 310,296" \
    -draw "polygon 244,296 244,220 206,296" \
    -draw "polygon 690,296 690,214 740,296" \
    -fill black -draw "rectangle 452,180 508,190" -draw "rectangle 452,232 508,242" \
    "$work/mark.png"

convert "$work/mark.png" \
    -font "$fonts/DejaVuSerif-Bold.ttf" -pointsize 68 -fill '#a5c9d1' -gravity north \
    -annotate +0+4 'VESKAROND' \
    -font "$fonts/DejaVuSans.ttf" -pointsize 30 -kerning 9 -fill '#8fb0b8' -gravity south \
    -annotate +0+24 '3D SCREENSAVER' \
    -quality 92 "$logo"

# The icon: the lighthouse alone on a round dark field.
convert -size 256x256 xc:none \
    -fill '#0b1a22' -draw "circle 128,128 128,4" \
    -fill '#a5c9d1' -draw "polygon 106,70 150,70 162,200 94,200" \
    -draw "rectangle 100,54 156,70" -draw "polygon 108,54 148,54 128,26" \
    -fill '#ffe9a8' -draw "rectangle 112,58 144,68" \
    -fill '#a5c9d1' -draw "polygon 60,200 196,200 214,216 42,216" \
    -fill '#0b1a22' -draw "rectangle 104,110 152,120" -draw "rectangle 100,156 156,166" \
    "$work/icon.png"
convert "$work/icon.png" -define icon:auto-resize=256,48,32,16 "$icon"
