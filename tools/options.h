#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace morvik::tool {

// Exit statuses of morvik-process.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,        // processing failed for another reason
  kExitUsage = 2,          // a bad option or argument
  kExitSourceFailed = 3,   // the source could not be opened or read
  kExitOutputFailed = 4,   // the output folder is missing or a file could not be written
};

// The options of morvik-process.
struct ProcessOptions {
  std::string source;
  int model = 343;
  std::string format;
  int percent = 4;
  int sobelX = 1;
  int sobelY = 0;
  std::optional<cv::Size> size;  // absent: the frame's own size
  bool crosshair = true;
  std::optional<std::string> outputDir;
  std::string ext = "png";
  bool help = false;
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

}  // namespace morvik::tool
