#!/usr/bin/env python3
"""What a call through the morvik Python module costs beside the same work in C++.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_overhead.py \\
        [--bench build/release/bench/morvik-bench] [--repetitions 9]

1. At 1920 × 1080 (uniform noise, the library's default two pixel threads): the median time of
   each operation called from Python, with out= and without, over the median of the same case
   of morvik-bench run just before it (<Operation>/fast2/1920x1080/noise). The goal: at most 1.03 with out=.
2. At 64 × 64: the median time of a morvik call over that of cv2.cvtColor(img,
   cv2.COLOR_BGR2GRAY) on the same image (both into a given output, and both allocating one).
   The goal: at most 2. Needs OpenCV's Python module (python3-opencv).

Prints one line per case and the ratios; run it on an otherwise idle machine.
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

# (morvik-bench case, what the Python call does on the noise image, the output shape).
CASES = [
    ("Convert313c3", lambda im, **kw: morvik.convert_color_model(im, 313, **kw), FULL + (3,)),
    ("Convert343c3", lambda im, **kw: morvik.convert_color_model(im, 343, **kw), FULL + (3,)),
    ("Convert343c1", lambda im, **kw: morvik.convert_color_model(im, 343, channels=1, **kw), FULL),
    ("Difference3to1", lambda im, **kw: morvik.detect_edges_difference(im, 4, channels=1, **kw), FULL),
    ("Difference3to3", lambda im, **kw: morvik.detect_edges_difference(im, 4, **kw), FULL + (3,)),
    ("Sobel10", lambda im, **kw: morvik.detect_edges_sobel(im, 1, 0, **kw), FULL),
]


def cpp_median(bench, name, repetitions):
    """Median real time in seconds of one morvik-bench case."""
    command = [bench, f"--benchmark_filter=^{name}/fast2/1920x1080/noise$",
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bench", default=os.path.join(here, "..", "build", "release", "bench",
                                                        "morvik-bench"))
    parser.add_argument("--repetitions", type=int, default=9)
    args = parser.parse_args()

    rng = np.random.default_rng(12345)
    color = rng.integers(0, 256, FULL + (3,), dtype=np.uint8)
    gray = rng.integers(0, 256, FULL, dtype=np.uint8)

    print(f"1920x1080 noise, {args.repetitions} repetitions; ratio = Python / C++ (goal <= 1.03)")
    cpp = {}
    worst = 0.0
    for name, call, shape in CASES:
        # Each case right after its C++ twin, so that both meet the same load on the machine.
        cpp[name] = cpp_median(args.bench, name, args.repetitions)
        image = gray if name.startswith("Sobel") else color
        out = np.empty(shape, np.uint8)
        with_out = median_time(lambda: call(image, out=out), args.repetitions)
        fresh = median_time(lambda: call(image), args.repetitions)
        ratio = with_out / cpp[name]
        worst = max(worst, ratio)
        print(f"  {name:15s} C++ {cpp[name] * 1e3:8.3f} ms  Python out= {with_out * 1e3:8.3f} ms"
              f" ({ratio:.3f})  new array {fresh * 1e3:8.3f} ms ({fresh / cpp[name]:.3f})")
    print(f"  largest ratio with out=: {worst:.3f}")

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
