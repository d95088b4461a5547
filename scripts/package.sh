#!/usr/bin/env bash
# Makes the Debian package from a release build and checks it as a user gets it: lintian must
# report no error, then the package is installed on this machine, the installed programs, desktop
# entry, AppStream file, man pages and Python module are tried, and the package is removed again,
# leaving the machine as it was. Needs root or sudo, and the tools of scripts/setup.sh.
# Usage: scripts/package.sh [BUILD_DIR]   (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
name=morvik-zi1
id=org.morvik.zi1
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

installed() { dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; }
if installed; then
  echo "package: $name is installed already; remove it first (dpkg --purge $name)"
  exit 1
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package: no release build in $build"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/morvik-package.XXXXXX")"
cleanup() {
  if installed || dpkg-query -W "$name" >/dev/null 2>&1; then "${sudo[@]}" dpkg --purge "$name" >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

echo "== cpack"
deb="$build/${name}_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB >"$work/cpack.txt" 2>&1) || { cat "$work/cpack.txt"; exit 1; }
[ -f "$deb" ] || { echo "package: cpack made no $deb"; exit 1; }
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libqt6widgets6 libopencv-core406 libopencv-videoio406; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library"
done

echo "== lintian"
lintian --display-info --pedantic "$deb" 2>/dev/null | tee "$work/lintian.txt" || true
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors"; fi

echo "== install"
"${sudo[@]}" dpkg -i "$deb" >/dev/null
for file in /usr/bin/morvik_zi1 /usr/bin/morvik-process "/usr/share/applications/$id.desktop" \
  "/usr/share/metainfo/$id.metainfo.xml" "/usr/share/icons/hicolor/256x256/apps/$id.png"; do
  [ -f "$file" ] || fail "not installed: $file"
done

# The installed programs, from their own folder, in a folder of their own.
cd "$work"
export QT_QPA_PLATFORM=offscreen
got="$(/usr/bin/morvik-process --version)" || fail "installed morvik-process --version failed"
[ "$got" = "morvik-process $version" ] || fail "morvik-process --version gives '$got'"
got="$(/usr/bin/morvik_zi1 --version)" || fail "installed morvik_zi1 --version failed"
[ "$got" = "morvik_zi1 $version" ] || fail "morvik_zi1 --version gives '$got'"
mkdir frames
/usr/bin/morvik-process --frames 30 --output frames pattern:fast >pass.txt ||
  fail "installed morvik-process cannot run 30 pattern frames"
grep -q '^frames: 30$' pass.txt || fail "installed morvik-process did not report 30 frames"
for image in SOURCE30.png COLOR30.png EDGE30.png; do
  [ -s "frames/$image" ] || fail "installed morvik-process wrote no $image"
done

desktop-file-validate "/usr/share/applications/$id.desktop" || fail "desktop-file-validate refuses"
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" >appstream.txt 2>&1 ||
  { cat appstream.txt; fail "appstreamcli refuses the AppStream file"; }
MANWIDTH=200 man morvik-process 2>/dev/null | col -b >man.txt || true
grep -q -- '--frames N' man.txt || fail "man morvik-process does not show --frames"
if ls /usr/lib/python3/dist-packages/morvik.*.so >/dev/null 2>&1; then
  got="$(/usr/bin/python3 -I -c 'import morvik; print(morvik.__file__)')" ||
    fail "Debian's python3 cannot import the installed morvik module"
  [[ "$got" == /usr/lib/python3/dist-packages/* ]] || fail "python3 imports morvik from $got"
fi
cd - >/dev/null

echo "== remove"
"${sudo[@]}" dpkg --purge "$name" >/dev/null
for file in /usr/bin/morvik_zi1 /usr/bin/morvik-process "/usr/share/applications/$id.desktop"; do
  [ ! -e "$file" ] || fail "still there after removal: $file"
done

if [ "$failures" -ne 0 ]; then
  echo "package: $failures check(s) failed"
  exit 1
fi
echo "package: $deb installs, runs and removes cleanly"
