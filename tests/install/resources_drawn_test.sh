#!/usr/bin/env bash
# Draws the resources again into a folder of its own and expects the committed files, byte for
# byte: nothing was edited by hand and nothing was left undrawn.
# Usage: resources_drawn_test.sh RESOURCES_DIR
set -euo pipefail
resources=$1
command -v convert >/dev/null || { echo "missing ImageMagick: run scripts/setup.sh --test"; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/morvik-drawn.XXXXXX")"
trap 'rm -rf "$work"' EXIT
bash "$resources/draw.sh" "$work"
status=0
for drawn in "$work"/*; do
  name="$(basename "$drawn")"
  if ! cmp -s "$drawn" "$resources/$name"; then
    echo "FAIL: resources/$name differs from what draw.sh draws"
    status=1
  fi
done
exit "$status"
