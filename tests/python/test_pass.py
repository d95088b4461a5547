"""run_pass gives the bytes that morvik-process writes for the same frame and settings."""

import os
import subprocess

import numpy as np
import pytest
from PIL import Image

import morvik
from conftest import random_image

PROCESS = os.environ.get("MORVIK_PROCESS", "")


def read_png(path):
    """A PNG's samples in OpenCV's order: BGR or BGRA for color, H×W for gray."""
    samples = np.asarray(Image.open(path))
    order = {3: [2, 1, 0], 4: [2, 1, 0, 3]}
    return samples if samples.ndim == 2 else np.ascontiguousarray(samples[..., order[samples.shape[2]]])


def write_png(path, frame):
    """A BGR or BGRA frame as an RGB or RGBA PNG."""
    order = {3: [2, 1, 0], 4: [2, 1, 0, 3]}
    Image.fromarray(frame if frame.ndim == 2 else frame[..., order[frame.shape[2]]]).save(path)


ROWS = [
    ("defaults", 3, {}),
    ("min-gray-sobel11", 3, dict(model=313, color_format="BW 8U", sobel=(1, 1))),
    ("max-rgb-percent0-nocross", 3, dict(model=323, color_format="RGB 8U", percent=0, crosshair=False)),
    ("relative-3to1-percent100", 3, dict(model=343, color_format="3RGB->1BW 8U", percent=100)),
    ("gray-frame-sobel20", 1, dict(model=343, sobel=(2, 0))),
    ("gray-frame-rgb", 1, dict(model=313, color_format="RGB 8U")),
    ("alpha-frame", 4, {}),
    ("alpha-frame-gray-sobel", 4, dict(model=323, color_format="BW 8U")),
]


@pytest.mark.parametrize("channels,settings", [r[1:] for r in ROWS], ids=[r[0] for r in ROWS])
def test_pass_equals_headless_command(workdir, channels, settings):
    assert os.path.exists(PROCESS), "MORVIK_PROCESS must name the built morvik-process"
    shape = (97, 161) if channels == 1 else (97, 161, channels)
    frame = random_image(shape, seed=channels)
    frame[30:60, 40:100] //= 3  # a darker block gives both detectors edges to find
    photo = os.path.join(workdir, "photo.png")
    write_png(photo, frame)
    args = [PROCESS, "--frames", "1", "--output", workdir, "--model", str(settings.get("model", 343)),
            "--format", settings.get("color_format", ""), "--percent", str(settings.get("percent", 4)),
            "--sobel", "%d,%d" % settings.get("sobel", (1, 0))]
    if not settings.get("crosshair", True):
        args.append("--no-crosshair")
    subprocess.run(args + [photo], check=True, capture_output=True, timeout=60)

    results = morvik.run_pass(read_png(photo), **settings)
    for name, result in zip(["SOURCE1.png", "COLOR1.png", "EDGE1.png"], results):
        written = read_png(os.path.join(workdir, name))
        assert result.shape == written.shape, name
        np.testing.assert_array_equal(result, written, err_msg=name)


def test_pass_leaves_the_frame_alone_and_draws_the_crosshair():
    frame = np.full((480, 640, 3), 200, dtype=np.uint8)
    source, color, edge = morvik.run_pass(frame, model=313, color_format="RGB 8U")
    assert (frame == 200).all()
    # The vertical bar is drawn last, in (1, 0, 1) on the source and the color image.
    assert source[240, 320].tolist() == [1, 0, 1] and color[240, 320].tolist() == [1, 0, 1]
    assert source[100, 100].tolist() == [200] * 3 and edge.shape == (480, 640, 3)
    plain, _, _ = morvik.run_pass(frame, crosshair=False)
    assert (plain == 200).all()


@pytest.mark.parametrize("channels,settings", [r[1:] for r in ROWS], ids=[r[0] for r in ROWS])
def test_kept_pass_equals_run_pass_run_after_run(channels, settings):
    # The second and third runs go into the images the first made: they must not carry
    # anything over from the frame before (the edge map's border, the crosshair).
    shape = (61, 97) if channels == 1 else (61, 97, channels)
    kept = morvik.Pass(**settings)
    for seed in (1, 2, 3):
        frame = random_image(shape, seed=seed * 10 + channels)
        frame[20:40, 30:70] //= 3
        got = kept.run(frame)
        # run_pass reuses the samples of the arrays it gave before, once they are let go of; a
        # new Pass makes new images.
        expected = morvik.run_pass(frame, **settings)
        fresh = morvik.Pass(**settings).run(frame)
        for name, a, b, c in zip(["source", "color", "edge"], got, expected, fresh):
            assert not a.flags.writeable, name
            assert a.shape == b.shape == c.shape, name
            np.testing.assert_array_equal(a, c, err_msg=f"{name}, run {seed}, kept")
            np.testing.assert_array_equal(b, c, err_msg=f"{name}, run {seed}, run_pass")


def test_kept_pass_overwrites_its_images_and_leaves_old_shapes_alone():
    kept = morvik.Pass(model=313)
    first = kept.run(np.full((48, 64, 3), 100, np.uint8))
    again = kept.run(np.full((48, 64, 3), 50, np.uint8))
    # The same images, written again: what the first run returned now shows the second frame.
    assert np.shares_memory(first[0], again[0]) and int(first[0][0, 0, 0]) == 50
    bigger = kept.run(np.full((96, 64, 3), 7, np.uint8))
    # A frame of another shape gets new images; arrays of the old ones keep their samples.
    assert bigger[0].shape == (96, 64, 3) and not np.shares_memory(bigger[0], again[0])
    assert int(again[0][0, 0, 0]) == 50 and int(bigger[0][0, 0, 0]) == 7


def test_kept_pass_checks_its_settings_as_run_pass_does():
    with pytest.raises(ValueError):
        morvik.Pass(model=333)
    with pytest.raises(ValueError):
        morvik.Pass(color_format="nope")
    with pytest.raises(TypeError):
        morvik.Pass(crosshair="yes")


ORDER_ROWS = [
    ("rgb-default-format", {}),
    ("rgb-three-channel-results", dict(model=323, color_format="RGB 8U")),
    ("rgb-gray-sobel", dict(model=313, color_format="BW 8U")),
]


@pytest.mark.parametrize("settings", [r[1] for r in ORDER_ROWS], ids=[r[0] for r in ORDER_ROWS])
@pytest.mark.parametrize("channels", [3, 4])
def test_pass_of_a_red_first_frame_is_the_pass_of_its_blue_first_copy(channels, settings):
    rgb = random_image((41, 67, channels), seed=7)
    swap = [2, 1, 0] if channels == 3 else [2, 1, 0, 3]
    bgr = np.ascontiguousarray(rgb[..., swap])
    expected = morvik.run_pass(bgr, **settings)
    got = morvik.run_pass(rgb, order="RGB", **settings)
    for name, want, result in zip(["source", "color", "edge"], expected, got):
        # Three-channel results come back red first, like the frame.
        want = want[..., ::-1] if want.ndim == 3 else want
        np.testing.assert_array_equal(result, want, err_msg=name)
    assert morvik.run_pass(bgr, order="BGR", **settings)[0].tobytes() == expected[0].tobytes()


def test_pass_refuses_an_unknown_order():
    with pytest.raises(ValueError, match="order must be 'BGR' or 'RGB'"):
        morvik.run_pass(np.zeros((8, 8, 3), np.uint8), order="GBR")
