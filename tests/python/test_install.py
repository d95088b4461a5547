"""cmake --install puts the module where Debian's Python looks under the prefix."""

import os
import subprocess
import sys

BUILD = os.environ.get("MORVIK_BUILD_DIR", "")
PREFIX = os.environ.get("MORVIK_INSTALL_PREFIX", "")


def test_install_into_dist_packages(workdir):
    assert BUILD and PREFIX, "MORVIK_BUILD_DIR and MORVIK_INSTALL_PREFIX must be set"
    environment = dict(os.environ, DESTDIR=workdir)
    subprocess.run(["cmake", "--install", BUILD, "--component", "python"], check=True,
                   env=environment, capture_output=True, timeout=120)
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    folder = "lib/python3/dist-packages" if PREFIX == "/usr" else f"lib/{version}/dist-packages"
    target = os.path.join(PREFIX, folder)
    # Debian's Python searches that folder without any PYTHONPATH.
    plain = subprocess.run([sys.executable, "-S", "-c", "import site, sys; site.main(); print(sys.path)"],
                           env={"PATH": "/usr/bin:/bin"}, capture_output=True, text=True, check=True)
    assert target in plain.stdout
    installed = workdir + target
    names = sorted(os.listdir(installed))
    assert "morvik.pyi" in names and any(n.startswith("morvik.") and n.endswith(".so") for n in names)
    done = subprocess.run([sys.executable, "-c", "import morvik; print(morvik.__file__, morvik.__version__)"],
                          env={"PATH": "/usr/bin:/bin", "PYTHONPATH": installed},
                          capture_output=True, text=True, check=True)
    assert done.stdout.startswith(installed)
