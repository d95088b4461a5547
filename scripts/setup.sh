#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Safe to run more than once; uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-videoio-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools ffmpeg
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  xvfb xauth xdotool imagemagick x11-utils fonts-dejavu-core
  clang libclang-rt-14-dev valgrind
  help2man man-db desktop-file-utils appstream lintian dpkg-dev file
  python3-dev pybind11-dev python3-numpy python3-pytest python3-matplotlib python3-pil python3-opencv mypy
  python3-nbclient python3-ipykernel python3-skimage python3-ipywidgets jupyter-notebook jupyter-nbconvert
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
# What to run by hand when this script cannot install for the user.
hint() {
  echo "setup: $1; as root (or with sudo), run:" >&2
  echo "  apt-get update && ${install[*]}" >&2
  exit 1
}
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif ! command -v sudo >/dev/null; then
  hint "missing packages (${missing[*]}) and no sudo to install them"
else
  sudo=(sudo)
  # Asks for a password on a terminal; without one, sudo must work without it.
  if ! [ -t 0 ] && ! sudo -n true 2>/dev/null; then
    hint "missing packages (${missing[*]}) and sudo needs a password but there is no terminal"
  fi
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q || hint "apt-get update failed"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}" || hint "the installation failed"
