#!/usr/bin/env bash
# Installs the build into a folder of its own and checks what a user gets: every file in its
# place, valid desktop and AppStream files, icons of their stated sizes, man pages that carry
# every option of the programs' --help, and programs that run from the install prefix and give
# the project's version.
# Usage: install_tree_test.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build=$1 version=$2 id=$3

for tool in desktop-file-validate appstreamcli man identify; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh --test"; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/morvik-install-tree.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every file a user relies on, by its place under the prefix.
expected=(
  bin/morvik_zi1
  bin/morvik-process
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/man/man1/morvik_zi1.1
  share/man/man1/morvik-process.1
  share/doc/morvik-zi1/README.md
  share/doc/morvik-zi1/LICENSE
  share/doc/morvik-zi1/copyright
)
for size in 16 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done
for file in "${expected[@]}"; do
  [ -s "$prefix/$file" ] || fail "not installed: $file"
done

# Icons: each PNG has the size its folder names.
for size in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$icon" ] || continue
  got="$(identify -format '%wx%h' "$icon")"
  [ "$got" = "${size}x${size}" ] || fail "icon ${size}x${size} is $got"
done

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt"; fail "appstreamcli refuses $metainfo"; }
grep -q "^Icon=$id$" "$desktop" || fail "desktop entry does not name icon $id"
grep -q '^Exec=morvik_zi1 %f$' "$desktop" || fail "desktop entry does not open a file"
grep -q "<release version=\"$version\"" "$metainfo" || fail "AppStream release is not $version"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "AppStream file does not launch $id.desktop"

# The programs run from the prefix and give the project's version.
export QT_QPA_PLATFORM=offscreen
got="$("$prefix/bin/morvik_zi1" --version)" || fail "morvik_zi1 --version failed"
[ "$got" = "morvik_zi1 $version" ] || fail "morvik_zi1 --version gives '$got'"
got="$("$prefix/bin/morvik-process" --version)" || fail "morvik-process --version failed"
[ "$got" = "morvik-process $version" ] || fail "morvik-process --version gives '$got'"
"$prefix/bin/morvik-process" --frames 3 --output "$work" pattern:fast >/dev/null ||
  fail "installed morvik-process cannot run the pattern"
[ -s "$work/EDGE3.png" ] || fail "installed morvik-process wrote no images"

# Man pages: every option --help names appears in the rendered page.
for program in morvik_zi1 morvik-process; do
  page="$prefix/share/man/man1/$program.1"
  [ -f "$page" ] || continue
  options="$("$prefix/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)"
  [ -n "$options" ] || fail "$program --help names no options"
  rendered="$(MANWIDTH=1000 man -l "$page" 2>/dev/null | col -b)"
  for option in $options; do
    grep -qF -- "$option" <<<"$rendered" || fail "man page $program.1 lacks $option"
  done
  grep -qF "$program" <<<"$rendered" || fail "man page $program.1 does not name $program"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install tree: all checks passed"
