#!/usr/bin/env bash
# Builds the pixel library and its tests for arm64 with Debian's cross compiler and runs every
# test under qemu's user emulation: the scalar paths, held to the same digests of all 2^24 pixel
# values as on x86-64. Installs what it needs (the arm64 architecture, the cross compiler, the
# arm64 OpenCV core, image processing, Google Test and OpenSSL packages, qemu); uses sudo when
# not root.
# Usage: scripts/cross-arm64.sh [BUILD_DIR]   (default build/arm64)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/arm64}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

packages=(
  crossbuild-essential-arm64 qemu-user-static cmake ninja-build
  libopencv-core-dev:arm64 libopencv-imgproc-dev:arm64 libgtest-dev:arm64 libssl-dev:arm64
)
update=0
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo[@]}" dpkg --add-architecture arm64
  update=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -ne 0 ]; then
  echo "cross-arm64: installing ${missing[*]}"
  update=1
fi
if [ "$update" -eq 1 ]; then
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

echo "== arm64 cross build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DMORVIK_PIXEL_ONLY=ON
cmake --build "$build" -j "$(nproc)"
file "$build/tests/pixel/pixel_tests" | grep -q 'ARM aarch64' ||
  { echo "cross-arm64: the tests were not built for arm64"; exit 1; }

echo "== arm64 tests under qemu-aarch64-static"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
