"""frames(): the test pattern, video and image files, normalization, ending and closing."""

import gc
import os
import subprocess
import sys
import time

import numpy as np
import pytest
from PIL import Image

import morvik


@pytest.fixture
def clip(workdir):
    """A 12-frame 96×64 MJPG video file at 2 frames a second: six seconds when played."""
    path = os.path.join(workdir, "clip.avi")
    subprocess.run(
        ["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=12", "pattern=ball", "!",
         "video/x-raw,width=96,height=64,framerate=2/1", "!", "jpegenc", "!", "avimux", "!",
         "filesink", f"location={path}"],
        check=True, timeout=60)
    return path


def test_pattern_frames_have_the_working_size_and_move():
    with morvik.frames("pattern:fast", 64, 48, count=5) as reader:
        frames = list(reader)
    assert reader.closed
    assert [f.shape for f in frames] == [(48, 64, 3)] * 5
    assert all(f.dtype == np.uint8 and f.flags.c_contiguous and f.flags.writeable for f in frames)
    assert any((a != b).any() for a, b in zip(frames, frames[1:]))


# Sources whose frames normalize to those of the plain pattern, as a function of its frames.
NORMALIZED = [
    ("bottom-up", "pattern:fast,bottomup", lambda f: f),
    ("four-channels", "pattern:fast,channels=4", lambda f: f),
    ("larger-frames", "pattern:fast,size=320x240", None),
]


@pytest.mark.parametrize("source,expect", [r[1:] for r in NORMALIZED], ids=[r[0] for r in NORMALIZED])
def test_frames_are_normalized_as_the_pass_does(source, expect):
    got = list(morvik.frames(source, 64, 48, count=3))
    if expect is None:
        # Nearest neighbour at a fifth of the size takes every fifth sample.
        want = [f[::5, ::5] for f in morvik.frames("pattern:fast", 320, 240, count=3)]
    else:
        want = [expect(f) for f in morvik.frames("pattern:fast", 64, 48, count=3)]
    for g, w in zip(got, want, strict=True):
        np.testing.assert_array_equal(g, w)


def test_gray_frames_come_as_three_equal_channels():
    for frame in morvik.frames("pattern:fast,channels=1", 32, 24, count=2):
        assert (frame[..., 0] == frame[..., 1]).all() and (frame[..., 1] == frame[..., 2]).all()


def test_video_file_read_to_its_end(clip):
    # A count above the file's frames bounds the test should the file not end.
    reader = morvik.frames(clip, 96, 64, count=100)
    started = time.monotonic()
    frames = list(reader)
    # Not paced at the file's rate, which would take six seconds.
    assert time.monotonic() - started < 4
    assert len(frames) == 12 and reader.closed
    with pytest.raises(StopIteration):
        next(reader)
    # At another working size the same frames are resized.
    assert [f.shape for f in morvik.frames(clip, 48, 32, count=100)] == [(32, 48, 3)] * 12


def test_video_file_closed_early(clip):
    reader = morvik.frames(clip, 96, 64)
    first = next(reader)
    reader.close()
    assert reader.closed
    with pytest.raises(StopIteration):
        next(reader)
    reader.close()  # closing twice is harmless
    with morvik.frames(clip, 96, 64) as again:
        np.testing.assert_array_equal(next(again), first)
    assert again.closed
    # A reader dropped unfinished releases its source.
    unfinished = morvik.frames(clip, 96, 64)
    next(unfinished)
    del unfinished
    gc.collect()
    assert len(list(morvik.frames(clip, 96, 64, count=100))) == 12


def test_image_file_is_one_frame(workdir):
    rgb = np.random.default_rng(1).integers(0, 256, (30, 40, 3), dtype=np.uint8)
    path = os.path.join(workdir, "still.png")
    Image.fromarray(rgb).save(path)
    frames = list(morvik.frames(path, 40, 30, count=5))
    assert len(frames) == 1
    np.testing.assert_array_equal(frames[0], rgb[..., ::-1])


def test_count_zero_and_an_empty_source():
    assert list(morvik.frames("pattern:fast", 32, 24, count=0)) == []
    assert list(morvik.frames("pattern:fast,frames=0", 32, 24, count=5)) == []


def test_frames_that_are_not_8_bit():
    reader = morvik.frames("pattern:fast,depth=16", 32, 24)
    with pytest.raises(ValueError, match="not 8-bit"):
        next(reader)
    assert reader.closed


def test_slow_source_times_out():
    reader = morvik.frames("pattern:rate=0.5", 32, 24, timeout=0.3)
    next(reader)  # the first frame comes at once, the next only after two seconds
    with pytest.raises(TimeoutError, match="no frame from source 'pattern:rate=0.5'"):
        next(reader)
    assert reader.closed


def test_pipeline_frames():
    pipeline = ("gst:videotestsrc num-buffers=7 ! video/x-raw,width=160,height=120 ! "
                "videoconvert ! appsink")
    frames = list(morvik.frames(pipeline, 80, 60, count=100))
    assert [f.shape for f in frames] == [(60, 80, 3)] * 7


def test_a_source_that_does_not_open_is_one_error_and_no_warnings():
    # The image library warns on stderr when a camera does not open; a notebook shows only
    # the ValueError.
    code = ("import morvik\n"
            "try:\n    morvik.frames('camera:9')\n"
            "except ValueError as error:\n    print(error)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.stdout.strip() == "frames(): source 'camera:9' cannot be read: camera 9 does not open"
    assert done.stderr == ""


def test_source_texts_read_the_same_in_a_decimal_comma_locale():
    # A notebook that takes the user's locale (here one with a decimal comma) still reads
    # "rate=1000.5" as past the limit, not as 1000.
    code = ("import locale, morvik\n"
            "try:\n    locale.setlocale(locale.LC_ALL, '')\n"
            "except locale.Error:\n    print('missing'); raise SystemExit\n"
            "print(locale.localeconv()['decimal_point'])\n"
            "print(len(list(morvik.frames('pattern:fast,rate=29.97', 32, 24, count=2))))\n"
            "try:\n    morvik.frames('pattern:fast,rate=1000.5')\n"
            "except ValueError as error:\n    print(error)\n")
    env = dict(os.environ, LC_ALL="de_DE.UTF-8")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=60, env=env)
    if done.stdout.strip() == "missing":
        pytest.skip("the de_DE.UTF-8 locale is missing (scripts/setup.sh makes it with localedef)")
    assert done.stdout.splitlines() == [
        ",", "2",
        "frames(): source 'pattern:fast,rate=1000.5' cannot be read: pattern rate must be a "
        "number from 0 to 1000, not 'rate=1000.5'"], done.stderr
