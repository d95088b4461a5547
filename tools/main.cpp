// morvik-process: the demonstrator's frame pass on the command line.
#include <atomic>
#include <csignal>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "pixel/detached.h"
#include "source/library_messages.h"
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
  // The libraries' own warnings would bury the one line that explains a failure.
  if (!parsed.options.verbose) morvik::QuietLibraryMessages();
  // The pixel operations spread their work over threads of their own; OpenCV's pool would
  // compete with them for the same cores.
  cv::setNumThreads(1);
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  // A reader that goes (a closed pipe or FIFO) makes a write fail with EPIPE instead of
  // ending the program: what the run writes into its folders is finished all the same.
  std::signal(SIGPIPE, SIG_IGN);
  RunResult result;
  try {
    result = RunProcess(parsed.options, std::cout, &stopRequested,
                        parsed.options.verbose ? &std::cerr : nullptr);
  } catch (const std::bad_alloc&) {
    // The run says itself where its large images found no memory; this is what is left.
    result = {kExitFailure, "out of memory"};
  } catch (const cv::Exception& e) {
    if (e.code != cv::Error::StsNoMem) throw;
    result = {kExitFailure, "out of memory"};
  }
  // A report that did not reach standard output (a full device) is a failed write.
  errno = 0;
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  const int reportError = errno;
  const bool reported = flushed && !std::ferror(stdout) && std::cout.good();
  int status = result.status;
  if (status != kExitOk) {
    PrintError(result.error, status);
  } else if (!reported && reportError != EPIPE) {
    // A reader that has gone wanted no more of the report; it is no failure of the run.
    std::string cause = reportError != 0 ? std::strerror(reportError) : "write failed";
    cause[0] = char(std::tolower(static_cast<unsigned char>(cause[0])));
    status = PrintError("cannot write the report: " + cause, kExitOutputFailed);
  }
  // A reader still stuck in a read that never returns must not hold the program up.
  return morvik::FinishProcess(status);
}
