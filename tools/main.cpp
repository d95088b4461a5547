// morvik-process: the demonstrator's frame pass on the command line.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <string>
#include <vector>

#include "tools/options.h"
#include "tools/process.h"

namespace {

std::atomic<bool> stopRequested{false};

void RequestStop(int) {
  stopRequested = true;
}

int PrintError(const std::string& message, int status) {
  std::cerr << "morvik-process: " << message << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvik::tool;
  // The library's own warnings would bury the one line that explains a failure.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);  // quiet, unless the caller asks otherwise
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = ParseProcessOptions(args);
  if (!parsed.ok()) return PrintError(parsed.error, parsed.status);
  if (parsed.options.help) {
    std::cout << ProcessUsage();
    return kExitOk;
  }
  if (parsed.options.version) {
    std::cout << ProcessVersion();
    return kExitOk;
  }
  // The pixel operations spread their work over threads of their own; OpenCV's pool would
  // compete with them for the same cores.
  cv::setNumThreads(1);
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  const RunResult result = RunProcess(parsed.options, std::cout, &stopRequested);
  std::cout.flush();
  if (result.status != kExitOk) return PrintError(result.error, result.status);
  return kExitOk;
}
