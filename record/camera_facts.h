#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record/capture_record.h"

namespace morvik {

// The current value of every control of the camera that `sourceText` names, class by class, for
// a record; nothing when the text names no camera, or its controls cannot be read (an unplugged
// camera, a system without the kernel's video interface). Buttons and controls that hold more
// than one value are left out: they have no value to record.
std::optional<std::vector<ControlValue>> CameraControlValues(const std::string& sourceText);

}  // namespace morvik
