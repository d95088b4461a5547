#!/usr/bin/env bash
# Soak of the panel in its heaviest use: the pattern unpaced, the inspector on "All models" and a
# recording running, under a screen of Xvfb's own, driven with xdotool as a user would. Prints
# the resident memory each minute and at the end the growth after the first minute, so that a
# slow climb shows. Not part of CI (it runs for minutes and writes gigabytes of video into a
# folder under $TMPDIR that it removes at the end):
#   scripts/soak-panel.sh [minutes] [binary]
# MORVIK_SOAK_SHOT=FILE.png keeps a screenshot taken after the first minute.
# The binary defaults to build/release/app/morvik_zi1, built when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-30}"
bin="$(realpath "${2:-build/release/app/morvik_zi1}")"
if [ ! -x "$bin" ]; then bash scripts/build.sh release >/dev/null; fi
# shellcheck source=tests/panel/xvfb_session.sh
source tests/panel/xvfb_session.sh
need_tools xvfb-run xdotool
run_under_xvfb "$0" "$minutes" "$bin"

work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The first visible window whose name matches $1, waited for up to 30 s.
window() {
  local found="" deadline=$((SECONDS + 30))
  while [ -z "$found" ]; do
    [ $SECONDS -lt $deadline ] || { echo "soak: no window named $1" >&2; exit 1; }
    found="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)"
    sleep 0.2
  done
  echo "$found"
}
rss_mib() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status"; }

"$bin" --source pattern:fast >"$work/panel.log" 2>&1 &
pid=$!
panel="$(window '^morvik_zi1$')"
xdotool windowfocus --sync "$panel"
sleep 0.5
xdotool key --window "$panel" space       # Open Video
sleep 2
xdotool key --window "$panel" ctrl+r      # Capture, Record
xdotool key --window "$panel" ctrl+i      # View, Inspector
inspector="$(window 'Inspector')"
# The "All models" tab, the last of the row of tabs along the inspector's top.
eval "$(xdotool getwindowgeometry --shell "$inspector")"
xdotool mousemove --window "$inspector" $((WIDTH * 63 / 100)) 19 click 1
echo "soak: the panel on pattern:fast, recording, the inspector on All models, for $minutes min"

first=""
for ((m = 1; m <= minutes; m++)); do
  sleep 60
  kill -0 "$pid" 2>/dev/null || { echo "soak: the panel ended early" >&2; exit 1; }
  now="$(rss_mib)"
  if [ -z "$first" ]; then
    first="$now"
    # A picture of the screen after the first minute, to see what ran.
    if [ -n "${MORVIK_SOAK_SHOT:-}" ]; then import -window root "$MORVIK_SOAK_SHOT" || true; fi
  fi
  echo "soak: minute $m: RSS $now MiB; $(du -sm "$work" | cut -f1) MiB of files"
done
echo "soak: RSS after minute 1: $first MiB, at the end: $now MiB"
echo "soak: growth after the first minute: $(awk -v a="$first" -v b="$now" 'BEGIN {printf "%.1f", b - a}') MiB"
# SIGTERM ends the panel as Esc does: the recording is closed with its record.
kill -TERM "$pid"
wait "$pid" || true
pid=""
ls "$work"/MORVIK*.json >/dev/null 2>&1 && echo "soak: the recording's record was written"
