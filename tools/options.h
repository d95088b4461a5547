#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

namespace morvik::tool {

// Exit statuses of morvik-process.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,       // processing failed for another reason
  kExitUsage = 2,         // a bad option or argument
  kExitSourceFailed = 3,  // the source could not be opened or read
  kExitOutputFailed = 4,  // the output folder is missing or not writable, or a write failed
  kExitDetectorRefused = 5,  // the edge detector refused its arguments
  kExitReplayDiffers = 6,  // a replay's images differ from the capture's
  kExitCannotReplay = 7,   // the record cannot be replayed (newer format, frame missing)
};

// The options of morvik-process.
struct ProcessOptions {
  std::string source = "0";  // camera 0 unless a source is named
  int model = 343;
  std::string format;
  int percent = 4;
  int sobelX = 1;
  int sobelY = 0;
  std::optional<cv::Size> size;  // absent: the frame's own size
  bool crosshair = true;
  std::optional<std::string> outputDir;
  std::string ext = "png";
  std::optional<int64_t> frames;       // absent: all a file holds; a camera runs until stopped
  std::optional<cv::Size> cameraSize;  // asked of the source before the first frame
  std::optional<double> cameraRate;    // asked of the source before the first frame
  cv::Size display{286, 214};          // size of the three timed display copies
  double timeoutSeconds = 10;          // longest wait for one frame before giving up
  std::optional<std::string> replay;     // a capture record to run again instead of a source
  std::optional<std::string> recordDir;  // record the three images into AVI videos there
  bool listControls = false;          // list the camera's own controls instead of running
  std::vector<std::string> controls;  // NAME=VALUE, set on the camera before the first frame
  bool verbose = false;  // say when the source opens and why the run ended; library warnings
  bool help = false;
  bool version = false;
};

// The outcome of parsing: options, or a one-line message with the exit status it calls for.
struct ParseResult {
  ProcessOptions options;
  std::string error;
  int status = kExitOk;
  bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name.
ParseResult ParseProcessOptions(const std::vector<std::string>& args);

// The --help text.
std::string ProcessUsage();

// The --version text: the program's name and the project's version.
std::string ProcessVersion();

}  // namespace morvik::tool
