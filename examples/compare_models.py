#!/usr/bin/env python3
"""Writes one figure of a photograph in the three color models, each with its edge map.

    python3 examples/compare_models.py PHOTO [--output FIGURE.png] [--percent N]

The top row shows the photograph and its three color-model images, the bottom row the edge
map the difference detector makes of each, as the panel shows them with the color format
"3RGB->1BW 8U" (black marks an edge). Needs the morvik module on PYTHONPATH (for instance
build/release/python) and matplotlib (python3-matplotlib).
"""

import argparse
import os
import sys

# The libraries are imported once the command line is read, so that --help works without them.
np = plt = Image = morvik = None

MODELS = ["Relative RGB Levels", "Max. of RGB Level", "Min. of RGB Level"]


def import_libraries():
    """numpy, matplotlib (drawing into a file, no display needed), Pillow and morvik."""
    global np, plt, Image, morvik
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
    from PIL import Image
    import morvik


def read_photo(path):
    """The photograph as an H×W×3 uint8 RGB array."""
    with Image.open(path) as photo:
        return np.asarray(photo.convert("RGB"))


def compare(rgb, percent):
    """(model name, color image in RGB order, edge map) for every model."""
    rows = []
    for model in MODELS:
        _, color, edge = morvik.run_pass(rgb, model=model, color_format="3RGB->1BW 8U",
                                         percent=percent, crosshair=False, order="RGB")
        rows.append((model, color, edge))
    return rows


def draw(rgb, rows, title, percent):
    columns = 1 + len(rows)
    height, width = rgb.shape[:2]
    figure, axes = plt.subplots(2, columns, figsize=(3.2 * columns, 6.4 * height / width + 0.8),
                                squeeze=False)
    axes[0][0].imshow(rgb)
    axes[0][0].set_title(title, fontsize=9)
    axes[1][0].text(0.5, 0.5, f"difference detector\n{percent} % tolerance\nblack: edge",
                    ha="center", va="center", fontsize=9)
    for column, (model, color, edge) in enumerate(rows, start=1):
        axes[0][column].imshow(color)
        axes[0][column].set_title(model, fontsize=9)
        axes[1][column].imshow(edge, cmap="gray", vmin=0, vmax=255)
        axes[1][column].set_title(f"{model}: edges", fontsize=9)
    for axis in axes.flat:
        axis.set_axis_off()
    figure.tight_layout()
    return figure


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("photo", help="a photograph PIL can read (PNG, JPEG, ...)")
    parser.add_argument("--output", help="the figure to write (default: PHOTO-models.png here)")
    parser.add_argument("--percent", type=int, default=4,
                        help="tolerance of the difference detector, 0 to 100 (default 4)")
    parser.add_argument("--dpi", type=int, default=100, help="resolution of the figure")
    args = parser.parse_args(argv)
    try:
        import_libraries()
    except ImportError as error:
        print(f"compare_models: {error}", file=sys.stderr)
        return 1
    try:
        rgb = read_photo(args.photo)
    except OSError as error:
        print(f"compare_models: cannot read {args.photo}: {error}", file=sys.stderr)
        return 1
    try:
        rows = compare(rgb, args.percent)
    except ValueError as error:
        print(f"compare_models: {error}", file=sys.stderr)
        return 2
    output = args.output or os.path.splitext(os.path.basename(args.photo))[0] + "-models.png"
    figure = draw(rgb, rows, os.path.basename(args.photo), args.percent)
    figure.savefig(output, dpi=args.dpi)
    print(output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
