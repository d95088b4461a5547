#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>

#include "pixel/image.h"
#include "python/arrays.h"
#include "pass/pass.h"
#include "pass/pass_setup.h"
#include "pass/settings.h"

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
// The library's entry points: its fast paths and threads.
const Kernels& FastKernels();
// The plain scalar reference the fast paths are tested against.
const Kernels& ReferenceKernels();

// A model code from its code or the name shown in the panel's list; ValueError naming `model`.
int ModelArgument(const char* function, const py::handle& model);

// A difference tolerance from 0 to 100 (the panel's range); ValueError naming `percent`.
int PercentArgument(const char* function, const py::handle& value);

// Why the Sobel detector refuses these orders and aperture, or "" when it takes them.
std::string SobelRefusal(int xOrder, int yOrder, int aperture);

// `channels` when given (one of `allowed`; ValueError otherwise), else `fallback`.
int ChannelsArgument(const char* function, const py::handle& channels, int fallback,
                     std::initializer_list<int> allowed);

// The color-model conversion with `out=`, returning the output array.
py::object ConvertColorModel(const Kernels& kernels, const py::object& image,
                             const py::object& model, const py::object& channels,
                             const py::object& order, const py::object& out);

// The neighbour-difference detector with `out=`, returning the output array.
py::object DetectEdgesDifference(const Kernels& kernels, const py::object& image,
                                 const py::object& percent, const py::object& channels,
                                 const py::object& out);

// The Sobel detector with `out=`, returning the output array.
py::object DetectEdgesSobel(const Kernels& kernels, const py::object& image,
                            const py::object& xOrder, const py::object& yOrder,
                            const py::object& aperture, const py::object& out);

// The checked arguments of one pass: the frame as an image, and the pass its settings give.
struct PassArguments {
  Input input;
  PassSetup setup;
};

// Checks run_pass's arguments (`f` names the function in errors). A frame in `order` "RGB" is
// taken with its first three samples reversed, as the pass reads blue first.
PassArguments PassArgumentsOf(const char* f, const py::object& frame, const py::object& model,
                              const py::object& colorFormat, const py::object& percent,
                              const py::object& sobel, const py::object& crosshair,
                              const std::string& order = "BGR");

// One pass at the frame's own size, without the GIL; the working images it made.
WorkingImages RunCheckedPass(const PassArguments& pass);

// (source, color, edge) of one pass on the frame at its own size; with `order` "RGB" the frame
// and the three-channel results are red first.
py::tuple RunPass(const py::object& frame, const py::object& model,
                  const py::object& colorFormat, const py::object& percent,
                  const py::object& sobel, const py::object& crosshair, const py::object& order);

// A pass with fixed settings that keeps its working images from run to run: a frame of the
// same shape as the last one is passed into the same images, with nothing filled first.
class KeptPass {
 public:
  // Checks the settings as run_pass does (on a small frame of its own).
  KeptPass(py::object model, py::object colorFormat, py::object percent, py::object sobel,
           py::object crosshair);
  // (source, color, edge) of one pass on `frame`: read-only arrays over the kept images, which
  // the next run with a frame of the same shape overwrites.
  py::tuple Run(const py::object& frame);

 private:
  py::object model_, colorFormat_, percent_, sobel_, crosshair_;
  WorkingImages images_;
};

}  // namespace morvik::python
