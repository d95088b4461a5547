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

// The largest working width or height a replay makes images of.
inline constexpr int kReplayMaxSide = 65535;

// Why a record read well cannot be replayed, naming the member at fault ("the record's
// \"modelCode\" 999 is no color model of this program"); empty when it can be. Checks the
// kind, the frame file's name, the sizes and channels of the images, the color format, the model
// and the detectors' parameters.
std::string ReplayableRecordError(const CaptureRecord& record);

// Runs a capture's pass again: reads the record, loads the frame file named in it from the
// record's folder, makes the working images the record describes and runs the pass with its
// settings. Only then writes the three images into `outputFolder` (made when missing and its
// parent exists; nothing written when it is empty) as SOURCE<k>.png, COLOR<k>.png and
// EDGE<k>.png under the first number k from 1 that no capture's file there has, replacing no
// file, and compares each image with the record's digest; where the capture left a lossless
// copy, the first differing pixel is named.
// A lossless copy the record lists that is missing, cut short or changed (its bytes are not
// the record's digest) makes the replay differ, naming the file and, where it can be read, the
// first pixel where it differs from the replay.
ReplayResult ReplayCapture(const std::filesystem::path& recordPath,
                           const std::filesystem::path& outputFolder);

}  // namespace morvik
