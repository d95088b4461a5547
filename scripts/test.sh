#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: the release build, the
# Debian package (installed, tried and removed again), the address and undefined-behaviour
# sanitizer build, the pixel tests on arm64 under qemu, and short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
jobs="$(nproc)"

echo "== release build"
bash scripts/build.sh release
ctest --preset release -j "$jobs"

echo "== Debian package: lintian, install, the installed programs and files, removal"
bash scripts/package.sh build/release

echo "== sanitizer build (address, undefined behaviour)"
bash scripts/build.sh sanitize
# The exhaustive checks (label "long") already ran in the release build.
ctest --preset sanitize -j "$jobs" -LE long

echo "== arm64: the pixel library and its tests, cross-built and run under qemu"
bash scripts/cross-arm64.sh

if [ -f scripts/fuzz.sh ]; then
  echo "== short fuzz runs"
  bash scripts/fuzz.sh "${MORVIK_FUZZ_SECONDS:-15}"
fi
