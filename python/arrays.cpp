/*
 * Checks Python arguments and gives the pixel operations cv::Mat headers over numpy memory,
 * copying samples only where layout or overlap forces it. An argument passes IntArgument,
 * TextArgument, ImageArgument or OutArgument first; the later functions rely on those checks and
 * do not repeat them. PrepareInput then makes the readable image, and Output::Fresh or
 * Output::Into the one to write. The operation runs on Output's image, and Finish must follow it,
 * since a working copy reaches the caller's array only there. The images do not own their samples,
 * so the Input or Output holding the array must outlive their use.
 */
#include "python/arrays.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace morvik::python {

// The exception becomes a Python TypeError in pybind11, with text such as "explain(): x must be an
// int, got float".
void RaiseType(const char* function, const std::string& message) {
  throw py::type_error(std::string(function) + "(): " + message);
}

void RaiseValue(const char* function, const std::string& message) {
  throw py::value_error(std::string(function) + "(): " + message);
}

namespace {

std::string TypeName(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

}  // namespace

int IntArgument(const char* function, const char* name, const py::handle& value) {
  // bool is a subclass of int in Python and would pass the index check, so it is refused first. A
  // float has no __index__ and is refused too, rather than truncated.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    RaiseType(function, std::string(name) + " must be an int, got " + TypeName(value));
  }
  // PyNumber_Index returns a new reference, hence the steal. It is null when the object's own
  // __index__ raised, and that Python error is passed on unchanged.
  const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  // Two ranges are checked: 2**70 does not fit a long long and sets overflow without raising,
  // while 2**40 fits it but fails the int limits.
  const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow != 0 || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    RaiseValue(function, std::string(name) + " is out of range: " + std::string(py::str(value)));
  }
  return int(v);
}

std::string TextArgument(const char* function, const char* name, const py::handle& value) {
  if (!py::isinstance<py::str>(value)) {
    RaiseType(function, std::string(name) + " must be a str, got " + TypeName(value));
  }
  return value.cast<std::string>();
}

ImageShape ShapeOf(const py::array& array) {
  ImageShape shape;
  shape.rows = int(array.shape(0));
  shape.cols = int(array.shape(1));
  shape.gray = array.ndim() == 2;
  // The third extent exists only for three dimensions, so it is not read for an H×W array.
  shape.channels = shape.gray ? 1 : int(array.shape(2));
  return shape;
}

std::string ShapeText(const ImageShape& shape) {
  std::string text = "(" + std::to_string(shape.rows) + ", " + std::to_string(shape.cols);
  if (!shape.gray) text += ", " + std::to_string(shape.channels);
  return text + ")";
}

namespace {

std::string ArrayShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(array.shape(i));
  }
  // A single extent is written as Python writes a one-element tuple, "(5,)".
  if (array.ndim() == 1) text += ",";
  return text + ")";
}

// "H×W, H×W×3 or H×W×4" for the shapes an argument takes.
std::string ShapesText(bool allowGray, std::initializer_list<int> channels) {
  std::string text;
  size_t i = 0;
  const size_t count = channels.size() + (allowGray ? 1 : 0);
  const auto add = [&](const std::string& shape) {
    // The word before the last shape is "or": H×W with {3} has count 2, so the second add sees i +
    // 1 == 2 and gives "H×W or H×W×3".
    if (i > 0) text += i + 1 == count ? " or " : ", ";
    text += shape;
    ++i;
  };
  if (allowGray) add("H×W");
  for (int c : channels) add("H×W×" + std::to_string(c));
  return text;
}

}  // namespace

// An empty `channels` list accepts H×W arrays alone. The checks run from type to dtype to shape,
// so each message can rely on what the earlier ones established.
py::array ImageArgument(const char* function, const char* name, const py::handle& value,
                        bool allowGray, std::initializer_list<int> channels) {
  if (!py::isinstance<py::array>(value)) {
    RaiseType(function, std::string(name) + " must be a numpy.ndarray of uint8, got " +
                            TypeName(value) + " (numpy.asarray converts it)");
  }
  py::array array = py::reinterpret_borrow<py::array>(value);
  const py::dtype dtype = array.dtype();
  // Kind 'u' with one byte is uint8 alone; bool has kind 'b' and int8 kind 'i'.
  if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
    RaiseType(function, std::string(name) + " must have dtype uint8, got " +
                            std::string(py::str(dtype.attr("name"))));
  }
  const bool shapeOk =
      (array.ndim() == 2 && allowGray) ||
      (array.ndim() == 3 && std::find(channels.begin(), channels.end(), int(array.shape(2))) !=
                                channels.end());
  if (!shapeOk) {
    std::string got = "got shape " + ArrayShapeText(array);
    if (array.ndim() == 3) got += " with " + std::to_string(array.shape(2)) + " channels";
    RaiseValue(function, std::string(name) + " must be " + ShapesText(allowGray, channels) + ", " +
                             got);
  }
  // ByteRange subtracts one from each extent, so a zero extent would give it a span of the wrong
  // sign.
  if (array.shape(0) == 0 || array.shape(1) == 0) {
    RaiseValue(function, std::string(name) + " must not be empty, got shape " +
                             ArrayShapeText(array));
  }
  // The limit is 268435455, which keeps a row's sample count within int: four channels give at
  // most 1073741820.
  constexpr py::ssize_t kLargest = std::numeric_limits<int>::max() / 8;
  if (array.shape(0) > kLargest || array.shape(1) > kLargest) {
    RaiseValue(function, std::string(name) + " is too large: shape " + ArrayShapeText(array));
  }
  return array;
}

