#!/usr/bin/env bash
# Starts the program as a user would, under Xvfb, on a FIFO whose writer sends Motion-JPEG frames
# and then stalls with the FIFO open (a camera that hangs): Space opens the stream, the views show
# the frames, and once the writer is silent Esc ends the panel and the process within a second,
# although its frame reader is stuck in a read that never returns. Then the same with a source
# that never opens: Esc during the open.
# Usage: stall_session_test.sh PATH_TO_morvik_zi1
set -euo pipefail

program="$(realpath "$1")"
# shellcheck source=tests/panel/xvfb_session.sh
source "$(dirname "$0")/xvfb_session.sh"
need_tools xvfb-run xdotool gst-launch-1.0
run_under_xvfb "$0" "$@"

work="$(mktemp -d)"
pid=""
writer=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  [ -n "$writer" ] && kill "$writer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME="$work/config"


gst-launch-1.0 -q videotestsrc num-buffers=60 ! video/x-raw,width=320,height=240 ! jpegenc ! \
  multifilesink location="$work/frame%03d.jpg"

# Starts the panel on $1 and presses Space ("Open Video" has the focus).
start_panel() {
  "$program" --source "$1" >"$work/out.log" 2>&1 &
  pid=$!
  local deadline=$((SECONDS + 90))
  panel=""
  while [ -z "$panel" ]; do
    [ $SECONDS -lt $deadline ] || fail "the panel did not appear"
    panel="$(xdotool search --onlyvisible --name '^morvik_zi1$' 2>/dev/null | head -n1 || true)"
    sleep 0.1
  done
  xdotool windowfocus --sync "$panel" 2>/dev/null || xdotool windowfocus "$panel"
  sleep 0.3
  xdotool key --window "$panel" space
}

# Presses Esc and checks that the process ends within a second, with status 0. The clock starts
# once xdotool has sent the key: on a loaded machine starting xdotool itself takes hundreds of
# milliseconds, which are not the panel's. The shell waits for the process itself (no polling
# through other programs); a watchdog ends it after 10 s so that a hang fails instead of waiting.
esc_ends_within_a_second() {
  local start end status=0 watchdog
  xdotool key --window "$panel" Escape 2>/dev/null || true
  start=$EPOCHREALTIME
  (sleep 10 && kill -9 "$pid" 2>/dev/null) &
  watchdog=$!
  wait "$pid" || status=$?
  end=$EPOCHREALTIME
  kill "$watchdog" 2>/dev/null || true
  pid=""
  # EPOCHREALTIME carries the locale's decimal separator.
  local ms=$(((${end/[.,]/} - ${start/[.,]/}) / 1000))
  echo "$1: the process ended $ms ms after Esc, status $status"
  [ "$status" -ne 137 ] || fail "$1: the process still ran 10 s after Esc"
  [ "$ms" -lt 1000 ] || fail "$1: more than a second"
  [ "$status" -eq 0 ] || fail "$1: status $status"
}

# A camera that hangs: frames for a few seconds, then silence with the FIFO still open.
mkfifo "$work/camera.mjpeg"
(
  for round in 1 2 3; do
    for f in "$work"/frame*.jpg; do cat "$f"; sleep 0.02; done
  done
  touch "$work/stalled"
  sleep 600
) >"$work/camera.mjpeg" &
writer=$!
start_panel "$work/camera.mjpeg"
deadline=$((SECONDS + 60))
while [ ! -e "$work/stalled" ]; do
  [ $SECONDS -lt $deadline ] || fail "the panel did not read the camera's frames"
  sleep 0.1
done
sleep 0.5
esc_ends_within_a_second "stalled camera"
kill "$writer" 2>/dev/null || true
writer=""

# A FIFO without a writer: the open never ends.
mkfifo "$work/silent.mjpeg"
start_panel "$work/silent.mjpeg"
sleep 0.5
esc_ends_within_a_second "source that never opens"
echo "PASS"
