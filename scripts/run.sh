#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the program on the built-in test
# pattern. Without a display it says so and runs the headless command instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
bin=build/release
if [ -x "$bin/app/morvik_zi1" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$bin/app/morvik_zi1" --source pattern "$@"
fi
echo "No display found: running the headless command on the built-in test pattern instead."
out="$(mktemp -d)"
"$bin/tools/morvik-process" --frames 30 --output "$out" pattern
echo "Wrote the source, color-model and edge images of 30 frames to $out"
