"""Operations run without the GIL: threads at once give the bytes of one thread."""

import threading
import time

import numpy as np

import morvik
from morvik import _reference as reference
from conftest import random_image

JOBS = [
    lambda im: morvik.convert_color_model(im, 343),
    lambda im: morvik.convert_color_model(im, 323, channels=1),
    lambda im: morvik.detect_edges_difference(im, 4, channels=1),
    lambda im: morvik.detect_edges_sobel(im[..., 1], 1, 1),
    lambda im: morvik.run_pass(im, model=313, color_format="BW 8U")[2],
]


def test_threads_at_once_give_the_same_bytes_as_one():
    images = [random_image((540, 961, 3), seed=s) for s in range(4)]
    want = [[job(im) for job in JOBS] for im in images]
    got = [None] * len(images)
    start = threading.Barrier(len(images))

    def work(i):
        start.wait()
        got[i] = [job(images[i]) for _ in range(3) for job in JOBS][-len(JOBS):]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(images))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i in range(len(images)):
        for g, w in zip(got[i], want[i], strict=True):
            np.testing.assert_array_equal(g, w)


def test_python_runs_while_an_operation_runs():
    # The scalar reference on a large image takes a good fraction of a second; with the GIL
    # held, the counting loop below could not run at all until it returned.
    image = random_image((1080, 1920, 3), seed=1)
    done = threading.Event()
    worker = threading.Thread(target=lambda: (reference.convert_color_model(image, 343), done.set()))
    counted = 0
    worker.start()
    time.sleep(0.01)
    while not done.is_set():
        counted += 1
        time.sleep(0)
    worker.join()
    assert counted > 100
