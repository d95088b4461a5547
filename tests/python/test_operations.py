"""The operations against the library's scalar reference, worked pixels, layouts and out=."""

import numpy as np
import pytest

import morvik
from morvik import _reference as reference
from conftest import padded, random_image

SIZES = [(1, 1), (2, 3), (3, 2), (7, 5), (37, 53), (64, 131)]
SIZE_IDS = [f"{h}x{w}" for h, w in SIZES]


def image_shape(size, channels):
    return size if channels == 1 else size + (channels,)


@pytest.mark.parametrize("size", SIZES, ids=SIZE_IDS)
@pytest.mark.parametrize("in_channels", [1, 3, 4], ids=["gray", "c3", "c4"])
@pytest.mark.parametrize("model", [313, 323, 343])
@pytest.mark.parametrize("channels", [1, 3], ids=["to1", "to3"])
@pytest.mark.parametrize("order", ["BGR", "RGB"])
def test_convert_equals_reference(size, in_channels, model, channels, order):
    image = random_image(image_shape(size, in_channels), seed=hash((size, in_channels)) & 0xFFFF)
    got = morvik.convert_color_model(image, model, channels=channels, order=order)
    want = reference.convert_color_model(image, model, channels=channels, order=order)
    assert got.shape == image_shape(size, channels) and got.dtype == np.uint8
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("size", SIZES, ids=SIZE_IDS)
@pytest.mark.parametrize(
    "in_channels,channels", [(1, 1), (1, 3), (3, 1), (3, 3)], ids=["1to1", "1to3", "3to1", "3to3"]
)
@pytest.mark.parametrize("percent", [0, 4, 37, 100])
def test_difference_equals_reference(size, in_channels, channels, percent):
    image = random_image(image_shape(size, in_channels), seed=percent + 7 * in_channels)
    got = morvik.detect_edges_difference(image, percent, channels=channels)
    want = reference.detect_edges_difference(image, percent, channels=channels)
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("size", SIZES, ids=SIZE_IDS)
@pytest.mark.parametrize(
    "orders,aperture",
    [((1, 0), 3), ((0, 1), 3), ((1, 1), 3), ((2, 0), 3), ((2, 1), 5), ((3, 3), 7)],
    ids=["x1", "y1", "xy1", "x2", "x2y1a5", "x3y3a7"],
)
def test_sobel_equals_reference(size, orders, aperture):
    image = random_image(size, seed=aperture + 11 * orders[0])
    got = morvik.detect_edges_sobel(image, *orders, aperture=aperture)
    want = reference.detect_edges_sobel(image, *orders, aperture=aperture)
    np.testing.assert_array_equal(got, want)


# Worked pixels, levels as B, G, R; three-channel results at the blue, green, red positions.
WORKED = [
    ((128, 128, 128), 313, (128, 128, 128), 128),
    ((50, 100, 200), 313, (50, 50, 50), 50),
    ((50, 100, 200), 323, (63, 127, 254), 254),
    ((5, 8, 10), 323, (0, 0, 0), 0),
    ((255, 1, 1), 323, (255, 1, 1), 255),
    ((128, 128, 128), 343, (179, 179, 179), 179),
    ((0, 100, 200), 343, (0, 254, 254), 162),
    ((50, 100, 200), 343, (91, 193, 238), 238),
    ((1, 1, 1), 343, (253, 253, 253), 253),
    ((255, 255, 255), 343, (127, 127, 127), 127),
    ((0, 0, 200), 343, (0, 0, 254), 0),
    ((10, 0, 0), 343, (254, 0, 0), 162),
]


@pytest.mark.parametrize(
    "bgr,model,three,one", WORKED, ids=[f"{m}-{'-'.join(map(str, p))}" for p, m, _, _ in WORKED]
)
@pytest.mark.parametrize("by_name", [False, True], ids=["code", "name"])
def test_worked_pixels(bgr, model, three, one, by_name):
    names = {313: "Min. of RGB Level", 323: "Max. of RGB Level", 343: "Relative RGB Levels"}
    key = names[model] if by_name else model
    pixel = np.array([[bgr]], dtype=np.uint8)
    assert morvik.convert_color_model(pixel, key).tolist() == [[list(three)]]
    assert morvik.convert_color_model(pixel, key, channels=1).tolist() == [[one]]
    # The same pixel in RGB order gives the same levels, in RGB order.
    rgb = pixel[..., ::-1]
    assert morvik.convert_color_model(rgb, key, order="RGB").tolist() == [[list(three)[::-1]]]
    assert morvik.convert_color_model(rgb, key, channels=1, order="RGB").tolist() == [[one]]


def test_order_moves_blue_for_the_zero_cases():
    # Pure blue in BGR is pure red when read as RGB: 162 and 0 under 343 with one channel.
    pixel = np.array([[[200, 0, 0]]], dtype=np.uint8)
    assert morvik.convert_color_model(pixel, 343, channels=1, order="BGR").tolist() == [[162]]
    assert morvik.convert_color_model(pixel, 343, channels=1, order="RGB").tolist() == [[0]]


def test_difference_new_output_and_out_keep_unwritten_samples():
    image = np.full((4, 5), 100, dtype=np.uint8)
    image[2, 3] = 180
    image[3] = 0
    fresh = morvik.detect_edges_difference(image, 4)
    assert fresh.tolist() == [
        [255, 255, 255, 255, 255],
        [255, 255, 0, 0, 255],
        [255, 0, 0, 0, 255],
        [255, 255, 255, 255, 255],
    ]
    out = np.full((4, 5), 9, dtype=np.uint8)
    assert morvik.detect_edges_difference(image, 4, out=out) is out
    assert out.tolist() == [[9, 255, 255, 255, 9], [9, 255, 0, 0, 9], [9, 0, 0, 0, 9], [9] * 5]


