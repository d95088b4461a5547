#pragma once

#include <ostream>

#include "tools/options.h"
#include "tools/process.h"

namespace morvik::tool {

// Lists the controls of the camera the options name (--list-controls) into `report`.
RunResult ListCameraControls(const ProcessOptions& options, std::ostream& report);

// Sets the --control assignments on the camera the options name, in order; the first refusal
// ends it with its reason.
RunResult SetCameraControls(const ProcessOptions& options);

}  // namespace morvik::tool
