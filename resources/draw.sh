#!/usr/bin/env bash
# Draws the program's icon (PNG at 16 to 256 pixels and a scalable SVG) and its two pictures
# with ImageMagick. The files are committed; run this again only to change them. With a folder
# argument the files go there instead (the tests compare them with the committed ones).
set -euo pipefail
cd "$(dirname "$0")"
out="${1:-.}"
mkdir -p "$out"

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
    -depth 8 -define png:exclude-chunks=date,time "PNG32:$out"
}
for size in 16 32 48 64 128 256; do icon "$size" "$out/icon$size.png"; done

# The same drawing as a scalable SVG on a 256-unit canvas.
svg() {
  local s=256
  cat <<SVG
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="$s" height="$s" viewBox="0 0 $s $s">
  <rect x="0" y="0" width="$((s - 1))" height="$((s - 1))" rx="$((s / 6))" ry="$((s / 6))" fill="#1d2b53"/>
  <rect x="$((s / 8))" y="$((s / 4))" width="$((s / 4))" height="$((s / 2))" fill="#e0303a"/>
  <rect x="$((s * 3 / 8))" y="$((s / 4))" width="$((s / 4))" height="$((s / 2))" fill="#30b050"/>
  <rect x="$((s * 5 / 8))" y="$((s / 4))" width="$((s / 4))" height="$((s / 2))" fill="#3070e0"/>
  <line x1="$((s / 8))" y1="$((s * 7 / 8))" x2="$((s * 7 / 8))" y2="$((s / 8))" stroke="#ffffff" stroke-width="$((s / 16 + 1))"/>
</svg>
SVG
}
svg >"$out/icon.svg"

# Picture 131 of the panel, 120 x 59: a color ramp with its edge line underneath.
convert -size 120x40 gradient:'#e0303a'-'#3070e0' \
  \( -size 120x19 xc:'#101010' -fill white -draw 'rectangle 0,8 119,10' \) -append +repage \
  -fill '#ffffff' -font DejaVu-Sans -pointsize 13 -gravity north -annotate +0+12 'MORVIK' \
  +repage -depth 8 -define png:exclude-chunks=date,time PNG24:"$out/picture131.png"

# Picture 129 of the About box, 327 x 161: three bands (source, color model, edges) under their
# caption, drawn in the top left 279 x 128 pixels, the room the box's template gives the picture
# above its texts. The rest is plain #efefef, which the box shows as its own background, so the
# texts and the OK button over it stay readable.
convert \( -size 93x128 gradient:'#f0c040'-'#6a2010' \) \
  \( -size 93x128 gradient:'#d8e4ff'-'#202c50' \) \
  \( -size 93x128 xc:black -stroke white -strokewidth 2 -fill none \
     -draw 'rectangle 16,34 76,112' -draw 'line 16,73 76,73' \) +append +repage \
  -fill '#ffffff' -stroke '#000000' -strokewidth 1 -font DejaVu-Sans -pointsize 18 -gravity north \
  -annotate +0+6 'MORVIK Color Model' +repage \
  -background '#efefef' -gravity northwest -extent 327x161 +repage \
  -depth 8 -define png:exclude-chunks=date,time PNG24:"$out/picture129.png"