def test_out_keeps_a_fourth_channel():
    image = random_image((6, 7, 3), seed=3)
    out = np.full((6, 7, 4), 42, dtype=np.uint8)
    morvik.convert_color_model(image, 343, out=out)
    np.testing.assert_array_equal(out[..., :3], morvik.convert_color_model(image, 343))
    assert (out[..., 3] == 42).all()
    out[...] = 42
    morvik.detect_edges_difference(image, 4, out=out)
    np.testing.assert_array_equal(out[..., :3][:-1, 1:-1], morvik.detect_edges_difference(image, 4)[:-1, 1:-1])
    assert (out[..., 3] == 42).all() and (out[-1] == 42).all()


def test_sobel_writes_every_sample_of_out():
    image = random_image((9, 10), seed=5)
    out = np.full((9, 10), 7, dtype=np.uint8)
    assert morvik.detect_edges_sobel(image, 1, 0, out=out) is out
    np.testing.assert_array_equal(out, reference.detect_edges_sobel(image, 1, 0))


def layouts(image):
    """Named views of `image`'s samples in layouts other than C order, each with its copy."""
    twice = np.repeat(np.repeat(image, 2, axis=0), 3, axis=1)
    views = {
        "step-rows-cols": twice[::2, ::3],
        "reversed-rows": image[::-1],
        "reversed-cols": image[:, ::-1],
        "fortran": np.asfortranarray(image),
        "padded-rows": padded(image)[0],
        "transposed": np.swapaxes(np.ascontiguousarray(np.swapaxes(image, 0, 1)), 0, 1),
    }
    if image.ndim == 3:
        views["reversed-channels"] = np.ascontiguousarray(image[..., ::-1])[..., ::-1]
    readonly = image.copy()
    readonly.flags.writeable = False
    views["read-only"] = readonly
    # Every row the same samples: a row stride of 0, as numpy.broadcast_to gives.
    views["broadcast-row"] = np.broadcast_to(image[:1], image.shape)
    return views


OPERATIONS = {
    "convert343": lambda im, **kw: morvik.convert_color_model(im, 343, **kw),
    "convert323to1": lambda im, **kw: morvik.convert_color_model(im, 323, channels=1, **kw),
    "difference": lambda im, **kw: morvik.detect_edges_difference(im, 4, **kw),
    "difference3to1": lambda im, **kw: morvik.detect_edges_difference(im, 4, channels=1, **kw),
    "sobel": lambda im, **kw: morvik.detect_edges_sobel(im[..., 0] if im.ndim == 3 else im, 1, 1, **kw),
    "pass": lambda im, **kw: np.concatenate(
        [a.reshape(-1) for a in morvik.run_pass(im, percent=9, **kw)]
    ),
}


@pytest.mark.parametrize("name", OPERATIONS)
@pytest.mark.parametrize("channels", [1, 3], ids=["gray", "c3"])
def test_any_layout_equals_contiguous_copy(name, channels):
    image = random_image(image_shape((23, 31), channels), seed=channels)
    operation = OPERATIONS[name]
    for layout, view in layouts(image).items():
        before = view.copy()
        want = operation(np.ascontiguousarray(view))
        np.testing.assert_array_equal(operation(view), want, err_msg=layout)
        np.testing.assert_array_equal(view, before, err_msg=f"{layout}: input changed")


@pytest.mark.parametrize("name", ["convert343", "difference", "sobel"])
def test_out_in_any_layout(name):
    image = random_image((20, 17, 3), seed=9)
    operation = OPERATIONS[name]
    want = operation(image)
    shape = want.shape
    holders = {
        "reversed": np.zeros(shape, np.uint8)[::-1],
        "strided": np.zeros((shape[0], shape[1] * 2) + shape[2:], np.uint8)[:, ::2],
        "padded": padded(np.zeros(shape, np.uint8))[0],
    }
    for layout, out in holders.items():
        out[...] = 255  # what a new map starts with, so the unwritten samples agree too
        result = operation(image, out=out)
        assert result is out, layout
        np.testing.assert_array_equal(out, want, err_msg=layout)


# (input, out) as views of one buffer of 61 rows: the same samples, or rows shifted by one.
OVERLAPS = {
    "same": lambda buffer: (buffer, buffer),
    "out-one-row-lower": lambda buffer: (buffer[:-1], buffer[1:]),
    "out-one-row-higher": lambda buffer: (buffer[1:], buffer[:-1]),
}


@pytest.mark.parametrize("overlap", OVERLAPS)
@pytest.mark.parametrize("name", ["convert343", "difference", "sobel"])
@pytest.mark.parametrize("width", [17, 97], ids=["narrow", "wide"])
def test_out_over_the_input_equals_a_separate_out(name, overlap, width):
    # Wide images take the fast kernels, which read rows after writing others.
    shape = (61, width) if name == "sobel" else (61, width, 3)
    buffer = random_image(shape, seed=width)
    image, out = OVERLAPS[overlap](buffer)
    separate = out.copy()
    OPERATIONS[name](image.copy(), out=separate)
    assert OPERATIONS[name](image, out=out) is out
    np.testing.assert_array_equal(out, separate)
