#!/usr/bin/env bash
# Takes docs/camera-controls.png: in the virtual machine of scripts/camera-vm.sh, starts the
# panel under Xvfb on camera 0 (the kernel's virtual camera), opens the stream (Space), opens
# Source > Camera Controls... and writes the whole screen, the panel beside the controls window.
# Needs a release build and the X tools of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$PWD/build/release/app/morvik_zi1"
[ -x "$program" ] || { echo "camera-screenshot: build the release preset first"; exit 1; }

if [ -z "${MORVIK_VM_OUT:-}" ]; then
  # On this machine: run this script in the virtual machine, then keep its picture.
  bash scripts/camera-vm.sh --keep docs -- bash "$0"
  exit $?
fi
if [ -z "${MORVIK_IN_XVFB:-}" ]; then
  export MORVIK_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1360x800x24" bash "$0"
fi

unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$(mktemp -d)"
"$program" --source camera:0 >"$XDG_RUNTIME_DIR/panel.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
panel=
for _ in $(seq 600); do
  panel="$(xdotool search --onlyvisible --name '^morvik_zi1$' 2>/dev/null | head -n1 || true)"
  [ -n "$panel" ] && break
  sleep 0.1
done
[ -n "$panel" ] || { cat "$XDG_RUNTIME_DIR/panel.log"; echo "camera-screenshot: no panel"; exit 1; }
xdotool windowfocus --sync "$panel" 2>/dev/null || xdotool windowfocus "$panel"
sleep 1
xdotool key space
sleep 8
# Source menu (Alt+S), then its "Camera &Controls..." entry.
xdotool key alt+s
sleep 2
xdotool key c
window=
for _ in $(seq 300); do
  window="$(xdotool search --onlyvisible --name '^Camera Controls$' 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "camera-screenshot: no Camera Controls window"; exit 1; }
geometry="$(xdotool getwindowgeometry "$panel" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')"
xdotool windowmove "$window" "$((geometry + 10))" 0
xdotool windowsize "$window" 440 780
sleep 6
import -window root "$MORVIK_VM_OUT/camera-controls.png"
echo "camera-screenshot: docs/camera-controls.png"
