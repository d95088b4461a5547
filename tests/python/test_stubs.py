"""The type stubs describe the module: the same public names and the same parameters."""

import ast
import inspect
import os
import subprocess
import sys

import pytest

import morvik

STUBS = os.path.join(os.path.dirname(morvik.__file__), "__init__.pyi")
# The folder that holds the package, for the type checker.
PACKAGE_PARENT = os.path.dirname(os.path.dirname(morvik.__file__))


def stub_tree():
    with open(STUBS, encoding="utf-8") as f:
        return ast.parse(f.read())


def stub_parameters(node):
    """(name, default source or None) of a stub function's parameters, self left out."""
    args = node.args.args
    defaults = [None] * (len(args) - len(node.args.defaults)) + node.args.defaults
    named = [(a.arg, None if d is None else ast.literal_eval(d))
             for a, d in zip(args, defaults) if a.arg != "self"]
    rest = [(a.arg, None) for a in (node.args.vararg, node.args.kwarg) if a is not None]
    return named + rest


def runtime_parameters(function):
    return [(p.name, None if p.default is inspect.Parameter.empty else p.default)
            for p in inspect.signature(function).parameters.values()]


def stub_functions(tree):
    return {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}


def test_stubs_name_every_public_name_and_no_other():
    tree = stub_tree()
    names = set(stub_functions(tree))
    names |= {n.name for n in tree.body if isinstance(n, ast.ClassDef)}
    names |= {n.target.id for n in tree.body if isinstance(n, ast.AnnAssign)}
    public = {n for n in dir(morvik) if not n.startswith("_")} | {"__version__"}
    aliases = {n.targets[0].id for n in tree.body if isinstance(n, ast.Assign)}
    assert names == public, f"stubs only: {names - public}; module only: {public - names}"
    assert not aliases & public


@pytest.mark.parametrize("name", sorted(n for n in dir(morvik) if inspect.isbuiltin(getattr(morvik, n))))
def test_function_parameters_match(name):
    functions = stub_functions(stub_tree())
    assert name in functions
    assert stub_parameters(functions[name]) == runtime_parameters(getattr(morvik, name))


def test_frames_class_methods_match():
    tree = stub_tree()
    (cls,) = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Frames"]
    methods = {n.name for n in cls.body if isinstance(n, ast.FunctionDef)}
    runtime = {n for n in vars(morvik.Frames) if not n.startswith("_") or n in
               {"__iter__", "__next__", "__enter__", "__exit__"}}
    assert methods == runtime


def test_stub_defaults_work_at_run_time():
    # Calling with every stub default spelled out behaves as leaving them out.
    import numpy as np
    image = np.arange(60, dtype=np.uint8).reshape(4, 5, 3)
    defaults = dict(p for p in stub_parameters(stub_functions(stub_tree())["run_pass"]) if p[1] is not None)
    spelled = morvik.run_pass(image, **defaults)
    for a, b in zip(spelled, morvik.run_pass(image), strict=True):
        np.testing.assert_array_equal(a, b)


# Calls an editor's type checker sees through the stubs: None where it accepts the call, else
# what it says.
CHECKED_CALLS = [
    ("documented-calls", "morvik.convert_color_model(image, 'Relative RGB Levels', channels=1, order='RGB')\n"
                         "source, color, edge = morvik.run_pass(image, model=313, color_format='BW 8U')\n"
                         "names = ['Min. of RGB Level']\n"
                         "morvik.convert_color_model(image, names[0])\n"
                         "morvik.explain('run_pass', image, 1, 2, percent=9)['text']\n"
                         "frame: np.ndarray = next(morvik.frames('pattern', 64, 48, count=1))", None),
    ("image-as-list", "morvik.convert_color_model([[1, 2, 3]], 313)",
     'Argument 1 to "convert_color_model" has incompatible type'),
    ("channels-as-text", "morvik.detect_edges_difference(image, 4, channels='1')",
     'Argument "channels" to "detect_edges_difference" has incompatible type'),
    ("unknown-keyword", "morvik.detect_edges_sobel(image, 1, 0, size=3)",
     'Unexpected keyword argument "size" for "detect_edges_sobel"'),
    ("pass-gives-three-images", "source, color = morvik.run_pass(image)", "Too many values to unpack"),
]


@pytest.fixture(scope="module")
def checked_calls(tmp_path_factory):
    """mypy's messages by row name, for one file holding every row's calls in a function of its own."""
    folder = tmp_path_factory.mktemp("stubs")
    lines, owner = ["import numpy as np", "import morvik", ""], {}
    for name, code, _ in CHECKED_CALLS:
        lines.append(f"def {name.replace('-', '_')}(image: 'np.ndarray[Any, np.dtype[np.uint8]]') -> None:")
        for line in code.splitlines():
            owner[len(lines) + 1] = name
            lines.append("    " + line)
    lines.insert(0, "from typing import Any")
    owner = {n + 1: name for n, name in owner.items()}
    script = folder / "calls.py"
    script.write_text("\n".join(lines) + "\n")
    done = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", os.devnull,
                           "--no-error-summary", str(script)],
                          env=dict(os.environ, MYPYPATH=PACKAGE_PARENT),
                          capture_output=True, text=True, timeout=300)
    messages = {}
    for line in done.stdout.splitlines():
        parts = line.split(":", 3)
        if len(parts) == 4 and parts[2].strip() == "error":
            messages.setdefault(owner.get(int(parts[1]), "elsewhere"), []).append(parts[3].strip())
    return messages


@pytest.mark.parametrize("expected", [c[2] for c in CHECKED_CALLS], ids=[c[0] for c in CHECKED_CALLS])
def test_type_checker_reads_the_calls(checked_calls, request, expected):
    name = request.node.callspec.id
    assert "elsewhere" not in checked_calls, checked_calls["elsewhere"]
    if expected is None:
        assert name not in checked_calls, checked_calls[name]
    else:
        assert any(expected in m for m in checked_calls.get(name, [])), checked_calls.get(name)


def test_stubs_agree_with_the_module_for_stubtest(tmp_path):
    # A pybind11 class without a constructor has a generic __init__ at run time; the stubs give
    # Frames none, as frames() makes them. Pass's metaclass is pybind11's, which a stub cannot
    # name; its constructor and run are still checked.
    allowlist = tmp_path / "allowlist.txt"
    allowlist.write_text("morvik.Frames.__init__\nmorvik.Pass\n")
    # Run in the test's own folder: mypy keeps its cache in the folder it runs in.
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "morvik", "--allowlist", str(allowlist)],
                          env=dict(os.environ, MYPYPATH=PACKAGE_PARENT),
                          cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
