"""The type stubs describe the module: the same public names and the same parameters."""

import ast
import inspect
import os

import pytest

import morvik

STUBS = os.path.join(os.path.dirname(morvik.__file__), "morvik.pyi")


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
