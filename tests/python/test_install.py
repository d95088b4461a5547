"""cmake --install puts the module where Debian's Python looks under the prefix."""

import os
import subprocess
import sys

import pytest

from conftest import plain_environment

BUILD = os.environ.get("MORVIK_BUILD_DIR", "")
VERSIONED = f"lib/python{sys.version_info.major}.{sys.version_info.minor}/dist-packages"



def plain_python(code):
    """What Debian's Python started as a user starts it (without PYTHONPATH) prints for code."""
    done = subprocess.run([sys.executable, "-c", code], env=plain_environment(HOME=os.path.expanduser("~")),
                          capture_output=True, text=True, check=True)
    return done.stdout.splitlines()


USER_BASE, USER_SITE = plain_python("import site; print(site.getuserbase()); print(site.getusersitepackages())")

# (prefix, the folder Debian's Python searches for it)
PREFIXES = [
    ("usr", "/usr", "/usr/lib/python3/dist-packages"),
    ("usr-local", "/usr/local", "/usr/local/" + VERSIONED),
    ("user", USER_BASE, USER_SITE),
]


@pytest.mark.parametrize("prefix,folder", [p[1:] for p in PREFIXES], ids=[p[0] for p in PREFIXES])
def test_install_where_python_looks(workdir, prefix, folder):
    assert BUILD, "MORVIK_BUILD_DIR must name the build folder"
    environment = dict(os.environ, DESTDIR=workdir)
    subprocess.run(["cmake", "--install", BUILD, "--component", "python", "--prefix", prefix],
                   check=True, env=environment, capture_output=True, timeout=120)
    # The system folders are on the path as they are; the user site once it exists.
    searched = plain_python("import site, sys; print(site.getusersitepackages()); print('\\n'.join(sys.path))")
    assert folder in searched
    installed = workdir + folder
    assert os.listdir(installed) == ["morvik"]
    names = sorted(os.listdir(os.path.join(installed, "morvik")))
    assert {"__init__.py", "__init__.pyi", "_build.py", "py.typed"} <= set(names)
    assert any(n.startswith("_morvik.") and n.endswith(".so") for n in names), names
    done = subprocess.run([sys.executable, "-c", "import morvik; print(morvik.__file__, morvik.__version__)"],
                          env=plain_environment(PYTHONPATH=installed),
                          capture_output=True, text=True, check=True)
    file, version = done.stdout.split()
    assert file.startswith(installed) and version == os.environ["MORVIK_PROJECT_VERSION"]
