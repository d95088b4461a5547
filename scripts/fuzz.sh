#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for N seconds
# (default 60): scripts/fuzz.sh [seconds]. Corpora grow in build/fuzz/corpus/<target>; a crash
# leaves its input in build/fuzz/crashes and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
dir=build/fuzz
targets=(fuzz_pixel fuzz_exchange_read fuzz_source_text fuzz_process_options fuzz_record)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DMORVIK_FUZZ=ON -DMORVIK_TESTS=OFF -DMORVIK_BENCH=OFF >/dev/null
cmake --build "$dir" --target "${targets[@]}" -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$dir/crashes"
failed=0
for t in "${targets[@]}"; do
  corpus="$dir/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t for ${seconds}s"
  if ! "$dir/fuzz/$t" "$corpus" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$dir/crashes/$t-" -print_final_stats=1 \
      2>"$dir/$t.log"; then
    echo "$t FAILED; see $dir/$t.log and $dir/crashes/"
    tail -40 "$dir/$t.log"
    failed=1
  else
    grep -E "^(stat::number_of_executed_units|#[0-9]+.*DONE)" "$dir/$t.log" | tail -2 || true
  fi
done
exit "$failed"
