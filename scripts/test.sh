#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: the release build, the
# Debian package (checked, then installed and tried in a fresh Debian root that is thrown away),
# the camera tests in a virtual machine whose camera is the kernel's virtual one, the address and
# undefined-behaviour sanitizer build, the pixel tests on arm64 under qemu, and short fuzz runs. Every stage runs
# even when an earlier one failed (the package stage needs the release build); the output ends
# with one line per stage and a final verdict, and the status is 0 only when all passed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
jobs="$(nproc)"
logs=build/test-logs
mkdir -p "$logs"

summary=()
failed=0
# Runs stage function $2 under the title $1; its last output line that matches $3 (if any) goes
# into the stage's summary line.
stage() {
  local title="$1" run="$2" pick="${3:-}" start=$SECONDS status=0 note=""
  echo
  echo "== $title"
  "$run" 2>&1 | tee "$logs/$run.log" || status=$?
  if [ -n "$pick" ]; then note="$(grep -E "$pick" "$logs/$run.log" | tail -n1 || true)"; fi
  local verdict="passed"
  [ "$status" -eq 0 ] || { verdict="FAILED (status $status)"; failed=1; }
  summary+=("$(printf '%-34s %-20s %5d s  %s' "$title" "$verdict" $((SECONDS - start)) "$note")")
  return 0
}

release() { bash scripts/build.sh release && ctest --preset release -j "$jobs" --no-tests=error; }
package() { bash scripts/package.sh build/release; }
# The exhaustive checks (label "long") ran in the release stage; the sanitizer stage leaves them
# out.
sanitize() { bash scripts/build.sh sanitize && ctest --preset sanitize -j "$jobs" -LE long --no-tests=error; }
arm64() { bash scripts/cross-arm64.sh; }
fuzz() { bash scripts/fuzz.sh "${MORVIK_FUZZ_SECONDS:-15}"; }
# The camera tests (label "camera") of the release build, in a virtual machine whose camera 0 is
# the kernel's virtual camera.
camera() {
  bash scripts/camera-vm.sh --timeout 600 -- \
    ctest --preset release -L camera --output-on-failure --no-tests=error
}

stage "release build and tests" release "tests passed|tests failed"
stage "Debian package" package "^package:"
stage "camera tests in a virtual machine" camera "tests passed|tests failed"
stage "sanitizer build and tests" sanitize "tests passed|tests failed"
stage "arm64 pixel tests under qemu" arm64 "tests passed|tests failed"
if [ -f scripts/fuzz.sh ]; then stage "short fuzz runs" fuzz; fi

# A failed test's own lines, from a stage's log, so that they are seen beside the summary even
# when only the end of the output is kept.
failures() {
  local log="$1"
  grep -E '\*\*\*(Failed|Exception|Timeout)|\(Failed\)|\(Timeout\)' "$log" | head -n 20 || true
  grep -nE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Exception|Timeout)' "$log" | head -n 5 |
    while IFS=: read -r line _; do
      echo "-- $log, from line $line"
      sed -n "$((line + 1)),$((line + 40))p" "$log" |
        grep -vE '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+: .* (Passed|\*\*\*Skipped))' || true
    done || true
  return 0
}

echo
for log in "$logs"/*.log; do
  if grep -qE '\*\*\*(Failed|Exception|Timeout)' "$log"; then
    echo "== failed tests in $log"
    failures "$log"
  fi
done

echo
echo "== summary (logs in $logs/)"
for line in "${summary[@]}"; do echo "$line"; done
if [ "$failed" -eq 0 ]; then
  echo "test.sh: PASSED, every stage"
else
  echo "test.sh: FAILED, see the stages above"
fi
exit "$failed"
