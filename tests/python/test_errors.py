"""Every refusal is a TypeError or ValueError whose message names the argument."""

import numpy as np
import pytest

import morvik

IMG = np.zeros((4, 5, 3), dtype=np.uint8)
GRAY = np.zeros((4, 5), dtype=np.uint8)
READ_ONLY = np.zeros((4, 5), dtype=np.uint8)
READ_ONLY.flags.writeable = False

CASES = [
    ("not-an-array", lambda: morvik.convert_color_model([[1, 2, 3]], 313), TypeError,
     "image must be a numpy.ndarray"),
    ("float-image", lambda: morvik.convert_color_model(IMG.astype(np.float32), 313), TypeError,
     "image must have dtype uint8, got float32"),
    ("bool-image", lambda: morvik.detect_edges_sobel(GRAY.astype(bool), 1, 0), TypeError,
     "image must have dtype uint8, got bool"),
    ("one-dimension", lambda: morvik.convert_color_model(IMG.reshape(-1), 313), ValueError,
     "image must be H×W, H×W×3 or H×W×4, got shape (60,)"),
    ("two-channels", lambda: morvik.convert_color_model(IMG[..., :2], 313), ValueError,
     "got shape (4, 5, 2) with 2 channels"),
    ("empty", lambda: morvik.detect_edges_difference(IMG[:0], 4), ValueError,
     "image must not be empty"),
    ("four-channel-difference", lambda: morvik.detect_edges_difference(np.zeros((4, 5, 4), np.uint8), 4),
     ValueError, "image must be H×W or H×W×3"),
    ("color-sobel", lambda: morvik.detect_edges_sobel(IMG, 1, 0), ValueError, "image must be H×W,"),
    ("unknown-code", lambda: morvik.convert_color_model(IMG, 333), ValueError,
     "model must be one of 343 'Relative RGB Levels', 323 'Max. of RGB Level', 313 'Min. of RGB Level', got 333"),
    ("unknown-name", lambda: morvik.convert_color_model(IMG, "Max of RGB Level"), ValueError,
     "got 'Max of RGB Level'"),
    ("float-model", lambda: morvik.convert_color_model(IMG, 313.0), TypeError,
     "model must be an int code or a str name, got float"),
    ("two-output-channels", lambda: morvik.convert_color_model(IMG, 313, channels=2), ValueError,
     "channels must be 1 or 3, got 2"),
    ("unknown-order", lambda: morvik.convert_color_model(IMG, 313, order="bgr"), ValueError,
     "order must be 'BGR' or 'RGB', got 'bgr'"),
    ("percent-above", lambda: morvik.detect_edges_difference(IMG, 101), ValueError,
     "percent must be from 0 to 100, got 101"),
    ("percent-below", lambda: morvik.detect_edges_difference(IMG, -1), ValueError,
     "percent must be from 0 to 100, got -1"),
    ("percent-float", lambda: morvik.detect_edges_difference(IMG, 4.5), TypeError,
     "percent must be an int, got float"),
    ("orders-zero", lambda: morvik.detect_edges_sobel(GRAY, 0, 0), ValueError,
     "x_order and y_order must not both be 0"),
    ("order-negative", lambda: morvik.detect_edges_sobel(GRAY, -1, 1), ValueError,
     "x_order must be from 0 to 2 for aperture 3, got -1"),
    ("order-high", lambda: morvik.detect_edges_sobel(GRAY, 1, 5, aperture=5), ValueError,
     "y_order must be from 0 to 4 for aperture 5, got 5"),
    ("aperture-even", lambda: morvik.detect_edges_sobel(GRAY, 1, 0, aperture=4), ValueError,
     "aperture must be 3, 5 or 7, got 4"),
    ("aperture-one", lambda: morvik.detect_edges_sobel(GRAY, 1, 0, aperture=1), ValueError,
     "aperture must be 3, 5 or 7, got 1"),
    ("out-shape", lambda: morvik.convert_color_model(IMG, 313, out=np.zeros((4, 5), np.uint8)),
     ValueError, "out must have shape (4, 5, 3), got (4, 5)"),
    ("out-size", lambda: morvik.detect_edges_sobel(GRAY, 1, 0, out=np.zeros((5, 4), np.uint8)),
     ValueError, "out must have shape (4, 5), got (5, 4)"),
    ("out-dtype", lambda: morvik.detect_edges_difference(GRAY, 4, out=np.zeros((4, 5), np.int16)),
     TypeError, "out must have dtype uint8, got int16"),
    ("out-not-array", lambda: morvik.detect_edges_difference(GRAY, 4, out=[[0] * 5] * 4),
     TypeError, "out must be a numpy.ndarray"),
    ("out-read-only", lambda: morvik.detect_edges_sobel(GRAY, 1, 0, out=READ_ONLY), ValueError,
     "out must be writable"),
    ("out-channels-disagree", lambda: morvik.detect_edges_difference(IMG, 4, channels=1, out=IMG.copy()),
     ValueError, "out must have shape (4, 5), got (4, 5, 3)"),
    ("pass-format", lambda: morvik.run_pass(IMG, color_format="RGB"), ValueError,
     "color_format must be '3RGB->1BW 8U', 'BW 8U', 'RGB 8U', or '', got 'RGB'"),
    ("pass-sobel-refused", lambda: morvik.run_pass(IMG, color_format="BW 8U", sobel=(0, 0)),
     ValueError, "sobel: x_order and y_order must not both be 0"),
    ("pass-sobel-not-pair", lambda: morvik.run_pass(IMG, sobel=1), TypeError,
     "sobel must be a pair (x_order, y_order) of ints"),
    ("pass-percent", lambda: morvik.run_pass(IMG, percent=200), ValueError,
     "percent must be from 0 to 100, got 200"),
    ("pass-model", lambda: morvik.run_pass(IMG, model=0), ValueError, "model must be one of"),
    ("pass-crosshair", lambda: morvik.run_pass(IMG, crosshair="no"), TypeError,
     "crosshair must be a bool, got str"),
    ("explain-unknown-operation", lambda: morvik.explain("convert", IMG, 0, 0, 313), ValueError,
     "operation must be one of 'convert_color_model', 'detect_edges_difference', 'detect_edges_sobel', 'run_pass', got 'convert'"),
    ("explain-not-an-operation", lambda: morvik.explain(len, IMG, 0, 0), TypeError,
     "operation must be the name of an operation or the function"),
    ("explain-missing-argument", lambda: morvik.explain("convert_color_model", IMG, 0, 0), TypeError,
     "convert_color_model takes (model, channels=3, order='BGR'), got () and {}"),
    ("explain-unknown-keyword", lambda: morvik.explain("detect_edges_sobel", GRAY, 0, 0, 1, 0, size=3),
     TypeError, "detect_edges_sobel takes (x_order, y_order, aperture=3)"),
    ("explain-x-outside", lambda: morvik.explain("detect_edges_sobel", GRAY, 5, 0, 1, 0), ValueError,
     "x must be from 0 to 4, got 5"),
    ("explain-y-outside", lambda: morvik.explain("convert_color_model", IMG, 0, -1, 313), ValueError,
     "y must be from 0 to 3, got -1"),
    ("explain-refused-orders", lambda: morvik.explain("detect_edges_sobel", GRAY, 0, 0, 0, 0),
     ValueError, "x_order and y_order must not both be 0"),
    ("explain-percent", lambda: morvik.explain("detect_edges_difference", IMG, 1, 1, 101), ValueError,
     "percent must be from 0 to 100, got 101"),
    ("explain-pass-outside", lambda: morvik.explain("run_pass", IMG, 0, 4), ValueError,
     "y must be from 0 to 3, got 4"),
    ("explain-pass-format", lambda: morvik.explain(morvik.run_pass, IMG, 0, 0, color_format="BW"),
     ValueError, "color_format must be"),
    ("source-missing", lambda: morvik.frames("/nonexistent/clip.avi"), ValueError,
     "source '/nonexistent/clip.avi' cannot be read"),
    ("source-text", lambda: morvik.frames("pattern:size=x"), ValueError, "source 'pattern:size=x'"),
    ("source-type", lambda: morvik.frames(0), TypeError, "source must be a str, got int"),
    ("frame-width", lambda: morvik.frames("pattern", width=0), ValueError,
     "width must be from 1 to 16384, got 0"),
    ("frame-count", lambda: morvik.frames("pattern", count=-1), ValueError,
     "count must be None or 0 or more, got -1"),
    ("frame-timeout", lambda: morvik.frames("pattern", timeout=0), ValueError,
     "timeout must be more than 0 seconds"),
]


@pytest.mark.parametrize("call,error,message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_refusal(call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert message in str(caught.value)


def test_refusal_leaves_out_untouched():
    out = np.full((4, 5), 9, dtype=np.uint8)
    with pytest.raises(ValueError):
        morvik.detect_edges_sobel(GRAY, 0, 0, out=out)
    assert (out == 9).all()
