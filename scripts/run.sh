#!/usr/bin/env bash
# Installs what the project needs, builds the two programs and starts the panel on the built-in
# test pattern: scripts/run.sh [panel options]. The panel opens with the stream closed; Space
# (or "Open Video") starts it. Without a display it says what is missing and runs the headless
# command on the test pattern instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release morvik_zi1 morvik-process
bin=build/release

# Why the panel cannot open here, or nothing when it can.
display_problem() {
  if [ -n "${DISPLAY:-}" ]; then
    if command -v xdpyinfo >/dev/null && ! xdpyinfo >/dev/null 2>&1; then
      echo "the X display '$DISPLAY' does not answer"
    fi
    return 0
  fi
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    if compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland*.so" >/dev/null; then
      return 0
    fi
    echo "this is a Wayland session without an X display (XWayland), and Qt's Wayland plugin" \
      "is not installed: run 'sudo apt-get install qt6-wayland', or turn XWayland on"
    return 0
  fi
  echo "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"
}

problem="$(display_problem)"
if [ -z "$problem" ]; then
  if [ -z "${DISPLAY:-}" ]; then export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-wayland}"; fi
  echo "Starting the panel on the test pattern; press Space (or \"Open Video\") to start the stream."
  exec "$bin/app/morvik_zi1" --source pattern "$@"
fi
echo "The panel cannot open: $problem."
echo "Running the headless command on the built-in test pattern instead."
out="$(mktemp -d "${TMPDIR:-/tmp}/morvik-run.XXXXXX")"
"$bin/tools/morvik-process" --frames 30 --output "$out" pattern:fast
echo "Wrote the source, color-model and edge images of 30 frames to $out"
