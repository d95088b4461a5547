#pragma once

#include <pybind11/pybind11.h>

// Explanations of one pixel of an operation as Python dictionaries, taken from the library's
// own explanations, which use the per-pixel definitions the operations run.
namespace morvik::python {

namespace py = pybind11;

// What convert_color_model(image, model, channels, order) computes at pixel (x, y).
py::dict ExplainColorModel(const py::object& image, const py::object& x, const py::object& y,
                           const py::object& model, const py::object& channels,
                           const py::object& order);

// What detect_edges_difference(image, percent, channels) computes at pixel (x, y).
py::dict ExplainDifference(const py::object& image, const py::object& x, const py::object& y,
                           const py::object& percent, const py::object& channels);

// What detect_edges_sobel(image, x_order, y_order, aperture) computes at pixel (x, y).
py::dict ExplainSobel(const py::object& image, const py::object& x, const py::object& y,
                      const py::object& xOrder, const py::object& yOrder,
                      const py::object& aperture);

// What run_pass(frame, model, color_format, percent, sobel, crosshair) computes at pixel (x, y):
// the pixel's bytes in the three images before the crosshair, what the views show, and the
// color model's and edge detector's explanations.
py::dict ExplainPass(const py::object& frame, const py::object& x, const py::object& y,
                     const py::object& model, const py::object& colorFormat,
                     const py::object& percent, const py::object& sobel,
                     const py::object& crosshair);

}  // namespace morvik::python
