#!/usr/bin/env bash
# Makes the Debian package from a release build and checks it as a user gets it, without
# touching this machine: lintian must report nothing above information; the desktop entry,
# AppStream file and man page are checked in the unpacked package; then a fresh minimal Debian
# root is made with mmdebstrap from this machine's Debian archive, the package is installed
# there with `apt-get install ./PACKAGE.deb` (as a user installs it, recommends included), the
# installed programs, Python module and desktop entry are tried in it, and the root is removed.
# Needs root or sudo (for mmdebstrap), the network to the archive, and the tools of
# `scripts/setup.sh --test`.
# Usage: scripts/package.sh [BUILD_DIR]   (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
name=morvik-zi1
id=org.morvik.zi1
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package: no release build in $build"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/morvik-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT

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
deb="$(realpath "$deb")"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
for library in libqt6widgets6 libopencv-core406 libopencv-videoio406 libssl3; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library"
done

echo "== lintian --pedantic"
lintian --display-info --pedantic "$deb" 2>/dev/null | tee "$work/lintian.txt" || true
if grep -qE '^[EW]:' "$work/lintian.txt"; then fail "lintian reports more than information"; fi

echo "== the unpacked package"
tree="$work/tree"
dpkg-deb -x "$deb" "$tree"
for file in usr/bin/morvik_zi1 usr/bin/morvik-process "usr/share/applications/$id.desktop" \
  "usr/share/metainfo/$id.metainfo.xml" "usr/share/icons/hicolor/256x256/apps/$id.png"; do
  [ -f "$tree/$file" ] || fail "not in the package: /$file"
done
desktop-file-validate "$tree/usr/share/applications/$id.desktop" >"$work/desktop.txt" 2>&1 || true
if [ -s "$work/desktop.txt" ]; then
  cat "$work/desktop.txt"
  fail "desktop-file-validate has something to say"
fi
appstreamcli validate --no-net "$tree/usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt"; fail "appstreamcli refuses the AppStream file"; }
MANWIDTH=200 man -l "$tree/usr/share/man/man1/morvik-process.1.gz" 2>/dev/null | col -b >"$work/man.txt" || true
grep -q '^SYNOPSIS' "$work/man.txt" || fail "morvik-process(1) has no SYNOPSIS"
grep -q -- '--frames N' "$work/man.txt" || fail "morvik-process(1) does not show --frames"

echo "== a fresh Debian root"
# This machine's own Debian sources, so that the root comes from the same archive.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
mirrors=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$file" ] && grep -qE '^[^#]*(deb\.debian\.org|/debian)' "$file" && mirrors+=("$file")
done
# What runs in the root once the package is installed; prints one FAIL line per failed check.
cat >"$work/check-in-root.sh" <<CHECKS
set -u
fail() { echo "FAIL: \$*"; }
export QT_QPA_PLATFORM=offscreen HOME=/root
cd /tmp
got="\$(morvik_zi1 --version)" || fail "morvik_zi1 --version failed"
[ "\$got" = "morvik_zi1 $version" ] || fail "morvik_zi1 --version gives '\$got'"
morvik-process --help >/dev/null || fail "morvik-process --help failed"
mkdir -p frames
morvik-process --frames 3 --output frames pattern:fast >pass.txt || fail "morvik-process cannot run pattern frames"
[ -s frames/EDGE3.png ] || fail "morvik-process wrote no EDGE3.png"
/usr/bin/python3 -I -c "import morvik, numpy; morvik.run_pass(numpy.zeros((120, 160, 3), numpy.uint8))" ||
  fail "Debian's python3 cannot import and run the installed morvik module"
entry=/usr/share/applications/$id.desktop
exec_name="\$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "\$entry")"
command -v "\$exec_name" >/dev/null || fail "the desktop entry's Exec \$exec_name is not on the PATH"
icon="\$(sed -n 's/^Icon=//p' "\$entry")"
ls /usr/share/icons/hicolor/*/apps/"\$icon".png >/dev/null 2>&1 || fail "the desktop entry's Icon \$icon has no icon"
# The panel starts and runs until it is told to end (SIGTERM ends it as Esc does).
timeout --preserve-status -s TERM 5 morvik_zi1 --source pattern >panel.txt 2>&1 ||
  { cat panel.txt; fail "the panel did not start and end cleanly offscreen"; }
echo "checks done"
CHECKS
start=$SECONDS
"${sudo[@]}" mmdebstrap --quiet --variant=apt \
  --customize-hook="copy-in $deb $work/check-in-root.sh /tmp" \
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q '"/tmp/$(basename "$deb")"' >"$1/tmp/install.txt" 2>&1 || { tail -n 30 "$1/tmp/install.txt"; exit 1; }' \
  --customize-hook='echo "installed: $(chroot "$1" dpkg-query -W | wc -l) packages in the root"' \
  --customize-hook='chroot "$1" bash /tmp/check-in-root.sh | tee "$1/tmp/checks.txt"' \
  --customize-hook='copy-out /tmp/checks.txt '"$work" \
  "$codename" /dev/null "${mirrors[@]}" || fail "mmdebstrap could not make the root or install the package"
echo "root made, package installed and tried, root removed: $((SECONDS - start)) s"
if [ -f "$work/checks.txt" ]; then
  grep -q '^checks done$' "$work/checks.txt" || fail "the checks in the root did not run to their end"
  while read -r line; do fail "in the root: ${line#FAIL: }"; done < <(grep '^FAIL: ' "$work/checks.txt")
else
  fail "the checks in the root left no result"
fi

if [ "$failures" -ne 0 ]; then
  echo "package: $failures check(s) failed"
  exit 1
fi
echo "package: $deb installs and runs in a fresh Debian root"
