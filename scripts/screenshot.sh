#!/usr/bin/env bash
# Takes the README's picture: starts the panel under Xvfb on the test pattern, opens the stream
# (Space: "Open Video" has the focus), waits for the views to fill and writes the panel's window
# to docs/panel.png, then opens the inspector (Ctrl+I) and writes it to docs/inspector.png, then
# zooms it to 8 screen pixels per image pixel, pins a pixel, pauses the stream and writes
# docs/inspector-8x.png.
# Needs a release build and the X tools of scripts/setup.sh --test.
# Usage: scripts/screenshot.sh [PROGRAM]   (default build/release/app/morvik_zi1)
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/release/app/morvik_zi1}")"
[ -x "$program" ] || { echo "screenshot: no program $program (build the release preset)"; exit 1; }
docs="$PWD/docs"

if [ -z "${MORVIK_IN_XVFB:-}" ]; then
  export MORVIK_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$program"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/morvik-screenshot.XXXXXX")"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$program" --source pattern >"$work/out.log" 2>&1 &
pid=$!
panel=
for _ in $(seq 100); do
  panel="$(xdotool search --onlyvisible --name '^morvik_zi1$' 2>/dev/null | head -n1 || true)"
  [ -n "$panel" ] && break
  sleep 0.1
done
[ -n "$panel" ] || { cat "$work/out.log"; echo "screenshot: the panel did not appear"; exit 1; }
xdotool windowfocus --sync "$panel" 2>/dev/null || xdotool windowfocus "$panel"
sleep 0.5
xdotool key space

# The source view is filled once its middle is no longer one flat color.
read -r w h < <(xwininfo -id "$panel" | awk '/Width:/{w=$NF} /Height:/{h=$NF} END{print w, h}')
middle="$((w / 8))x$((h / 8))+$((w / 8))+$((h / 4))"
for _ in $(seq 50); do
  sleep 0.2
  import -window "$panel" "$work/shot.png"
  spread="$(convert "$work/shot.png" -crop "$middle" +repage -format '%[fx:standard_deviation]' info:)"
  awk -v s="$spread" 'BEGIN{exit !(s > 0.02)}' && break
done
awk -v s="$spread" 'BEGIN{exit !(s > 0.02)}' || { echo "screenshot: the views stayed empty"; exit 1; }
sleep 1  # a few more frames, so that the rate readout has a value
mkdir -p "$docs"
save() {  # window file
  import -window "$1" "$work/shot.png"
  convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "$2"
  echo "screenshot: wrote $2 ($(identify -format '%wx%h' "$2"))"
}
save "$panel" "$docs/panel.png"

# The inspector (View, Inspector: Ctrl+I) on the same stream.
xdotool key ctrl+i
inspector=
for _ in $(seq 100); do
  inspector="$(xdotool search --onlyvisible --name '^Inspector - morvik_zi1$' 2>/dev/null | head -n1 || true)"
  [ -n "$inspector" ] && break
  sleep 0.1
done
[ -n "$inspector" ] || { echo "screenshot: the inspector did not open"; exit 1; }
sleep 1.5
save "$inspector" "$docs/inspector.png"

# At 8 screen pixels per image pixel (three Ctrl+wheel steps up from the fitted scale, about the
# mouse), a pixel pinned by a click and moved by the arrows, the stream paused (P) on its frame.
xdotool mousemove --window "$inspector" 330 330
sleep 0.3
for _ in 1 2 3; do
  xdotool keydown ctrl click 4 keyup ctrl
  sleep 0.2
done
xdotool click 1
sleep 0.3
xdotool key Right Right Right p
sleep 1
save "$inspector" "$docs/inspector-8x.png"
