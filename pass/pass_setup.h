#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "pass/pass.h"
#include "pass/settings.h"

// A pass's settings as the headless command's options, a record, the Python module and the
// panel's fields give them, and what they come to for the frames of a source: working size,
// channel counts, detector.
namespace morvik {

// The settings a pass runs with: the color format's text, the model, the detectors' parameters
// and the crosshair, and the working size.
struct PassSettings {
  std::string colorFormat;              // a text of the list, or "" for the frame's own channels
  PassParameters parameters;
  std::optional<cv::Size> workingSize;  // none: the frame's own size
};

// What the settings come to for frames of one size and channel count.
struct PassSetup {
  cv::Size workingSize;
  ChannelCounts counts{1, 1};
  PassParameters parameters;
  bool sobel = false;  // the counts run the Sobel detector, else the difference detector
};

// The pass the settings give for frames of `frameSize` with `frameChannels` channels.
PassSetup SetUpPass(const PassSettings& settings, cv::Size frameSize, int frameChannels);

// The detector's name in a record: "sobel" or "difference".
const char* DetectorName(bool sobel);

// What a pass reads of the panel's fields: the detectors' fields, with the model code the list
// chose.
PassParameters ParametersOfFields(const StreamSettings& fields, int colorModelCode);

// The working size the panel's image fields give, or `last` when a stream cannot use theirs: one
// that allocates nothing, or one above the largest the panel admits (a failed range check leaves
// it in the settings; it would cost memory and time without bound).
cv::Size WorkingSizeOfFields(const StreamSettings& fields, cv::Size last);

}  // namespace morvik
