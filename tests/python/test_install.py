"""cmake --install puts the module where Debian's Python looks under the prefix."""

import os
import subprocess
import sys

import pytest

from conftest import plain_environment

BUILD = os.environ.get("MORVIK_BUILD_DIR", "")
VERSIONED = f"lib/python{sys.version_info.major}.{sys.version_info.minor}/dist-packages"

# (prefix, the folder under it that Debian's Python searches)
PREFIXES = [
    ("usr", "/usr", "lib/python3/dist-packages"),
    ("usr-local", "/usr/local", VERSIONED),
]


def debian_python_path():
    """sys.path of Debian's Python started as a user starts it, without PYTHONPATH."""
    done = subprocess.run([sys.executable, "-c", "import sys; print('\\n'.join(sys.path))"],
                          env=plain_environment(), capture_output=True, text=True, check=True)
    return done.stdout.splitlines()


@pytest.mark.parametrize("prefix,folder", [p[1:] for p in PREFIXES], ids=[p[0] for p in PREFIXES])
def test_install_into_dist_packages(workdir, prefix, folder):
    assert BUILD, "MORVIK_BUILD_DIR must name the build folder"
    environment = dict(os.environ, DESTDIR=workdir)
    subprocess.run(["cmake", "--install", BUILD, "--component", "python", "--prefix", prefix],
                   check=True, env=environment, capture_output=True, timeout=120)
    target = os.path.join(prefix, folder)
    assert target in debian_python_path()
    installed = workdir + target
    names = sorted(os.listdir(installed))
    assert "morvik.pyi" in names and any(n.startswith("morvik.") and n.endswith(".so") for n in names)
    done = subprocess.run([sys.executable, "-c", "import morvik; print(morvik.__file__, morvik.__version__)"],
                          env=plain_environment(PYTHONPATH=installed),
                          capture_output=True, text=True, check=True)
    file, version = done.stdout.split()
    assert file.startswith(installed) and version == os.environ["MORVIK_PROJECT_VERSION"]
