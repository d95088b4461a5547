#!/usr/bin/env bash
# Valgrind memcheck over a short headless run of morvik-process on the test pattern, a short
# run of the Qt panel on the offscreen platform (its fault tests: pasted text, a stream ended
# from inside message boxes) and, when Xvfb and xdotool are present, the program itself:
# "Open Video" on the pattern, then Esc. Fails on any invalid access or definite leak.
# Not part of CI (slow): scripts/memcheck.sh [build folder] (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$(realpath "${1:-build/release}")"
if [ ! -x "$dir/tools/morvik-process" ] || [ ! -x "$dir/tests/faults/fault_panel_tests" ]; then
  cmake --build "$dir" --target morvik-process fault_panel_tests morvik_zi1 -j "$(nproc)"
fi
logs="$dir/memcheck"
mkdir -p "$logs"
vg=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
    --errors-for-leak-kinds=definite --show-leak-kinds=definite --track-origins=yes
    --num-callers=30 --suppressions="$PWD/scripts/memcheck.supp")
failed=0

check() {
  local name="$1"
  shift
  echo "== $name"
  if "${vg[@]}" --log-file="$logs/$name.log" "$@" >"$logs/$name.out" 2>&1; then
    grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$logs/$name.log" | sed 's/^==[0-9]*== /  /'
  else
    echo "  FAILED ($?); see $logs/$name.log"
    grep -E "ERROR SUMMARY|definitely lost|Invalid|uninitialised" "$logs/$name.log" | head -20
    failed=1
  fi
}

check headless "$dir/tools/morvik-process" pattern:fast --frames 40
check headless-odd-frames "$dir/tools/morvik-process" pattern:fast,channels=4,bottomup \
  --frames 10 --size 320x240
QT_QPA_PLATFORM=offscreen check panel-offscreen "$dir/tests/faults/fault_panel_tests" \
  --gtest_filter='*PastedText*Fullwidth*:*EndingInPanel*Capture*:*EndingInPanel*After29ms*'

if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && [ -x "$dir/app/morvik_zi1" ]; then
  # The program under Xvfb in a folder of its own: wait for its window, press "Open Video" (it
  # has the focus), let the stream run, Tab to "Capture" and press it, close the message, then
  # Esc (the cancel command) ends the program. Three snapshot files show that the stream ran.
  run="$(mktemp -d)"
  cat >"$logs/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -u
cd "$run"
${vg[*]} --log-file="$logs/panel-xvfb.%p.log" "$dir/app/morvik_zi1" --source pattern:fast &
pid=\$!
win=
for _ in \$(seq 1 240); do
  win=\$(xdotool search --name '^morvik_zi1\$' 2>/dev/null | head -1)
  [ -n "\$win" ] && break
  sleep 0.5
done
if [ -n "\$win" ]; then
  sleep 3
  xdotool windowactivate --sync "\$win" 2>/dev/null || true
  xdotool key space
  sleep 10
  xdotool key Tab space
  sleep 6
  xdotool key Return
  sleep 2
  xdotool key Escape
fi
wait \$pid
DRIVE
  echo "== panel-xvfb"
  rm -f "$logs"/panel-xvfb.*.log
  status=0
  xvfb-run -a bash "$logs/drive.sh" >"$logs/panel-xvfb.out" 2>&1 || status=$?
  shots=$(ls "$run" | grep -cE '^(SOURCE|COLOR|EDGE)[0-9]+\.JPG$' || true)
  echo "  snapshot files written during the run: $shots"
  for log in "$logs"/panel-xvfb.*.log; do
    grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$log" | sed 's/^==[0-9]*== /  /'
  done
  if [ "$status" -ne 0 ] || [ "$shots" -ne 3 ]; then
    echo "  FAILED (status $status); see $logs/panel-xvfb.*.log"
    failed=1
  fi
  rm -rf "$run"
fi
exit "$failed"
