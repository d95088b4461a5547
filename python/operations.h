#pragma once

#include <pybind11/pybind11.h>

#include "pixel/image.h"

// The pixel operations and the frame pass over numpy arrays. Each checks its arguments with
// Python errors, releases the GIL while the library runs and returns the output array.
namespace morvik::python {

namespace py = pybind11;

// The library functions an operation calls: the fast entry points or the scalar reference.
struct Kernels {
  int (*convert)(const Image*, Image*, int);
  int (*difference)(const Image*, Image*, int);
  int (*sobel)(const Image*, Image*, int, int, int);
};
const Kernels& FastKernels();
const Kernels& ReferenceKernels();

py::object ConvertColorModel(const Kernels& kernels, const py::object& image,
                             const py::object& model, const py::object& channels,
                             const py::object& order, const py::object& out);

py::object DetectEdgesDifference(const Kernels& kernels, const py::object& image,
                                 const py::object& percent, const py::object& channels,
                                 const py::object& out);

py::object DetectEdgesSobel(const Kernels& kernels, const py::object& image,
                            const py::object& xOrder, const py::object& yOrder,
                            const py::object& aperture, const py::object& out);

// (source, color, edge) of one pass on the frame at its own size.
py::tuple RunPass(const py::object& frame, const py::object& model,
                  const py::object& colorFormat, const py::object& percent,
                  const py::object& sobel, const py::object& crosshair);

}  // namespace morvik::python
