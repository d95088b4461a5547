/*
 * Explains to Python how the bytes of one pixel come about, as a dict of steps, numbers and text.
 * The colour model, difference and Sobel functions check their arguments, wrap the input array,
 * describe the output by an image header and call the morvik function of the same name, whose
 * result AsDict converts. ExplainPass instead runs a whole pass over the frame and probes the
 * resulting images at the pixel. Arguments are checked before the work starts, and the position
 * only once the image's shape is known.
 */
#include "python/explain.h"

#include <cmath>
#include <string>

#include "pixel/explain.h"
#include "python/arrays.h"
#include "python/operations.h"
#include "pass/probe.h"
#include "pass/settings.h"

namespace morvik::python {

namespace {

// The entry points below share this name, so their errors all begin with "explain():".
constexpr const char* kFunction = "explain";

// A pixel position inside an image of `shape`; ValueError naming x or y otherwise.
void CheckPosition(const ImageShape& shape, int x, int y) {
  // Negative positions are refused, not counted from the end as Python indexing does. A width of
  // 640 accepts x from 0 to 639.
  if (x < 0 || x >= shape.cols) {
    RaiseValue(kFunction, "x must be from 0 to " + std::to_string(shape.cols - 1) + ", got " +
                              std::to_string(x));
  }
  if (y < 0 || y >= shape.rows) {
    RaiseValue(kFunction, "y must be from 0 to " + std::to_string(shape.rows - 1) + ", got " +
                              std::to_string(y));
  }
}

// An output image of the input's size with `channels` channels: the explanations read only its
// channel count and header texts.
Image OutputHeader(const ImageShape& shape, int channels) {
  Image output;
  // The samples are allocated but not set, so nothing may read them from this image.
  output.mat = cv::Mat(shape.rows, shape.cols, CV_8UC(channels));
  SetDefaultHeaderTexts(output);
  return output;
}

// Whole numbers as Python ints, others as floats.
py::object Number(double value) {
  // The bound lies just under 2^53 (about 9.007e15), up to which a double holds each whole number
  // exactly, so the cast loses nothing. 3.0 becomes 3 and 2.5 stays a float; NaN and infinities
  // fail the first test and never reach the cast.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15) {
    return py::int_(static_cast<long long>(value));
  }
  return py::float_(value);
}

py::list Bytes(const std::vector<int>& bytes) {
  py::list list;
  for (int byte : bytes) list.append(byte);
  return list;
}

// Does not look at the explanation's status, so a refusal is converted like any other result, with
// its note. Callers that want an error instead go through AsDict.
py::dict ExplanationDict(const Explanation& explanation) {
  py::list steps;
  for (const ExplainedStep& step : explanation.steps) {
    py::dict numbers;
    // The name is the key, so of two equal names in one step only the later number would remain.
    for (const NamedNumber& number : step.numbers) numbers[py::str(number.name)] = Number(number.value);
    py::dict entry;
    entry["subject"] = step.subject;
    entry["numbers"] = numbers;
    entry["rule"] = step.rule;
    // A negative index means the step belongs to no single byte and becomes None. Both branches
    // are made py::object because the conditional needs one common type.
    entry["byte"] = step.byte < 0 ? py::object(py::none()) : py::object(py::int_(step.byte));
    steps.append(entry);
  }
  std::string text;
  // Each line ends in a newline, the last one included.
  for (const std::string& line : ExplanationLines(explanation)) text += line + "\n";
  py::dict result;
  result["operation"] = explanation.operation;
  result["formula"] = explanation.formula;
  result["written"] = explanation.written;
  result["bytes"] = Bytes(explanation.bytes);
  result["steps"] = steps;
  result["note"] = explanation.note;
  result["text"] = text;
  return result;
}

py::dict AsDict(const Explanation& explanation) {
  // A refusal has no formula; the arguments are checked before, so this is a last guard.
  if (explanation.status < 0 || explanation.formula.empty()) RaiseValue(kFunction, explanation.note);
  return ExplanationDict(explanation);
}

}  // namespace

