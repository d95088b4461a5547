#include "python/frames.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <opencv2/core/utils/logger.hpp>

#include "pixel/image.h"
#include "python/arrays.h"
#include "pass/pass.h"

namespace morvik::python {

namespace {

constexpr const char* kFunction = "frames";
constexpr int kLargestSide = 16384;

int SideArgument(const char* name, const py::handle& value) {
  const int side = IntArgument(kFunction, name, value);
  if (side < 1 || side > kLargestSide) {
    RaiseValue(kFunction, std::string(name) + " must be from 1 to " +
                              std::to_string(kLargestSide) + ", got " + std::to_string(side));
  }
  return side;
}

// Keeps the image library's warnings quiet while a source opens: a source that does not open is
// one ValueError that says why, and a notebook shows no warnings of the library beside it. The
// level is the process's own, so it is put back at once for the caller's other uses (cv2).
class QuietOpening {
 public:
  QuietOpening()
      : previous_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR)) {}
  ~QuietOpening() { cv::utils::logging::setLogLevel(previous_); }
  QuietOpening(const QuietOpening&) = delete;
  QuietOpening& operator=(const QuietOpening&) = delete;

 private:
  cv::utils::logging::LogLevel previous_;
};

}  // namespace

FrameReader::FrameReader(const py::object& source, const py::object& width,
                         const py::object& height, const py::object& count,
                         const py::object& timeout) {
  text_ = TextArgument(kFunction, "source", source);
  width_ = SideArgument("width", width);
  height_ = SideArgument("height", height);
  if (!count.is_none()) {
    const int n = IntArgument(kFunction, "count", count);
    if (n < 0) RaiseValue(kFunction, "count must be None or 0 or more, got " + std::to_string(n));
    remaining_ = n;
  }
  if (PyBool_Check(timeout.ptr()) ||
      !(PyFloat_Check(timeout.ptr()) || PyIndex_Check(timeout.ptr()))) {
    RaiseType(kFunction, "timeout must be a number of seconds");
  }
  const double seconds = timeout.cast<double>();
  if (!(seconds > 0) || !std::isfinite(seconds)) {
    RaiseValue(kFunction, "timeout must be more than 0 seconds, got " + std::string(py::str(timeout)));
  }
  timeout_ = std::chrono::duration<double>(seconds);

  std::string error;
  {
    py::gil_scoped_release unlocked;
    const QuietOpening quiet;
    const auto openTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_);
    // As the headless command reads: a file as fast as it can be read, a picture as one frame.
    source_ = OpenSource(text_, error, std::max(openTimeout, std::chrono::milliseconds(1)),
                         SourcePacing::AsRead);
    if (source_) {
      // The source is asked for the working size, as the panel asks a camera for its size.
      source_->Set(SourceProperty::FrameWidth, width_);
      source_->Set(SourceProperty::FrameHeight, height_);
    }
  }
  if (!source_) RaiseValue(kFunction, "source '" + text_ + "' cannot be read: " + error);
}

namespace {

// Marks a reader busy while a call waits for it without the GIL, as a generator does.
class BusyGuard {
 public:
  explicit BusyGuard(bool& busy) : busy_(busy) {
    if (busy_) throw py::value_error("frames(): the reader is already being read by another thread");
    busy_ = true;
  }
  ~BusyGuard() { busy_ = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  bool& busy_;
};

}  // namespace

py::object FrameReader::Next() {
  BusyGuard guard(busy_);
  if (!source_ || (remaining_ && *remaining_ == 0)) {
    Release();
    throw py::stop_iteration();
  }
  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout_);
  for (;;) {
    FrameStatus status;
    {
      py::gil_scoped_release unlocked;
      status = source_->Take(std::chrono::milliseconds(50));
    }
    if (status == FrameStatus::Ready) break;
    if (status == FrameStatus::Ended) {
      const std::string reason = source_->endReason();
      Release();
      if (!reason.empty()) RaiseValue(kFunction, "source '" + text_ + "': " + reason);
      throw py::stop_iteration();
    }
    // Ctrl-C reaches a script that waits for a slow source.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (Clock::now() >= giveUp) {
      const std::string text = text_;
      Release();
      PyErr_SetString(PyExc_TimeoutError, ("frames(): no frame from source '" + text + "' for " +
                                           SecondsText(timeout_))
                                              .c_str());
      throw py::error_already_set();
    }
  }
  py::array frame(py::dtype::of<uint8_t>(), std::vector<py::ssize_t>{height_, width_, 3});
  Image target;
  target.mat = cv::Mat(height_, width_, CV_8UC3, frame.mutable_data());
  SetDefaultHeaderTexts(target);
  const Image* taken = source_->frame();
  int result = -1;
  {
    py::gil_scoped_release unlocked;
    if (taken != nullptr) result = NormalizeFrame(*taken, target);
  }
  if (result != 0) {
    const std::string text = text_;
    Release();
    RaiseValue(kFunction, "source '" + text + "' gives frames that are not 8-bit; only 8-bit frames are read");
  }
  if (remaining_) --*remaining_;
  return frame;
}

void FrameReader::Close() {
  if (busy_) throw py::value_error("frames(): the reader is being read by another thread");
  Release();
}

void FrameReader::Release() {
  if (!source_) return;
  // The source's reader thread is joined without the GIL: it never needs it.
  std::unique_ptr<FrameSource> source = std::move(source_);
  py::gil_scoped_release unlocked;
  source.reset();
}

}  // namespace morvik::python