// A stride along an extent of one is never stepped over, so it is ignored for a single column or
// row. Five columns of three channels need a row stride of at least 15; views with reversed rows,
// columns or channels have negative strides and usually fail.
bool Walkable(const py::array& array) {
  const ImageShape shape = ShapeOf(array);
  const py::ssize_t pixel = shape.channels;
  if (!shape.gray && array.strides(2) != 1) return false;
  if (shape.cols > 1 && array.strides(1) != pixel) return false;
  return shape.rows == 1 || array.strides(0) >= py::ssize_t(shape.cols) * pixel;
}

namespace {

// The lowest and one past the highest byte address an array's samples occupy.
std::pair<uintptr_t, uintptr_t> ByteRange(const py::array& array) {
  auto low = reinterpret_cast<uintptr_t>(array.data());
  uintptr_t high = low;
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    // The distance from the first to the last index along an axis. For 4 rows of 10 bytes viewed
    // upside down, data() is at the last row and the row span is -30, so the range runs from data
    // - 30 to data + 10.
    const py::ssize_t span = array.strides(i) * (array.shape(i) - 1);
    if (span < 0) low -= uintptr_t(-span);
    else high += uintptr_t(span);
  }
  return {low, high + uintptr_t(array.itemsize())};
}

// An image over the samples of a walkable array, with default header texts for its channels.
Image ImageOver(const py::array& array) {
  const ImageShape shape = ShapeOf(array);
  Image image;
  // Walkable accepts any stride for a single row, even a negative one, so the packed row length is
  // used instead.
  const size_t step = shape.rows == 1 ? size_t(shape.cols) * size_t(shape.channels)
                                      : size_t(array.strides(0));
  // The header borrows the memory and drops const because cv::Mat takes only a mutable pointer. An
  // image made over an input must therefore only be read.
  image.mat = cv::Mat(shape.rows, shape.cols, CV_8UC(shape.channels),
                      const_cast<void*>(array.data()), step);
  SetDefaultHeaderTexts(image);
  return image;
}

py::array ContiguousCopy(const py::array& array) {
  return array.attr("copy")("C").cast<py::array>();
}

}  // namespace

// Compares half-open ranges, so arrays that merely touch do not overlap. Interleaved views, such
// as the even and odd columns of one array, count as overlapping though they share no byte; that
// costs a copy but never misses a shared sample.
bool MayOverlap(const py::array& a, const py::array& b) {
  const auto [aLow, aHigh] = ByteRange(a);
  const auto [bLow, bHigh] = ByteRange(b);
  return aLow < bHigh && bLow < aHigh;
}

Input PrepareInput(const py::array& array, const std::string& channelSeq) {
  Input input;
  // Holding the array here keeps the samples alive for as long as the image points at them.
  input.array = Walkable(array) ? array : ContiguousCopy(array);
  input.image = ImageOver(input.array);
  if (!channelSeq.empty()) input.image.channelSeq = MakeHeaderText(channelSeq);
  return input;
}

Output Output::Fresh(const ImageShape& shape, int fill) {
  Output output;
  std::vector<py::ssize_t> dims{shape.rows, shape.cols};
  if (!shape.gray) dims.push_back(shape.channels);
  output.target_ = py::array(py::dtype::of<uint8_t>(), dims);
  // A negative fill leaves the samples unset, so the operation has to write every one. One memset
  // suffices because the new array is packed.
  if (fill >= 0) std::memset(output.target_.mutable_data(), fill, size_t(output.target_.nbytes()));
  output.work_ = output.target_;
  output.image_ = ImageOver(output.work_);
  return output;
}

// When `out` is the input array itself, the ranges overlap and `out` stays unchanged until Finish.
Output Output::Into(const py::array& out, const py::array& input) {
  Output output;
  output.target_ = out;
  // A working copy keeps the samples the operation leaves alone and is written back whole. The
  // kernels read neighbouring rows after writing others, so they never write over their input.
  output.work_ = Walkable(out) && !MayOverlap(out, input) ? out : ContiguousCopy(out);
  output.image_ = ImageOver(output.work_);
  return output;
}

py::array Output::Finish() {
  // Assigning through the ellipsis copies values into the existing array along its own strides, so
  // the caller's object is filled, not replaced. Equal pointers mean the operation already wrote
  // there.
  if (work_.ptr() != target_.ptr()) target_[py::ellipsis()] = work_;
  return target_;
}

py::array OutArgument(const char* function, const py::handle& value, const ImageShape& expected) {
  if (!py::isinstance<py::array>(value)) {
    RaiseType(function, "out must be a numpy.ndarray of uint8, got " + TypeName(value));
  }
  py::array out = py::reinterpret_borrow<py::array>(value);
  const py::dtype dtype = out.dtype();
  if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
    RaiseType(function, "out must have dtype uint8, got " + std::string(py::str(dtype.attr("name"))));
  }
  // The dimension count is compared first, which keeps shape(2) from being read on an H×W array.
  // An H×W×1 array does not match a gray shape.
  const bool same = out.ndim() == (expected.gray ? 2 : 3) && out.shape(0) == expected.rows &&
                    out.shape(1) == expected.cols &&
                    (expected.gray || out.shape(2) == expected.channels);
  if (!same) {
    RaiseValue(function, "out must have shape " + ShapeText(expected) + ", got " +
                             ArrayShapeText(out));
  }
  // ImageOver casts const away, so this check is what keeps a read-only array from being written.
  if (!out.writeable()) RaiseValue(function, "out must be writable");
  return out;
}


}  // namespace morvik::python
