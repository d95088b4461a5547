#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "pixel/image.h"

// numpy arrays as the pixel operations' images: argument checks with Python errors, images over
// an array's own samples where the operations can walk them, copies where they cannot.
namespace morvik::python {

namespace py = pybind11;

// Raises TypeError or ValueError with "function(): message".
[[noreturn]] void RaiseType(const char* function, const std::string& message);
[[noreturn]] void RaiseValue(const char* function, const std::string& message);

// An integer argument (int or numpy integer, not bool); TypeError naming `name` otherwise.
int IntArgument(const char* function, const char* name, const py::handle& value);

// A text argument; TypeError naming `name` otherwise.
std::string TextArgument(const char* function, const char* name, const py::handle& value);

// The shape of an image array: rows, columns and channels (1 for an H×W array).
struct ImageShape {
  int rows = 0, cols = 0, channels = 1;
  bool gray = true;  // H×W rather than H×W×C
};

// Checks that `value` is a uint8 numpy array of shape H×W (when allowGray) or H×W×C with C in
// `channels`, not empty. Raises TypeError for a wrong type or dtype, ValueError for a wrong
// shape, naming `name` and what was expected.
py::array ImageArgument(const char* function, const char* name, const py::handle& value,
                        bool allowGray, std::initializer_list<int> channels);

// The shape of an array ImageArgument has checked.
ImageShape ShapeOf(const py::array& array);

// The shape text of an image, "(H, W)" or "(H, W, C)".
std::string ShapeText(const ImageShape& shape);

// True when the operations can walk the samples in place: rows in order at a positive stride
// that does not overlap the next row, pixels and channels packed.
bool Walkable(const py::array& array);

// True when the byte ranges of the two arrays' samples overlap.
bool MayOverlap(const py::array& a, const py::array& b);

// An input image: the caller's array when walkable, else a C-ordered copy, and an image over
// its samples with the given channel-sequence text (empty: the default for its channels).
struct Input {
  py::array array;
  Image image;
};
// The input of an operation over `array`, copied first when the operations cannot walk it.
Input PrepareInput(const py::array& array, const std::string& channelSeq = "");

// Where an operation writes: a new array, or the caller's `out` walked in place, or a working
// copy of `out` (when it cannot be walked or overlaps the input) written back by Finish.
class Output {
 public:
  // A new C-ordered array of `shape`, every sample set to `fill` when fill >= 0.
  static Output Fresh(const ImageShape& shape, int fill);
  // The caller's array, already checked for shape and dtype; `input` is the operation's input.
  static Output Into(const py::array& out, const py::array& input);

  Image& image() { return image_; }
  // Copies a working copy back into the caller's array (with the GIL held); returns the result.
  py::array Finish();

 private:
  py::array target_;  // what the caller gets
  py::array work_;    // what the operation writes (target_ itself, or a copy)
  Image image_;
};

// Checks an `out` argument against the shape the operation writes: a writable uint8 numpy array
// of exactly that shape.
py::array OutArgument(const char* function, const py::handle& value, const ImageShape& expected);


}  // namespace morvik::python
