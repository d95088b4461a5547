#!/usr/bin/env bash
# Executes the lesson, examples/lesson.ipynb, top to bottom in Debian's python3 kernel and writes
# an HTML copy with every figure: scripts/lesson.sh [BUILD [HTML]] (defaults: build/release and
# build/lesson.html). The lesson uses the module and morvik-process of BUILD when it holds them,
# else the installed ones.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
html="$(realpath -m "${2:-build/lesson.html}")"
if [ -d "$build/python" ]; then
  MORVIK_PYTHON_DIR="$(realpath "$build/python")"
  export MORVIK_PYTHON_DIR
fi
if [ -x "$build/tools/morvik-process" ]; then
  MORVIK_PROCESS="$(realpath "$build/tools/morvik-process")"
  export MORVIK_PROCESS
fi
unset MPLBACKEND                          # figures are drawn inline, into the copy
export PYDEVD_DISABLE_FILE_VALIDATION=1   # ipykernel's debugger would warn about frozen modules
mkdir -p "$(dirname "$html")"
/usr/bin/jupyter nbconvert --execute --to html --output-dir "$(dirname "$html")" \
  --output "$(basename "$html" .html)" examples/lesson.ipynb
echo "lesson: $html"
