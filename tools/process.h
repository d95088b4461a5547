#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include "tools/options.h"

namespace morvik::tool {

// The result of a run: an exit status and, when it is not 0, the one line that explains it.
struct RunResult {
  int status = kExitOk;
  std::string error;
};

// Runs the frame pass over the source as the options ask; a summary goes to `report`.
RunResult RunProcess(const ProcessOptions& options, std::ostream& report);

// The same, ending early (with the summary) once `stop` becomes true, e.g. on Ctrl+C, also while
// the source opens. With `log`, one line goes there when the source has opened ("reading
// SOURCE") and one when the run ends.
RunResult RunProcess(const ProcessOptions& options, std::ostream& report,
                     const std::atomic<bool>* stop, std::ostream* log = nullptr);

}  // namespace morvik::tool
