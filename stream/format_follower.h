#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "pass/settings.h"
#include "pixel/image.h"
#include "stream/panel_port.h"

namespace morvik {

// The format of the frames a stream takes (their size, channel count and color-model text), as
// the panel's Status field and Camera row show it.
class FormatFollower {
 public:
  // Writes the fields into `settings` and shows them through `port`; `colorModel` is where the
  // stream keeps the color-model text of its frames.
  FormatFollower(StreamSettings& settings, PanelPort& port, std::string& colorModel)
      : settings_(settings), port_(port), colorModel_(colorModel) {}

  // Takes a stream's first frame's format as the stream's, and shows its status text.
  void Start(const Image& frame);
  // Shows the size and layout of a frame that differs from the last one in the Status field and
  // the Camera row, and takes it as the stream's own from here on.
  void Follow(const Image& frame);

 private:
  // Takes the frame's format as the stream's, and shows its status text.
  void Take(const Image& frame, std::string model);

  StreamSettings& settings_;
  PanelPort& port_;
  std::string& colorModel_;
  // The size and channel count of the last frame.
  cv::Size size_;
  int channels_ = 0;
};

}  // namespace morvik
