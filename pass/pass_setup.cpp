#include "pass/pass_setup.h"

namespace morvik {

PassSetup SetUpPass(const PassSettings& settings, cv::Size frameSize, int frameChannels) {
  PassSetup setup;
  setup.workingSize = settings.workingSize.value_or(frameSize);
  setup.counts = ChannelsForFormat(settings.colorFormat, frameChannels);
  setup.parameters = settings.parameters;
  setup.sobel = UsesSobel(setup.counts.color, setup.counts.edge);
  return setup;
}

const char* DetectorName(bool sobel) {
  return sobel ? "sobel" : "difference";
}

}  // namespace morvik
