# The morvik package: the compiled operations (_morvik), and, when they cannot be loaded by this
# Python, the reason why.
import sys as _sys

from . import _build

_running = "%d.%d" % _sys.version_info[:2]
if _running != _build.PYTHON_VERSION:
    raise ImportError("morvik's compiled part was built for Python %s (%s has it); this is Python "
                      "%s (%s): run it with %s" % (_build.PYTHON_VERSION, _build.PYTHON, _running,
                                                   _sys.executable, _build.PYTHON),
                      name="morvik._morvik")

try:
    import numpy as _numpy  # noqa: F401  (the compiled part takes and gives numpy arrays)
except ImportError as _error:
    raise ImportError("morvik needs numpy, which %s cannot import (%s); Debian's package is "
                      "python3-numpy" % (_sys.executable, _error), name="numpy") from _error

from . import _morvik  # noqa: E402

# Everything the compiled part holds is the package's own, documented under its name.
for _name, _value in vars(_morvik).items():
    if _name.startswith("__") and _name.endswith("__"):
        continue
    if getattr(_value, "__module__", None) == _morvik.__name__:
        try:
            _value.__module__ = __name__
        except (AttributeError, TypeError):
            pass
    globals()[_name] = _value

__doc__ = _morvik.__doc__
__version__ = _morvik.__version__
__all__ = sorted(name for name in vars(_morvik) if not name.startswith("_"))
