"""The worked examples in the docstrings hold."""

import doctest

import morvik


def test_docstring_examples():
    finder = doctest.DocTestFinder(exclude_empty=True)
    tests = [t for t in finder.find(morvik, "morvik", globs={}) if t.examples]
    names = {t.name.rsplit(".", 1)[-1] for t in tests}
    assert {"convert_color_model", "detect_edges_difference", "detect_edges_sobel", "run_pass",
            "frames", "explain"} <= names
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for test in tests:
        runner.run(test)
    assert runner.failures == 0


def test_docstrings_state_the_signature_python_reads():
    import inspect
    assert str(inspect.signature(morvik.convert_color_model)) == \
        "(image, model, channels=3, order='BGR', out=None)"
    assert "Min. of RGB Level" in morvik.convert_color_model.__doc__


def test_readme_example_runs():
    import os
    import re
    readme = os.path.join(os.environ["MORVIK_SOURCE_DIR"], "README.md")
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## From Python"):]
    (code,) = re.findall(r"```python\n(.*?)```", section[: section.index("\n## ", 3)], re.S)
    names = {}
    exec(compile(code, readme, "exec"), names)
    assert names["edge"].shape == (480, 640) and names["edges"].shape == (480, 640)
