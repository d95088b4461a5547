"""explain() gives, for any pixel, the bytes the operation writes there and the steps to them."""

import numpy as np
import pytest

import morvik
from conftest import random_image

# (name, operation, input channels, further arguments)
ROWS = [
    ("relative-rgb-3", "convert_color_model", 3, (343,), {}),
    ("relative-1-rgb-order", "convert_color_model", 3, (343,), dict(channels=1, order="RGB")),
    ("max-bgra-3", "convert_color_model", 4, ("Max. of RGB Level",), {}),
    ("min-gray-1", "convert_color_model", 1, (313,), dict(channels=1)),
    ("difference-3to3", "detect_edges_difference", 3, (4,), {}),
    ("difference-3to1-percent0", "detect_edges_difference", 3, (0,), dict(channels=1)),
    ("difference-gray-to3", "detect_edges_difference", 1, (37,), dict(channels=3)),
    ("sobel-x1", "detect_edges_sobel", 1, (1, 0), {}),
    ("sobel-x2y1-aperture5", "detect_edges_sobel", 1, (2, 1), dict(aperture=5)),
]


def pixels(rows, cols):
    """Corners, border pixels and a few inside ones."""
    rng = np.random.default_rng(rows * cols)
    chosen = {(0, 0), (cols - 1, 0), (0, rows - 1), (cols - 1, rows - 1), (cols // 2, 0),
              (0, rows // 2), (cols - 1, rows // 2), (cols // 2, rows - 1), (1, 1)}
    chosen |= {(int(rng.integers(cols)), int(rng.integers(rows))) for _ in range(12)}
    return sorted(chosen)


@pytest.mark.parametrize("operation,channels,args,kwargs", [r[1:] for r in ROWS], ids=[r[0] for r in ROWS])
def test_explained_bytes_are_those_the_operation_writes(operation, channels, args, kwargs):
    shape = (13, 41) if channels == 1 else (13, 41, channels)
    image = random_image(shape, seed=channels)
    image[4:9, 10:30] //= 4  # a darker block gives the detectors edges to explain
    result = getattr(morvik, operation)(image, *args, **kwargs)
    for x, y in pixels(13, 41):
        found = morvik.explain(operation, image, x, y, *args, **kwargs)
        assert found["text"].startswith(found["operation"] + ": " + found["formula"])
        if not found["written"]:
            # Only the difference detector leaves pixels alone: the last row, first and last column.
            assert operation == "detect_edges_difference" and (y == 12 or x in (0, 40))
            assert found["bytes"] == [] and found["note"]
            continue
        written = result[y, x].tolist()
        want = written if isinstance(written, list) else [written]
        assert found["bytes"] == want[: len(found["bytes"])], (x, y)
        assert len(found["bytes"]) == len(want), (x, y)
        steps = [s for s in found["steps"] if s["byte"] is not None]
        assert steps and all(0 <= s["byte"] <= 255 for s in steps)


def test_function_and_name_give_the_same_explanation():
    image = random_image((5, 6, 3), seed=2)
    by_name = morvik.explain("detect_edges_difference", image, 2, 2, percent=4, channels=1)
    by_function = morvik.explain(morvik.detect_edges_difference, image, 2, 2, 4, 1)
    assert by_name == by_function


# Worked pixels: the step numbers a teacher reads off, levels as B, G, R.
WORKED = [
    ("min", (50, 100, 200), 313, 0, {"m": 50}),
    ("max-rescaled", (50, 100, 200), 323, 0, {"m": 200, "s": 325, "rescaled": 1}),
    ("max-dark", (5, 8, 10), 323, 0, {"m": 10, "rescaled": 0}),
    ("relative-red", (50, 100, 200), 343, 2, {"byte": 238}),
]


@pytest.mark.parametrize("bgr,model,step,numbers", [w[1:] for w in WORKED], ids=[w[0] for w in WORKED])
def test_worked_pixel_numbers(bgr, model, step, numbers):
    found = morvik.explain("convert_color_model", np.array([[bgr]], np.uint8), 0, 0, model)
    name = {313: "Min. of RGB Level", 323: "Max. of RGB Level", 343: "Relative RGB Levels"}[model]
    assert found["operation"] == name and found["text"].startswith(name + ": ")
    got = found["steps"][step]["numbers"]
    assert {name: got[name] for name in numbers} == numbers



def test_worked_pixel_text_in_rgb_order():
    # The lines a student reads, word for word: red 50, green 100, blue 200 stored red first.
    found = morvik.explain("convert_color_model", np.array([[(50, 100, 200)]], np.uint8), 0, 0, 323,
                           order="RGB")
    assert found["text"].splitlines() == [
        "Max. of RGB Level: m = the largest of B, G and R; if m > 10, s = 65025 div m and each level L "
        "becomes (L·s) div 255; otherwise black",
        "  largest level: m = max(200, 100, 50) = 200 > 10: s = 65025 div 200 = 325",
        "  blue position: (200·325) div 255 = 65000 div 255 = 254",
        "  green position: (100·325) div 255 = 32500 div 255 = 127",
        "  red position: (50·325) div 255 = 16250 div 255 = 63",
        "  stored: blue at byte 2, green at byte 1, red at byte 0",
    ]
    assert found["bytes"] == [63, 127, 254]

PASS_ROWS = [
    ("defaults", 3, {}),
    ("gray-sobel", 3, dict(model=313, color_format="BW 8U", sobel=(1, 1))),
    ("rgb-no-crosshair", 3, dict(model=323, color_format="RGB 8U", crosshair=False)),
    ("gray-frame", 1, dict(color_format="3RGB->1BW 8U", percent=0)),
]


@pytest.mark.parametrize("channels,settings", [r[1:] for r in PASS_ROWS], ids=[r[0] for r in PASS_ROWS])
def test_pass_probe_gives_the_pass_bytes(channels, settings):
    frame = random_image((48, 64) if channels == 1 else (48, 64, channels), seed=4)
    shown = morvik.run_pass(frame, **settings)
    plain = morvik.run_pass(frame, **dict(settings, crosshair=False))
    probed = set(pixels(48, 64)) | {(32, 24), (32, 10), (20, 24), (45, 24)}
    crossed = 0
    for x, y in probed:
        probe = morvik.explain("run_pass", frame, x, y, **settings)
        for key, image in [("source_bytes", plain[0]), ("color_bytes", plain[1]), ("edge_bytes", shown[2]),
                           ("shown_source_bytes", shown[0]), ("shown_color_bytes", shown[1])]:
            assert probe[key] == np.atleast_1d(image[y, x]).tolist(), (key, x, y)
        crossed += probe["under_crosshair"]
        assert probe["under_crosshair"] == (probe["shown_source_bytes"] != probe["source_bytes"])
        assert probe["color"]["bytes"] == probe["color_bytes"][: len(probe["color"]["bytes"])]
        if probe["edge"]["written"]:
            assert probe["edge"]["bytes"] == probe["edge_bytes"][: len(probe["edge"]["bytes"])]
    assert crossed > 0 if settings.get("crosshair", True) else crossed == 0