py::dict ExplainColorModel(const py::object& image, const py::object& x, const py::object& y,
                           const py::object& model, const py::object& channels,
                           const py::object& order) {
  const py::array array = ImageArgument(kFunction, "image", image, true, {3, 4});
  // `py` is already the pybind11 namespace alias, hence the trailing underscore in the name of the
  // y position.
  const int px = IntArgument(kFunction, "x", x), py_ = IntArgument(kFunction, "y", y);
  const int code = ModelArgument(kFunction, model);
  const int count = ChannelsArgument(kFunction, channels, 3, {1, 3});
  const std::string sequence = TextArgument(kFunction, "order", order);
  // The comparison is exact, so 'bgr' is refused, and it applies to gray images as well.
  if (sequence != "BGR" && sequence != "RGB") {
    RaiseValue(kFunction, "order must be 'BGR' or 'RGB', got '" + sequence + "'");
  }
  const ImageShape shape = ShapeOf(array);
  CheckPosition(shape, px, py_);
  // `input` owns or shares the array its image points into and has to live until the explanation
  // is made.
  const Input input = PrepareInput(array, sequence);
  const Image output = OutputHeader(shape, count);
  // The morvik:: prefix names the function that works on images, not this wrapper of the same
  // name.
  Explanation explanation = morvik::ExplainColorModel(&input.image, &output, code, px, py_);
  explanation.operation = ColorModelName(code);  // as the panel's list shows it
  return AsDict(explanation);
}

py::dict ExplainDifference(const py::object& image, const py::object& x, const py::object& y,
                           const py::object& percent, const py::object& channels) {
  const py::array array = ImageArgument(kFunction, "image", image, true, {3});
  const int px = IntArgument(kFunction, "x", x), py_ = IntArgument(kFunction, "y", y);
  const int value = PercentArgument(kFunction, percent);
  // The shape is taken before the channel check because that check is handed the input's own
  // channel count.
  const ImageShape shape = ShapeOf(array);
  const int count = ChannelsArgument(kFunction, channels, shape.channels, {1, 3});
  CheckPosition(shape, px, py_);
  const Input input = PrepareInput(array);
  const Image output = OutputHeader(shape, count);
  return AsDict(morvik::ExplainDifference(&input.image, &output, value, px, py_));
}

py::dict ExplainSobel(const py::object& image, const py::object& x, const py::object& y,
                      const py::object& xOrder, const py::object& yOrder,
                      const py::object& aperture) {
  // The empty channel list admits H×W arrays alone.
  const py::array array = ImageArgument(kFunction, "image", image, true, {});
  const int px = IntArgument(kFunction, "x", x), py_ = IntArgument(kFunction, "y", y);
  const int xo = IntArgument(kFunction, "x_order", xOrder);
  const int yo = IntArgument(kFunction, "y_order", yOrder);
  const int size = IntArgument(kFunction, "aperture", aperture);
  // An empty text means the orders and aperture are accepted; otherwise the text itself becomes
  // the ValueError's message. This comes before the input is prepared, so a refused combination
  // costs no copy.
  const std::string why = SobelRefusal(xo, yo, size);
  if (!why.empty()) RaiseValue(kFunction, why);
  const ImageShape shape = ShapeOf(array);
  CheckPosition(shape, px, py_);
  const Input input = PrepareInput(array);
  const Image output = OutputHeader(shape, 1);
  return AsDict(morvik::ExplainSobel(&input.image, &output, xo, yo, size, px, py_));
}

py::dict ExplainPass(const py::object& frame, const py::object& x, const py::object& y,
                     const py::object& model, const py::object& colorFormat,
                     const py::object& percent, const py::object& sobel,
                     const py::object& crosshair) {
  // The frame and the settings are checked together first, since the position can only be tested
  // against the shape of the checked frame.
  const PassArguments pass =
      PassArgumentsOf(kFunction, frame, model, colorFormat, percent, sobel, crosshair);
  const int px = IntArgument(kFunction, "x", x), py_ = IntArgument(kFunction, "y", y);
  CheckPosition(ShapeOf(pass.input.array), px, py_);
  // The pass has to come before the probe, which takes the working images it returns together with
  // the same parameters.
  WorkingImages images = RunCheckedPass(pass);
  const Probe probe = ProbePixel(images, pass.setup.parameters, cv::Point(px, py_));
  std::string text;
  for (const std::string& line : ProbeLines(probe)) text += line + "\n";
  py::dict result;
  result["x"] = px;
  result["y"] = py_;
  result["source_bytes"] = Bytes(probe.sourceBytes);
  result["color_bytes"] = Bytes(probe.colorBytes);
  result["edge_bytes"] = Bytes(probe.edgeBytes);
  result["under_crosshair"] = probe.underCrosshair;
  result["shown_source_bytes"] = Bytes(probe.shownSourceBytes);
  result["shown_color_bytes"] = Bytes(probe.shownColorBytes);
  // ExplanationDict is used here rather than AsDict so that a refusal in one stage does not raise
  // and discard the bytes and the other stage's explanation.
  result["color"] = ExplanationDict(probe.color);
  result["edge"] = ExplanationDict(probe.edge);
  result["text"] = text;
  return result;
}

}  // namespace morvik::python
