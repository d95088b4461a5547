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

// Flushes standard output; 0 when everything written reached it, else the errno of the failed
// write (EIO when the library kept none).
int StandardOutputError() {
  errno = 0;
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout) && std::cout.good()) return 0;
  return error != 0 ? error : EIO;
}

// The message for a failed write of standard output, as the C library says it, in lower case.
std::string WriteCause(int error) {
  std::string cause = std::strerror(error);
  cause[0] = char(std::tolower(static_cast<unsigned char>(cause[0])));
  return cause;
}

// Prints `text` (the help or the version) and returns the status: 4 when it could not be written
// (a reader that has gone wanted no more of it).
int PrintText(const std::string& text, const char* what) {
  errno = 0;
  std::cout << text;
  const int during = errno;  // a long text is written out before the flush
  int error = StandardOutputError();
  if (error == EIO && during != 0) error = during;
  if (error == 0 || error == EPIPE) return morvik::tool::kExitOk;
  return PrintError(std::string("cannot write the ") + what + ": " + WriteCause(error),
                    morvik::tool::kExitOutputFailed);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvik::tool;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = ParseProcessOptions(args);
  if (!parsed.ok()) return PrintError(parsed.error, parsed.status);
  if (parsed.options.help) return PrintText(ProcessUsage(), "help");
  if (parsed.options.version) return PrintText(ProcessVersion(), "version");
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
  const int reportError = StandardOutputError();
  int status = result.status;
  if (status != kExitOk) {
    PrintError(result.error, status);
  } else if (reportError != 0 && reportError != EPIPE) {
    // A reader that has gone wanted no more of the report; it is no failure of the run.
    status = PrintError("cannot write the report: " + WriteCause(reportError), kExitOutputFailed);
  }
  // A reader still stuck in a read that never returns must not hold the program up.
  return morvik::FinishProcess(status);
}
