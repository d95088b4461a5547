#!/usr/bin/env bash
# A range message under Xvfb, without a window manager: 2000 typed into the image width, the
# focus moved from "% Difer." to "X:" with Tab, the message's OK pressed. Afterwards the panel has
# the focus back, the image width field shows its whole text selected, and neither "X:" nor
# "% Difer." shows a selection or a focus frame.
# Usage: focus_session_test.sh PATH_TO_morvik_zi1
set -euo pipefail

program="$(realpath "$1")"
# shellcheck source=tests/panel/xvfb_session.sh
source "$(dirname "$0")/xvfb_session.sh"
need_tools xvfb-run xdotool xwininfo import convert
run_under_xvfb "$0" "$@"

work="$(mktemp -d)"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME="$work/config"


"$program" --source pattern >"$work/out.log" 2>&1 &
pid=$!
wait_for_windows 1 90 || fail "the panel did not appear"
panel="$(windows | head -n1)"
xdotool windowfocus --sync "$panel" 2>/dev/null || xdotool windowfocus "$panel"
read -r w h < <(xwininfo -id "$panel" | awk '/Width:/{w=$NF} /Height:/{h=$NF} END{print w, h}')

# A field's rectangle in the window (dialog units x y width height -> WxH+X+Y), from the window's
# width: a unit across is width / 583 pixels, a unit down 13 / 12 of that, below the menu bar.
field() {
  awk -v w="$w" -v h="$h" -v x="$1" -v y="$2" -v fw="$3" -v fh="$4" 'BEGIN{
    px = w / 583; py = px * 13 / 12; menu = h - int(328 * py + 0.5)
    printf "%dx%d+%d+%d", fw * px, fh * py, x * px, menu + y * py
  }'
}
centre() {  # WxH+X+Y -> "X Y"
  awk -F'[x+]' '{ printf "%d %d\n", $3 + $1 / 2, $4 + $2 / 2 }' <<<"$1"
}
# Pixels of a field that have the selection's blue.
selected_pixels() {  # image WxH+X+Y
  convert "$1" -crop "$2" +repage txt:- |
    awk -F'[(),]' 'NR > 1 { r = $3 + 0; g = $4 + 0; b = $5 + 0; if (b > r + 80 && b > 150) n++ }
                   END { print n + 0 }'
}

image_width="$(field 44 207 31 12)"
difference="$(field 424 170 21 12)"
sobel_x="$(field 503 170 21 12)"

read -r cx cy < <(centre "$image_width")
xdotool mousemove --window "$panel" "$cx" "$cy" click 1
xdotool key ctrl+a
xdotool type --delay 20 2000
read -r cx cy < <(centre "$difference")
xdotool mousemove --window "$panel" "$cx" "$cy" click 1
sleep 0.2
xdotool key Tab
wait_for_windows 2 60 || fail "no range message after Tab out of \"% Difer.\""
box="$(windows | grep -v "^$panel$" | head -n1)"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
wait_for_windows 1 60 || fail "the message box did not close"

# The failing field shows its selection once the panel has drawn the return of the focus.
deadline=$((SECONDS + 60))
while :; do
  import -window "$panel" "$work/after.png"
  [ "$(selected_pixels "$work/after.png" "$image_width")" -gt 20 ] && break
  [ $SECONDS -lt $deadline ] || fail "the image width field shows no selection after the message"
  sleep 0.2
done
sleep 0.5
import -window "$panel" "$work/after.png"
for name in sobel_x difference; do
  n="$(selected_pixels "$work/after.png" "${!name}")"
  [ "$n" -eq 0 ] || fail "$name still looks focused ($n pixels of the selection's blue)"
done
[ "$(xdotool getwindowfocus)" = "$panel" ] || fail "the panel does not have the focus back"
echo "PASS: only the image width field looks focused after the range message"
