"""The morvik package says at import why its compiled part cannot be used."""

import glob
import os
import shutil
import subprocess
import sys

import pytest

import morvik
from conftest import plain_environment

PACKAGE = os.path.dirname(os.path.abspath(morvik.__file__))
BUILT_FOR = "%d.%d" % sys.version_info[:2]


def other_pythons():
    """Interpreters of another version than this one found on this machine (pyenv's, /usr/bin's)."""
    found = {}
    for path in sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/*/bin/python3")) +
                       glob.glob("/usr/bin/python3.[0-9]*") + glob.glob("/usr/local/bin/python3.[0-9]*")):
        if not os.access(path, os.X_OK) or path.endswith("-config"):
            continue
        done = subprocess.run([path, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                              capture_output=True, text=True, env=plain_environment())
        version = done.stdout.strip()
        if done.returncode == 0 and version != BUILT_FOR:
            found.setdefault(version, path)
    return sorted(found.values())


def import_error(python, path_entries):
    """The last line of what `import morvik` prints when it fails with path_entries first."""
    done = subprocess.run([python, "-c", "import morvik"], capture_output=True, text=True,
                          env=plain_environment(PYTHONPATH=os.pathsep.join(path_entries)), timeout=60)
    assert done.returncode != 0, "morvik imported"
    return done.stderr.strip().splitlines()[-1]


@pytest.mark.parametrize("python", other_pythons() or [pytest.param(None, marks=pytest.mark.skip(
    reason="no Python of another version on this machine"))])
def test_another_python_is_told_which_python_has_the_module(python):
    message = import_error(python, [os.path.dirname(PACKAGE)])
    assert message.startswith("ImportError: morvik's compiled part was built for Python " + BUILT_FOR)
    assert "(%s has it)" % sys.executable in message or "(/usr/bin/python3 has it)" in message


def test_a_version_mismatch_names_both_pythons(tmp_path):
    # The package as another Python finds it: no compiled part it can load.
    copy = tmp_path / "morvik"
    shutil.copytree(PACKAGE, copy, ignore=shutil.ignore_patterns("_morvik*.so", "__pycache__"))
    build = (copy / "_build.py").read_text().replace('PYTHON_VERSION = "%s"' % BUILT_FOR,
                                                      'PYTHON_VERSION = "3.99"')
    (copy / "_build.py").write_text(build)
    message = import_error(sys.executable, [str(tmp_path)])
    assert "built for Python 3.99" in message and "this is Python " + BUILT_FOR in message
    assert sys.executable in message


def test_missing_numpy_is_named(tmp_path):
    # A numpy that cannot be imported, ahead of Debian's.
    (tmp_path / "numpy").mkdir()
    (tmp_path / "numpy" / "__init__.py").write_text("raise ImportError(\"No module named 'numpy'\")\n")
    message = import_error(sys.executable, [str(tmp_path), os.path.dirname(PACKAGE)])
    assert message.startswith("ImportError: morvik needs numpy") and "python3-numpy" in message


def test_the_package_shows_the_compiled_operations():
    assert morvik.__doc__ and "run_pass" in morvik.__all__ and morvik.run_pass.__doc__
    assert morvik.__version__ == os.environ.get("MORVIK_PROJECT_VERSION", morvik.__version__)
