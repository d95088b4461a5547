#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "source/source.h"

namespace morvik::python {

namespace py = pybind11;

// Working-size BGR frames of a source, normalized as the pass normalizes them, in the order the
// source gives them. Closing releases the source; a closed or ended reader gives no more frames.
class FrameReader {
 public:
  // Opens the source a text names; ValueError naming `source` when it does not open.
  FrameReader(const py::object& source, const py::object& width, const py::object& height,
              const py::object& count, const py::object& timeout);

  // The next frame as an H×W×3 uint8 array; StopIteration at the end.
  py::object Next();
  // Releases the source; ValueError while another thread waits in Next.
  void Close();
  // True once the source is released (closed, ended or failed).
  bool closed() const { return !source_; }
  // The source text the reader was opened with.
  const std::string& text() const { return text_; }

 private:
  void Release();

  std::unique_ptr<FrameSource> source_;
  std::string text_;
  int width_ = 0, height_ = 0;
  std::optional<int64_t> remaining_;
  std::chrono::duration<double> timeout_{10.0};
  bool busy_ = false;  // a Next that waits without the GIL
};

}  // namespace morvik::python
