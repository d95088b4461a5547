#!/usr/bin/env python3
"""Prints the medians of a morvik-bench JSON run and checks the speed goals at 1920x1080 (the
display copies also at 320x240) on the test pattern, noise and the photograph.

  taskset -c 0,1 morvik-bench --benchmark_min_time=0.1 --benchmark_repetitions=9 \
      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
      --benchmark_format=json > run.json

Random interleaving runs the repetitions of all cases in a shuffled order, so that a slow spell
of a shared machine spreads over every case instead of falling on the one running then.
  bench/check_goals.py run.json

The recording's goals (the stream's pass at 30 frames/s and flat out, each with its recording
over without) come from the same run, or one of their own:
  taskset -c 0,1 morvik-bench \
      --benchmark_filter='^(Paced|FlatOut)Pass(Recording)?/fast2/1920x1080' \
      --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
      --benchmark_report_aggregates_only=true --benchmark_format=json > recording.json
"""
import json
import sys


def main(path):
    with open(path) as f:
        run = json.load(f)
    med, spread, counters = {}, {}, {}
    for b in run["benchmarks"]:
        # The recorded passes' names carry their fixed iteration count and manual timing.
        name = b["run_name"].split("/iterations:")[0]
        if b.get("aggregate_name") == "median":
            med[name] = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
            counters[name] = {k: b[k] for k in ("written", "dropped", "lend_us") if k in b}
        if b.get("aggregate_name") == "cv":
            spread[name] = 100 * b["real_time"]
    # The spread is the coefficient of variation over the repetitions.
    print(f"{'case':52} {'median ms':>10} {'cv %':>6}")
    for name, ms in sorted(med.items()):
        # A recording's passes written and dropped (medians over the repetitions), and the time
        # a pass spent handing its images over.
        kept = counters.get(name, {})
        extra = "" if "written" not in kept else (
            f"  written {kept['written']:.0f}, dropped {kept['dropped']:.0f},"
            f" lend {kept['lend_us']:.1f} us")
        print(f"{name:52} {ms:10.3f} {spread.get(name, float('nan')):6.1f}{extra}")

    size = "1920x1080"
    t = lambda op, v, suffix="", at=size: med.get(f"{op}/{v}/{at}{suffix}")
    rows = []
    for suffix in ("", "/noise", "/photo"):
        def ratio(name, a, b, op, goal):
            if a is not None and b is not None:
                rows.append((f"{name}{suffix}", a / b, op, goal))
        for op in ("Convert343c3", "Convert343c1"):
            ratio(f"{op} reference/fast1", t(op, "reference", suffix), t(op, "fast1", suffix), ">=", 15)
        for op in ("Convert313c3", "Convert323c3"):
            ratio(f"{op} fast1/Copy", t(op, "fast1", suffix), t("Copy", "baseline", suffix), "<=", 1.5)
        if suffix == "/photo":
            ratio("Convert323c3 fast1/Copy, natural", t("Convert323c3", "fast1", suffix), t("Copy", "baseline", suffix), "<=", 2)
        for op in ("Difference3to1", "Difference3to3"):
            ratio(f"{op} reference/fast1", t(op, "reference", suffix), t(op, "fast1", suffix), ">=", 10)
        ratio("Sobel10 opencv/fast1", t("Sobel10", "opencv", suffix), t("Sobel10", "fast1", suffix), ">=", 4)
        ratio("Pass reference/fast2", t("Pass", "reference", suffix), t("Pass", "fast2", suffix), ">=", 20)
        ratio("Pass fast1/fast2", t("Pass", "fast1", suffix), t("Pass", "fast2", suffix), ">=", 1.8)
        ratio("Pass fast2/Copy", t("Pass", "fast2", suffix), t("Copy", "baseline", suffix), "<=", 8)
        ratio("Normalize fast1/Copy (same size)", t("Normalize", "fast1", suffix), t("Copy", "baseline", suffix), "<=", 1.1)
        ratio("Normalize fast2/Copy (same size)", t("Normalize", "fast2", suffix), t("Copy", "baseline", suffix), "<=", 1.1)
        for at in ("320x240", size):
            for v in ("fast1", "fast2"):
                ratio(f"Display/Pass {v} at {at}", t("Display", v, suffix, at), t("Pass", v, suffix, at), "<=", 0.34)
            ratio(f"Display fast2/fast1 at {at}", t("Display", "fast2", suffix, at), t("Display", "fast1", suffix, at), "<=", 1.0)
    # Recording beside the stream's pass on two threads, at 30 frames/s and flat out.
    for case in ("PacedPass", "FlatOutPass"):
        on, off = t(case + "Recording", "fast2"), t(case, "fast2")
        if on is not None and off is not None:
            rows.append((f"{case} recording on/off", on / off, "<=", 1.05))
    print()
    print(f"{'goal at ' + size:52} {'ratio':>8}  goal    met")
    for name, ratio, op, goal in rows:
        met = ratio >= goal if op == ">=" else ratio <= goal
        print(f"{name:52} {ratio:8.2f}  {op}{goal:<5} {'yes' if met else 'NO'}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/dev/stdin")
