#!/usr/bin/env python3
"""What a call through the morvik Python module costs beside the same work in C++.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_overhead.py \\
        [--bench build/release/bench/morvik-bench] [--repetitions 9] [--rounds 3]

1. At 1920 × 1080 (uniform noise, the library's default two pixel threads): the median time of
   each operation called from Python, with out= and without, over the median of the same case
   of morvik-bench run just before it (<Operation>/fast2/1920x1080/noise). The goal: at most 1.03 with out=.
   The same comparison inside one process: batches of Python calls alternate with batches of
   the library's own call on the same arrays (morvik._timing), so both meet the same load; the
   ratio is the median over the pairs. This is the steadier figure on a busy machine.
2. The pass at 1920 × 1080 noise: morvik.Pass.run (its images kept from call to call) and
   morvik.run_pass (new images each call) over the C++ pass into the same images each time
   (PassInPlace/fast2/1920x1080/noise). The goals: at most 1.1 kept, 1.5 new.
3. At 64 × 64: the median time of a morvik call over that of cv2.cvtColor(img,
   cv2.COLOR_BGR2GRAY) on the same image (both into a given output, and both allocating one).
   The goal: at most 2. Needs OpenCV's Python module (python3-opencv).

Each case runs in --rounds rounds, each round the C++ case right before the Python calls, so
that both meet the same load; a case's ratio is the median of its rounds' ratios. Prints one
line per case and the ratios; run it on an otherwise idle machine.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

import morvik

FULL = (1080, 1920)

# (morvik-bench case, what the Python call does on the noise image, the output shape, and the
# same call as the library makes it: operation and integer arguments).
CASES = [
    ("Convert313c3", lambda im, **kw: morvik.convert_color_model(im, 313, **kw), FULL + (3,),
     ("convert", [313])),
    ("Convert343c3", lambda im, **kw: morvik.convert_color_model(im, 343, **kw), FULL + (3,),
     ("convert", [343])),
    ("Convert343c1", lambda im, **kw: morvik.convert_color_model(im, 343, channels=1, **kw), FULL,
     ("convert", [343])),
    ("Difference3to1", lambda im, **kw: morvik.detect_edges_difference(im, 4, channels=1, **kw),
     FULL, ("difference", [4])),
    ("Difference3to3", lambda im, **kw: morvik.detect_edges_difference(im, 4, **kw), FULL + (3,),
     ("difference", [4])),
    ("Sobel10", lambda im, **kw: morvik.detect_edges_sobel(im, 1, 0, **kw), FULL,
     ("sobel", [1, 0, 3])),
]


def cpp_median(bench, name, repetitions):
    """Median real time in seconds of one morvik-bench case."""
    command = [bench, f"--benchmark_filter=^{name}/fast2/1920x1080/noise$",
               "--benchmark_min_time=0.2",
               f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only",
               "--benchmark_enable_random_interleaving", "--benchmark_format=json"]
    done = subprocess.run(command, check=True, capture_output=True, text=True)
    for row in json.loads(done.stdout)["benchmarks"]:
        if row.get("aggregate_name") == "median":
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[row["time_unit"]]
            return row["real_time"] * scale
    raise RuntimeError(f"morvik-bench has no case {name}/fast2/1920x1080/noise")


def median_time(call, repetitions, min_seconds=0.2):
    """Median over `repetitions` batches of the mean time of one call."""
    call()
    count = 1
    while True:  # a batch long enough to time well
        start = time.perf_counter()
        for _ in range(count):
            call()
        if time.perf_counter() - start >= min_seconds / repetitions or count >= 1 << 20:
            break
        count *= 2
    batches = []
    for _ in range(repetitions):
        start = time.perf_counter()
        for _ in range(count):
            call()
        batches.append((time.perf_counter() - start) / count)
    return statistics.median(batches)


def paired_ratio(call, operation, image, out, arguments, pairs, min_seconds=0.05):
    """Median over `pairs` of (a batch of Python calls) / (the same batch of library calls)."""
    call()
    count = max(1, int(min_seconds / max(morvik._timing.library_seconds(
        operation, image, out, arguments, 1), 1e-6)))
    ratios = []
    for _ in range(pairs):
        start = time.perf_counter()
        for _ in range(count):
            call()
        python = time.perf_counter() - start
        library = morvik._timing.library_seconds(operation, image, out, arguments, count)
        ratios.append(python / library)
    return statistics.median(ratios)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bench", default=os.path.join(here, "..", "build", "release", "bench",
                                                        "morvik-bench"))
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    rng = np.random.default_rng(12345)
    color = rng.integers(0, 256, FULL + (3,), dtype=np.uint8)
    gray = rng.integers(0, 256, FULL, dtype=np.uint8)

    print(f"1920x1080 noise, {args.rounds} rounds of {args.repetitions} repetitions; "
          "ratio = Python / C++, median over the rounds (goal <= 1.03 with out=)")
    worst = worst_paired = 0.0
    for name, call, shape, (operation, arguments) in CASES:
        image = gray if name.startswith("Sobel") else color
        out = np.empty(shape, np.uint8)
        rounds = []
        for _ in range(args.rounds):
            cpp = cpp_median(args.bench, name, args.repetitions)
            with_out = median_time(lambda: call(image, out=out), args.repetitions)
            fresh = median_time(lambda: call(image), args.repetitions)
            rounds.append((cpp, with_out, fresh))
        cpp, with_out, fresh = (statistics.median(r[i] for r in rounds) for i in range(3))
        ratio = statistics.median(r[1] / r[0] for r in rounds)
        ratio_fresh = statistics.median(r[2] / r[0] for r in rounds)
        spread = ", ".join(f"{r[1] / r[0]:.3f}" for r in rounds)
        worst = max(worst, ratio)
        print(f"  {name:15s} morvik-bench {cpp * 1e3:7.3f} ms  Python out= {with_out * 1e3:7.3f} ms"
              f" ({ratio:.3f}; rounds {spread})  new array {fresh * 1e3:7.3f} ms ({ratio_fresh:.3f})")
        paired = paired_ratio(lambda: call(image, out=out), operation, image, out, arguments,
                              args.rounds * args.repetitions)
        worst_paired = max(worst_paired, paired)
        print(f"  {'':15s} in one process, Python out= over the library's call: {paired:.4f}")
    print(f"  largest ratio with out=: {worst:.3f} against morvik-bench, {worst_paired:.4f} in one process")

    kept = morvik.Pass()
    rounds = []
    for _ in range(args.rounds):
        cpp = cpp_median(args.bench, "PassInPlace", args.repetitions)
        in_kept = median_time(lambda: kept.run(color), args.repetitions)
        fresh = median_time(lambda: morvik.run_pass(color), args.repetitions)
        rounds.append((cpp, in_kept, fresh))
    cpp, in_kept, fresh = (statistics.median(r[i] for r in rounds) for i in range(3))
    kept_ratios = ", ".join(f"{r[1] / r[0]:.3f}" for r in rounds)
    fresh_ratios = ", ".join(f"{r[2] / r[0]:.3f}" for r in rounds)
    print("pass at 1920x1080 noise over the C++ pass into the same images (goals <= 1.1 kept, "
          "<= 1.5 new)")
    print(f"  C++ {cpp * 1e3:7.3f} ms  Pass.run {in_kept * 1e3:7.3f} ms "
          f"({statistics.median(r[1] / r[0] for r in rounds):.3f}; rounds {kept_ratios})  "
          f"run_pass {fresh * 1e3:7.3f} ms ({statistics.median(r[2] / r[0] for r in rounds):.3f}; "
          f"rounds {fresh_ratios})")

    small = rng.integers(0, 256, (64, 64, 3), dtype=np.uint8)
    small_out = np.empty((64, 64), np.uint8)
    ours = median_time(lambda: morvik.convert_color_model(small, 313, channels=1, out=small_out),
                       args.repetitions)
    ours_new = median_time(lambda: morvik.convert_color_model(small, 313, channels=1),
                           args.repetitions)
    print("64x64: morvik.convert_color_model(img, 313, channels=1) over cv2.cvtColor(img, "
          "cv2.COLOR_BGR2GRAY) (goal <= 2)")
    try:
        import cv2
    except ImportError:
        print(f"  morvik {ours * 1e6:.2f} us (out=), {ours_new * 1e6:.2f} us (new array); "
              "cv2 is missing: apt-get install python3-opencv for the ratio")
        return 0
    theirs = median_time(lambda: cv2.cvtColor(small, cv2.COLOR_BGR2GRAY, dst=small_out),
                         args.repetitions)
    theirs_new = median_time(lambda: cv2.cvtColor(small, cv2.COLOR_BGR2GRAY), args.repetitions)
    print(f"  into an output: morvik {ours * 1e6:.2f} us, cv2 {theirs * 1e6:.2f} us, "
          f"ratio {ours / theirs:.2f}")
    print(f"  new array:      morvik {ours_new * 1e6:.2f} us, cv2 {theirs_new * 1e6:.2f} us, "
          f"ratio {ours_new / theirs_new:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
