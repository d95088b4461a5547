#include "stream/format_follower.h"

#include "stream/controls.h"

namespace morvik {

void FormatFollower::Start(const Image& frame) {
  Take(frame, HeaderString(frame.colorModel));
}

void FormatFollower::Follow(const Image& frame) {
  std::string model = HeaderString(frame.colorModel);
  if (frame.mat.size() == size_ && frame.channels() == channels_ && model == colorModel_) return;
  Take(frame, std::move(model));
  // The fields go on showing what the source gives, so a transfer does not check them.
  settings_.cameraWidth = size_.width;
  settings_.cameraHeight = size_.height;
  settings_.reported.cameraWidth = settings_.reported.cameraHeight = true;
  port_.SetControlText(control::kCameraWidth, std::to_string(settings_.cameraWidth));
  port_.SetControlText(control::kCameraHeight, std::to_string(settings_.cameraHeight));
}

void FormatFollower::Take(const Image& frame, std::string model) {
  size_ = frame.mat.size();
  channels_ = frame.channels();
  colorModel_ = std::move(model);
  settings_.statusText = StatusTextFor(colorModel_);
  port_.SetControlText(control::kStatus, settings_.statusText);
}

}  // namespace morvik
