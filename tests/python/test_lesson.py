"""examples/lesson.ipynb runs top to bottom in Debian's python3 kernel, and the numbers its text
states are the ones the program computes."""

import json
import os
import re
import sys

import nbformat
import pytest
from jupyter_client import KernelManager
from nbclient import NotebookClient

import morvik

SOURCE = os.environ.get("MORVIK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
NOTEBOOK = os.path.join(SOURCE, "examples", "lesson.ipynb")

# What the notebook computed, asked of its kernel after the last cell: for each table of the
# text, the numbers by the row's key (empty where a cell that computes them failed).
PROBE = """
import json, sys
print(json.dumps({
    "module": morvik.__file__, "process": PROCESS, "python": sys.executable,
    "worked pixel": {str(code): made["three"] + [made["one"]]
                     for code, made in globals().get("worked", {}).items()},
    "edge counts": {str(percent): [count]
                    for percent, count in globals().get("edge_counts", {}).items()},
    "Sobel border": globals().get("border", {}),
}))
"""


def numbers(text):
    """The whole numbers in a text, "19,674" read as one."""
    return [int(n.replace(",", "")) for n in re.findall(r"\d{1,3}(?:,\d{3})+|\d+", text)]


def cells_of(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def markdown_table(notebook, header):
    """The rows of the text's table whose first header cell is `header`, each a list of cells."""
    for cell in notebook.cells:
        if cell.cell_type != "markdown":
            continue
        lines = cell.source.splitlines()
        for index, line in enumerate(lines):
            if line.startswith("|") and cells_of(line)[0] == header:
                rows = []
                for row in lines[index + 2:]:
                    if not row.startswith("|"):
                        break
                    rows.append(cells_of(row))
                return rows
    raise AssertionError(f"the notebook's text has no table headed {header!r}")


@pytest.fixture(scope="module")
def lesson(tmp_path_factory):
    """The notebook executed as a student runs it, with this build's module and command, and
    what its kernel computed. A cell's error does not stop the run: the cells after it and the
    numbers still get checked."""
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    folder = str(tmp_path_factory.mktemp("lesson"))
    saved = dict(os.environ)
    os.environ["MORVIK_PYTHON_DIR"] = os.path.dirname(os.path.dirname(os.path.abspath(morvik.__file__)))
    os.environ.pop("MPLBACKEND", None)  # the kernel draws inline, as in the notebook
    os.environ["PYDEVD_DISABLE_FILE_VALIDATION"] = "1"
    try:
        # Unix sockets rather than TCP ports, which a busy machine may take between their choice
        # and the kernel's start; the timeouts are a safety net for a loaded machine.
        kernel = KernelManager(kernel_name="python3", transport="ipc",
                               ip=os.path.join(folder, "kernel"))
        client = NotebookClient(notebook, km=kernel, timeout=300, startup_timeout=300,
                                iopub_timeout=60, raise_on_iopub_timeout=True, allow_errors=True,
                                resources={"metadata": {"path": os.path.dirname(NOTEBOOK)}})
        with client.setup_kernel():
            for index, cell in enumerate(notebook.cells):
                client.execute_cell(cell, index)
            notebook.cells.append(nbformat.v4.new_code_cell(PROBE))
            client.execute_cell(notebook.cells[-1], len(notebook.cells) - 1)
            probe = notebook.cells.pop()
    finally:
        os.environ.clear()
        os.environ.update(saved)
    printed = "".join(o.get("text", "") for o in probe.outputs if o.output_type == "stream")
    return notebook, json.loads(printed)


def test_stored_without_outputs():
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    for index, cell in enumerate(notebook.cells):
        if cell.cell_type == "code":
            assert cell.outputs == [] and cell.execution_count is None, f"cell {index} has outputs"


def test_no_cell_fails(lesson):
    notebook, _ = lesson
    failed = [f"cell {index}: {o.ename}: {o.evalue}" for index, cell in enumerate(notebook.cells)
              if cell.cell_type == "code" for o in cell.outputs if o.output_type == "error"]
    assert not failed, "\n".join(failed)


def test_ran_with_this_build(lesson):
    _, computed = lesson
    assert os.path.samefile(computed["module"], morvik.__file__)
    assert os.path.samefile(computed["process"], os.environ["MORVIK_PROCESS"])
    assert os.path.realpath(computed["python"]) == os.path.realpath(sys.executable)


def test_every_figure_drawn(lesson):
    notebook, _ = lesson
    for index, cell in enumerate(notebook.cells):
        if cell.cell_type == "code" and "plt.show()" in cell.source:
            drawn = [o for o in cell.outputs if "image/png" in o.get("data", {})]
            assert drawn, f"cell {index} drew no figure"


# Each table of the text: its first header cell, how a row gives its key and the numbers it
# states, and the keys the text must state.
STATED = [
    pytest.param("model", lambda row: (row[1], numbers(row[2]) + numbers(row[3])),
                 {"313", "323", "343"}, "worked pixel", id="worked pixel (50, 100, 200)"),
    pytest.param('"% Difer."', lambda row: (str(numbers(row[0])[0]), numbers(row[1])),
                 {"4", "5", "0"}, "edge counts", id="edge pixels by percent"),
    pytest.param("sample of the map", lambda row: (row[0], numbers(row[1]) + numbers(row[2])),
                 {"corner (0, 0)", "first column, row 2", "inside, (2, 2)"}, "Sobel border",
                 id="Sobel border against cv2"),
]


@pytest.mark.parametrize("header, read_row, required, fact", STATED)
def test_stated_numbers_are_the_program_s(lesson, header, read_row, required, fact):
    notebook, computed = lesson
    stated = dict(read_row(row) for row in markdown_table(notebook, header))
    assert required <= set(stated), f"the text leaves out {sorted(required - set(stated))}"
    for key, numbers_stated in stated.items():
        assert key in computed[fact], f"the text states {key!r}, which the notebook computes not"
        assert numbers_stated == computed[fact][key], (
            f"{fact}, {key}: the text says {numbers_stated}, the program gives "
            f"{computed[fact][key]}")
