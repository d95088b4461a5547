#!/usr/bin/env bash
# Draws the program's icon (48, 32 and 16 pixels) and its two pictures with ImageMagick.
# The PNG files are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"

# The icon: an eye-like lens over the three color levels, with an edge stroke.
icon() {
  local size=$1 out=$2 s
  s=$((size))
  convert -size "${s}x${s}" xc:none \
    -fill '#1d2b53' -draw "roundrectangle 0,0 $((s - 1)),$((s - 1)) $((s / 6)),$((s / 6))" \
    -fill '#e0303a' -draw "rectangle $((s / 8)),$((s / 4)) $((s * 3 / 8)),$((s * 3 / 4))" \
    -fill '#30b050' -draw "rectangle $((s * 3 / 8)),$((s / 4)) $((s * 5 / 8)),$((s * 3 / 4))" \
    -fill '#3070e0' -draw "rectangle $((s * 5 / 8)),$((s / 4)) $((s * 7 / 8)),$((s * 3 / 4))" \
    -fill none -stroke '#ffffff' -strokewidth "$((s / 16 + 1))" \
    -draw "line $((s / 8)),$((s * 7 / 8)) $((s * 7 / 8)),$((s / 8))" \
    -depth 8 "PNG32:$out"
}
icon 48 icon48.png
icon 32 icon32.png
icon 16 icon16.png

# Picture 131 of the panel, 120 x 59: a color ramp with its edge line underneath.
convert -size 120x40 gradient:'#e0303a'-'#3070e0' \
  \( -size 120x19 xc:'#101010' -fill white -draw 'rectangle 0,8 119,10' \) -append +repage \
  -fill '#ffffff' -font DejaVu-Sans -pointsize 13 -gravity north -annotate +0+12 'MORVIK' \
  +repage -depth 8 PNG24:picture131.png

# Picture 129 of the About box, 327 x 161: three bands (source, color model, edges).
convert \( -size 109x161 gradient:'#f0c040'-'#6a2010' \) \
  \( -size 109x161 gradient:'#ffffff'-'#303030' \) \
  \( -size 109x161 xc:black -stroke white -strokewidth 2 -fill none \
     -draw 'rectangle 20,30 88,130' -draw 'line 20,80 88,80' \) +append +repage \
  -fill '#ffffff' -stroke '#000000' -strokewidth 1 -font DejaVu-Sans -pointsize 22 -gravity south \
  -annotate +0+8 'MORVIK Color Model' +repage -depth 8 PNG24:picture129.png
