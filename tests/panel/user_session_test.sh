#!/usr/bin/env bash
# Starts the program as a user would, under Xvfb, on the test pattern: the panel shows at its
# fixed size at the top-left corner, Space ("Open Video" has the focus) fills the three views and
# they move, Tab and Space capture three JPEG files of one time stamp and show the result box,
# Enter closes the box and Esc ends the program.
# Usage: user_session_test.sh PATH_TO_morvik_zi1
set -euo pipefail

program="$(realpath "$1")"
# shellcheck source=tests/panel/xvfb_session.sh
source "$(dirname "$0")/xvfb_session.sh"
need_tools xvfb-run xdotool xwininfo xprop import convert compare identify
run_under_xvfb "$0" "$@"

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
unset QT_QPA_PLATFORM
# Qt's runtime folder, inside the work folder so that nothing stays behind.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The user's settings (recent sources, capture folder) go there too, never to the real ones.
export XDG_CONFIG_HOME="$work/config"


focus() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  local deadline=$((SECONDS + 30))
  while [ "$(xdotool getwindowfocus 2>/dev/null)" != "$1" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.05
  done
}

"$program" --source pattern >"$work/out.log" 2>&1 &
pid=$!

wait_for_windows 1 90 || fail "the panel did not appear"
panel="$(windows | head -n1)"
focus "$panel"

read -r x y w h < <(xwininfo -id "$panel" |
  awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}')
echo "panel at $x,$y size ${w}x$h"
[ "$x" -eq 0 ] && [ "$y" -eq 0 ] || fail "the panel is not at the top-left corner"
[ "$w" -ge 583 ] && [ "$h" -ge 328 ] || fail "the panel is smaller than its dialog units"
# Fixed size: the window asks the window manager for a minimum and a maximum of its own size.
hints=$(xprop -id "$panel" WM_NORMAL_HINTS)
echo "$hints" | grep -q "minimum size: $w by $h" || fail "no fixed minimum size: $hints"
echo "$hints" | grep -q "maximum size: $w by $h" || fail "no fixed maximum size: $hints"

# The middle of a view: from the frame's place in dialog units (x, y, width) and the window's
# size. Pixels per unit across are width / 583; down, the client's 328 units plus a menu bar of
# about one line (8 units and a few pixels) make the height. The view area sits 5 pixels inside
# its frame's top and is (frame width - 10) x 3/4 of that for the 640 x 480 working image.
crop() {  # frame-x frame-y frame-width -> geometry of the middle ninth of the view area
  awk -v w="$w" -v h="$h" -v fx="$1" -v fy="$2" -v fw="$3" 'BEGIN{
    px = w / 583; py = (h - 8) / 336; menu = h - 328 * py
    vw = fw * px - 10; vh = vw * 3 / 4; top = menu + fy * py + 5
    printf "%dx%d+%d+%d", vw / 3, vh / 3, fx * px + 5 + vw / 3, top + vh / 3
  }'
}

shot() { import -window root "$1"; }
# Standard deviation of a region (0 for a flat area).
spread() { convert "$1" -crop "$2" +repage -colorspace gray -format '%[fx:standard_deviation]' info:; }
differs() { [ "$(compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1 || true)" != "0" ]; }

frames=("7 25 197" "379 25 197" "379 185 197")
# True when every view of a screenshot shows a picture (not a flat area).
all_filled() {
  local frame region s
  for frame in "${frames[@]}"; do
    # shellcheck disable=SC2086
    region=$(crop $frame)
    s=$(spread "$1" "$region")
    awk -v s="$s" 'BEGIN{exit !(s > 0.01)}' || return 1
  done
}
# True when every view differs between two screenshots.
all_differ() {
  local frame region
  for frame in "${frames[@]}"; do
    # shellcheck disable=SC2086
    region=$(crop $frame)
    convert "$1" -crop "$region" +repage a.png
    convert "$2" -crop "$region" +repage b.png
    differs a.png b.png || return 1
  done
}
# Takes screenshots into $1 until `$2 $1 [$3]` holds or 60 s pass.
shoot_until() {
  local deadline=$((SECONDS + 60))
  while :; do
    shot "$1"
    "$2" "$1" ${3:+"$3"} && return 0
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

shot before.png
xdotool key --window "$panel" space 2>/dev/null || xdotool key space
# Open once every view shows a picture that was not there before.
opened() { all_filled "$1" && all_differ before.png "$1"; }
shoot_until open1.png opened || fail "Open Video did not fill the views"
shoot_until open2.png all_differ open1.png || fail "the views do not move"
for frame in "${frames[@]}"; do
  # shellcheck disable=SC2086
  echo "view in frame ($frame) region $(crop $frame) spread $(spread open1.png "$(crop $frame)")"
done

focus "$panel"
start=$(date +%s%N)
xdotool key Tab
xdotool key space
wait_for_windows 2 60 || fail "no message after Capture"
echo "capture message after $((($(date +%s%N) - start) / 1000000)) ms (including the writes)"
ls -1 ./*.JPG
stamp=$(ls SOURCE*.JPG | sed -E 's/SOURCE([0-9]+)\.JPG/\1/')
[ -n "$stamp" ] || fail "no source snapshot"
for name in SOURCE COLOR EDGE; do
  [ -s "$name$stamp.JPG" ] || fail "missing $name$stamp.JPG"
  [ "$(identify -format '%m' "$name$stamp.JPG")" = "JPEG" ] || fail "$name$stamp.JPG is not a JPEG"
done
[ "$(ls ./*.JPG | wc -l)" -eq 3 ] || fail "more than three snapshots"

box=$(windows | grep -v "^$panel$" | head -n1)
focus "$box"
xdotool key Return
wait_for_windows 1 60 || fail "Enter did not close the message"

focus "$panel"
xdotool key Escape
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then fail "Esc did not end the program"; fi
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
cat "$work/out.log"
echo "PASS"
