#!/usr/bin/env bash
# Installs the Debian packages the project needs. Two sets:
#   scripts/setup.sh          what building the programs and the Python module and running them
#                             needs (scripts/run.sh)
#   scripts/setup.sh --test   that, and what the tests add (scripts/test.sh)
# Safe to run more than once; uses sudo when not run as root.
set -euo pipefail

case "${1:-}" in
  "") with_tests=0 ;;
  --test) with_tests=1 ;;
  *) echo "usage: scripts/setup.sh [--test]" >&2; exit 2 ;;
esac

# ---- Building and running.
build_packages=(
  build-essential cmake ninja-build pkg-config
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-videoio-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  nlohmann-json3-dev libssl-dev
  help2man
)
# The Python module (built whenever these are present).
python_packages=(python3-dev pybind11-dev python3-numpy)
# What the programs use at run time beyond the libraries they link.
run_packages=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-dejavu-core)

# ---- What the tests add.
unit_test_packages=(libgtest-dev libgmock-dev libbenchmark-dev gstreamer1.0-tools git ffmpeg locales)
# A locale that writes numbers with a decimal comma: the tests write and read records in it.
test_locale=de_DE.UTF-8
# The panel under Xvfb, driven and photographed.
x_test_packages=(xvfb xauth xdotool imagemagick x11-utils)
# Sanitizers, fuzzing and memcheck.
checker_packages=(clang libclang-rt-14-dev valgrind)
# The Debian package: made, checked, and installed into a fresh Debian root.
package_test_packages=(man-db desktop-file-utils appstream lintian dpkg-dev file mmdebstrap)
# The Python module's tests, stubs and example.
python_test_packages=(python3-pytest python3-matplotlib python3-pil python3-opencv mypy)
# The lesson notebook.
lesson_packages=(python3-nbclient python3-ipykernel python3-skimage python3-ipywidgets
                 jupyter-notebook jupyter-nbconvert)
# The camera tests: the kernel's virtual camera in a small virtual machine.
camera_test_packages=(qemu-system-x86 busybox-static cpio kmod v4l-utils)

packages=("${build_packages[@]}" "${python_packages[@]}" "${run_packages[@]}")
if [ "$with_tests" -eq 1 ]; then
  packages+=("${unit_test_packages[@]}" "${x_test_packages[@]}" "${checker_packages[@]}"
             "${package_test_packages[@]}" "${python_test_packages[@]}" "${lesson_packages[@]}"
             "${camera_test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The test locale is there, or not needed.
have_locale() {
  [ "$with_tests" -eq 0 ] || locale -a 2>/dev/null | grep -qix "${test_locale/UTF-8/utf8}"
}

if [ "${#missing[@]}" -eq 0 ] && have_locale; then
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
  hint "missing packages (${missing[*]}) or the $test_locale locale, and no sudo to make them"
else
  sudo=(sudo)
  # Asks for a password on a terminal; without one, sudo must work without it.
  if ! [ -t 0 ] && ! sudo -n true 2>/dev/null; then
    hint "missing packages (${missing[*]}) or the $test_locale locale, and sudo needs a password but there is no terminal"
  fi
fi

if [ "${#missing[@]}" -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q || hint "apt-get update failed"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}" || hint "the installation failed"
fi
if ! have_locale; then
  echo "setup: making the $test_locale locale"
  "${sudo[@]}" localedef -i "${test_locale%%.*}" -f UTF-8 "$test_locale" ||
    hint "localedef could not make $test_locale"
fi
