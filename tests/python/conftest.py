"""Shared fixtures of the morvik module's tests."""

import os
import shutil
import tempfile

import numpy as np
import pytest


def pytest_configure(config):
    """pytest's own temporary folders (tmp_path, tmp_path_factory) go into a folder of this run's
    own under $TMPDIR instead of the shared pytest-of-<user>, which would stay behind."""
    if config.option.basetemp is None:
        config.option.basetemp = tempfile.mkdtemp(
            prefix="morvik-pytest-", dir=os.environ.get("TMPDIR", "/tmp"))
        config.morvik_basetemp = config.option.basetemp


def pytest_unconfigure(config):
    """Removes the folder that pytest_configure made."""
    made = getattr(config, "morvik_basetemp", None)
    if made is not None:
        shutil.rmtree(made, ignore_errors=True)


@pytest.fixture
def workdir():
    """A folder of the test's own under $TMPDIR, removed afterwards."""
    path = tempfile.mkdtemp(prefix="morvik-py-", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def plain_environment(**extra):
    """The environment of a Python started as a user starts it (no PYTHONPATH), keeping only
    what a sanitized build needs to load the module."""
    kept = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")
    environment = {"PATH": "/usr/bin:/bin"}
    environment.update({k: os.environ[k] for k in kept if k in os.environ})
    environment.update(extra)
    return environment


def random_image(shape, seed):
    """Random samples with the levels that select special cases (0, 1, 10, 11, 255) mixed in."""
    rng = np.random.default_rng(seed)
    image = rng.integers(0, 256, size=shape, dtype=np.uint8)
    special = np.array([0, 0, 1, 10, 11, 255], dtype=np.uint8)
    mask = rng.random(shape) < 0.3
    image[mask] = rng.choice(special, size=int(mask.sum()))
    return image


def padded(image, extra=5, fill=77):
    """The same samples in rows with `extra` bytes of padding after each."""
    rows, cols = image.shape[:2]
    channels = 1 if image.ndim == 2 else image.shape[2]
    buffer = np.full((rows, cols * channels + extra), fill, dtype=np.uint8)
    view = buffer[:, : cols * channels]
    view = view.reshape((rows, cols) if image.ndim == 2 else (rows, cols, channels))
    view[...] = image
    assert view.strides[0] == cols * channels + extra
    return view, buffer
