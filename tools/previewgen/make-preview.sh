#!/usr/bin/env bash
# Draws the screen-saver file's preview picture (a JPEG, 640 x 480) with ImageMagick from
# vector primitives and the DejaVu fonts: the harbour at dusk, with a quay of gabled houses,
# the lighthouse on its rock, a sailing ship and the product name.
# Usage: make-preview.sh <preview.jpg>
set -euo pipefail
out=$1
fonts=/usr/share/fonts/truetype/dejavu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sky and sea: two gradients meeting at the horizon (y 300).
convert -size 640x300 gradient:'#1d3b5c-#e9a66b' \
    \( -size 640x180 gradient:'#2d5a70-#0a1822' \) -append +repage "$work/base.png"

convert "$work/base.png" \
    -fill '#fff4d6' -draw "circle 520,110 520,84" \
    -fill '#f3c98f' -draw "rectangle 470,302 570,304" -draw "rectangle 490,312 550,314" \
    -fill '#24303a' \
    -draw "polygon 0,300 0,236 40,236 40,214 64,190 88,214 88,236 120,236 120,206 146,180 172,206 172,236
           196,236 196,220 222,196 248,220 248,300" \
    -fill '#18222b' -draw "rectangle 0,296 260,330" \
    -fill '#ffd98a' -draw "rectangle 52,220 60,230" -draw "rectangle 134,214 142,226" \
    -draw "rectangle 150,214 158,226" -draw "rectangle 214,228 222,238" \
    -fill '#2a3440' -draw "polygon 560,300 580,262 612,262 640,300" \
    -fill '#d8e4e8' -draw "polygon 584,262 608,262 603,170 589,170" \
    -fill '#a5c9d1' -draw "rectangle 584,160 608,170" -draw "polygon 586,160 606,160 596,146" \
    -fill '#ffe9a8' -draw "rectangle 589,162 603,169" \
    -fill '#2a3440' -draw "rectangle 589,196 603,202" -draw "rectangle 589,228 603,234" \
    -fill '#3b2a20' -draw "polygon 300,330 470,330 450,352 320,352" \
    -fill '#2b1f18' -draw "rectangle 382,206 386,330" -draw "rectangle 332,236 335,330" \
    -fill '#efe6d2' -draw "polygon 390,212 390,320 452,320" -draw "polygon 378,214 378,318 338,318" \
    -draw "polygon 331,242 331,320 304,320" \
    -fill '#8e2b22' -draw "polygon 386,198 386,210 404,204" \
    -stroke '#7fa7b4' -strokewidth 2 -fill none \
    -draw "path 'M 270,360 Q 330,354 390,360 T 510,360'" \
    -draw "path 'M 60,392 Q 140,386 220,392 T 380,392'" \
    -draw "path 'M 400,420 Q 470,414 540,420 T 640,420'" \
    -stroke none \
    -font "$fonts/DejaVuSerif-Bold.ttf" -pointsize 40 -fill '#e8f1f3' -gravity south \
    -annotate +0+28 'VESKAROND' \
    -font "$fonts/DejaVuSans.ttf" -pointsize 16 -kerning 6 -fill '#a5c9d1' \
    -annotate +0+10 '3D SCREENSAVER' \
    -quality 90 "$out"
