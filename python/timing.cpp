/*
 * Times a run of identical kernel calls inside the module and returns the total in seconds, not
 * the mean per call. Both arrays are checked and wrapped as images first; then the branch for the
 * operation reads its integers, gives up the GIL and runs its loop between two clock readings.
 * Preparation and the closing Finish stay outside the measured span.
 */
#include "python/timing.h"


#include <chrono>
#include <string>

#include "python/arrays.h"
#include "python/operations.h"

namespace morvik::python {

double LibrarySeconds(const std::string& operation, const py::object& image, const py::object& out,
                      const std::vector<int>& arguments, int count) {
  constexpr const char* f = "library_seconds";
  const py::array in = ImageArgument(f, "image", image, true, {3, 4});
  const py::array to = ImageArgument(f, "out", out, true, {3, 4});
  if (!Walkable(in) || !Walkable(to)) RaiseValue(f, "image and out must be walkable as they are");
  const Input input = PrepareInput(in);
  Output output = Output::Into(to, in);
  const Kernels& kernels = FastKernels();
  // Bounds-checks the caller's list; surplus entries are ignored. The branches call it before they
  // release the GIL, because a short list raises an error.
  const auto argument = [&](size_t i) {
    if (i >= arguments.size()) RaiseValue(f, "too few arguments for " + operation);
    return arguments[i];
  };
  std::chrono::steady_clock::duration elapsed{};
  const Image* from = &input.image;
  Image* into = &output.image();
  if (operation == "convert") {
    const int code = argument(0);
    // The GIL goes before the clock starts and comes back when the branch ends, after elapsed is
    // set, so waiting for it is not counted.
    py::gil_scoped_release unlocked;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) kernels.convert(from, into, code);
    elapsed = std::chrono::steady_clock::now() - start;
  } else if (operation == "difference") {
    const int percent = argument(0);
    py::gil_scoped_release unlocked;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) kernels.difference(from, into, percent);
    elapsed = std::chrono::steady_clock::now() - start;
  } else if (operation == "sobel") {
    const int x = argument(0), y = argument(1), aperture = argument(2);
    py::gil_scoped_release unlocked;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) kernels.sobel(from, into, x, y, aperture);
    elapsed = std::chrono::steady_clock::now() - start;
  } else {
    RaiseValue(f, "operation must be 'convert', 'difference' or 'sobel', got '" + operation + "'");
  }
  output.Finish();
  return std::chrono::duration<double>(elapsed).count();
}

}  // namespace morvik::python
