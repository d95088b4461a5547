#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

// What the library's own call costs, timed inside the module, for the benchmark's comparison of
// a Python call with the same work in C++ under the same load.
namespace morvik::python {

namespace py = pybind11;

// Seconds that `count` calls of the fast `operation` ("convert", "difference", "sobel") take on
// images over the arrays' samples, without Python in between; `arguments` are the operation's
// integers (code; percent; x order, y order, aperture).
double LibrarySeconds(const std::string& operation, const py::object& image, const py::object& out,
                      const std::vector<int>& arguments, int count);

}  // namespace morvik::python
