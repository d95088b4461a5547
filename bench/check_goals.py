#!/usr/bin/env python3
"""Prints the medians of a morvik-bench JSON run and checks the speed goals at 1920x1080.

  taskset -c 0,1 morvik-bench --benchmark_min_time=0.1 --benchmark_repetitions=9 \
      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
      --benchmark_format=json > run.json

Random interleaving runs the repetitions of all cases in a shuffled order, so that a slow spell
of a shared machine spreads over every case instead of falling on the one running then.
  bench/check_goals.py run.json
"""
import json
import sys


def main(path):
    with open(path) as f:
        run = json.load(f)
    med = {}
    for b in run["benchmarks"]:
        if b.get("aggregate_name") == "median":
            med[b["run_name"]] = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
    print(f"{'case':48} {'median ms':>10}")
    for name, ms in sorted(med.items()):
        print(f"{name:48} {ms:10.3f}")

    size = "1920x1080"
    t = lambda op, v, suffix="": med.get(f"{op}/{v}/{size}{suffix}")
    rows = []
    for suffix in ("", "/noise"):
        for op in ("Convert343c3", "Convert343c1"):
            rows.append((f"{op}{suffix} reference/fast1", t(op, "reference", suffix) / t(op, "fast1", suffix), ">=", 15))
        for op in ("Convert313c3", "Convert323c3"):
            rows.append((f"{op}{suffix} fast1/Copy", t(op, "fast1", suffix) / t("Copy", "baseline", suffix), "<=", 1.5))
        for op in ("Difference3to1", "Difference3to3"):
            rows.append((f"{op}{suffix} reference/fast1", t(op, "reference", suffix) / t(op, "fast1", suffix), ">=", 10))
        rows.append((f"Sobel10{suffix} opencv/fast1", t("Sobel10", "opencv", suffix) / t("Sobel10", "fast1", suffix), ">=", 4))
        rows.append((f"Pass{suffix} reference/fast2", t("Pass", "reference", suffix) / t("Pass", "fast2", suffix), ">=", 20))
        rows.append((f"Pass{suffix} fast1/fast2", t("Pass", "fast1", suffix) / t("Pass", "fast2", suffix), ">=", 1.7))
    print()
    print(f"{'goal at ' + size:44} {'ratio':>8}  goal    met")
    for name, ratio, op, goal in rows:
        met = ratio >= goal if op == ">=" else ratio <= goal
        print(f"{name:44} {ratio:8.2f}  {op}{goal:<5} {'yes' if met else 'NO'}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/dev/stdin")
