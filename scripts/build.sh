#!/usr/bin/env bash
# Configures and builds one preset (default: release): scripts/build.sh [preset [target...]].
# With targets named, builds only those (and what they need).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
shift || true
cmake --preset "$preset" >/dev/null
if [ "$#" -gt 0 ]; then
  cmake --build --preset "$preset" -j "$(nproc)" --target "$@"
else
  cmake --build --preset "$preset" -j "$(nproc)"
fi
