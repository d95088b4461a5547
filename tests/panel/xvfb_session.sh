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
