"""examples/compare_models.py makes its figure from a photograph."""

import os
import subprocess
import sys

import numpy as np
from PIL import Image

import morvik

SCRIPT = os.path.join(os.environ.get("MORVIK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                      "examples", "compare_models.py")


def run(*args, cwd):
    environment = dict(os.environ, MPLBACKEND="Agg")
    return subprocess.run([sys.executable, SCRIPT, *args], cwd=cwd, env=environment,
                          capture_output=True, text=True, timeout=300)


def test_figure_from_a_photo(workdir):
    y, x = np.mgrid[0:90, 0:120]
    photo = np.stack([x * 2, y * 2, (x + y) % 256], axis=-1).astype(np.uint8)
    photo[30:60, 40:80] = (200, 40, 40)
    Image.fromarray(photo).save(os.path.join(workdir, "photo.png"))
    done = run("photo.png", cwd=workdir)
    assert done.returncode == 0, done.stderr
    figure = os.path.join(workdir, "photo-models.png")
    assert done.stdout.strip() == "photo-models.png"
    with Image.open(figure) as written:
        samples = np.asarray(written.convert("RGB"))
    # The edge maps are drawn: the figure holds the block's black outline.
    assert samples.shape[1] > 4 * 100 and (samples == 0).all(axis=-1).any()
    _, _, edge = morvik.run_pass(photo[..., ::-1], color_format="3RGB->1BW 8U", crosshair=False)
    assert (edge == 0).any()


def test_unreadable_photo(workdir):
    with open(os.path.join(workdir, "not-a-photo.png"), "w") as f:
        f.write("text")
    done = run("not-a-photo.png", cwd=workdir)
    assert done.returncode == 1 and "cannot read not-a-photo.png" in done.stderr
    assert not os.path.exists(os.path.join(workdir, "not-a-photo-models.png"))


def test_help_needs_no_module(workdir):
    # Neither the module nor the build folder on the path: the options are still explained.
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run([sys.executable, SCRIPT, "--help"], cwd=workdir, env=environment,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert "usage:" in done.stdout and "--percent" in done.stdout
