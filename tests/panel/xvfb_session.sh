# The start the panel's session scripts share; sourced by them.

# Skips the session (status 77, which ctest reports as skipped) when one of the tools is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (scripts/setup.sh --test installs it)"
      exit 77
    fi
  done
}

# Runs the script again under a screen of Xvfb's of its own, once.
run_under_xvfb() {
  if [ -z "${MORVIK_IN_XVFB:-}" ]; then
    export MORVIK_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$@"
  fi
}

# Ends the session as failed, saying why.
fail() {
  echo "FAIL: $*"
  exit 1
}

# Windows titled morvik_zi1 that are mapped.
windows() { xdotool search --onlyvisible --name '^morvik_zi1$' 2>/dev/null || true; }

# Waits until $1 such windows are mapped; fails after $2 seconds.
wait_for_windows() {
  local deadline=$((SECONDS + $2))
  while [ "$(windows | wc -l)" -ne "$1" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
