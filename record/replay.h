#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "record/capture_record.h"

namespace morvik {

// How a replay ended.
enum class ReplayVerdict {
  Same,           // every image's samples have the record's digest
  Differs,        // an image differs from the capture
  CannotReplay,   // the record or its frame cannot be used
  OutputFailed,   // a replayed image could not be written
};

// The outcome of a replay, with the one line that says it.
struct ReplayResult {
  ReplayVerdict verdict = ReplayVerdict::CannotReplay;
  std::string message;
  std::vector<std::string> written;  // the files written, by name
};

// Where two images of one size and type first differ: the row-major first pixel and channel.
struct SampleDifference {
  int x = 0, y = 0, channel = 0;
  int expected = 0, actual = 0;
};

// The first sample in which `actual` differs from `expected`; nothing when they are equal. Images
// of different size or type differ at (0, 0).
std::optional<SampleDifference> FirstDifference(const cv::Mat& expected, const cv::Mat& actual);

// Runs a capture's pass again: reads the record, loads the frame file named in it from the
// record's folder, makes the working images the record describes and runs the pass with its
// settings. Writes SOURCE1.png, COLOR1.png and EDGE1.png into `outputFolder` (nothing written
// when it is empty) and compares each image with the record's digest; where the capture left a
// lossless copy, the first differing pixel is named.
ReplayResult ReplayCapture(const std::filesystem::path& recordPath,
                           const std::filesystem::path& outputFolder);

}  // namespace morvik
