/*
 * Turns settings into the values a pass runs with. The frame supplies the size and channel count
 * that the settings leave open. The panel's fields take their own way in, with separate
 * conversions for the parameters and for the size.
 */
#include "pass/pass_setup.h"

namespace morvik {

PassSetup SetUpPass(const PassSettings& settings, cv::Size frameSize, int frameChannels) {
  PassSetup setup;
  setup.workingSize = settings.workingSize.value_or(frameSize);
  setup.counts = ChannelsForFormat(settings.colorFormat, frameChannels);
  setup.parameters = settings.parameters;
  // Needs the counts set above: {1, 1} gives Sobel, {3, 1} the difference detector.
  setup.sobel = UsesSobel(setup.counts.color, setup.counts.edge);
  return setup;
}

const char* DetectorName(bool sobel) {
  return sobel ? "sobel" : "difference";
}

PassParameters ParametersOfFields(const StreamSettings& fields, int colorModelCode) {
  PassParameters parameters;
  parameters.colorModelCode = colorModelCode;
  parameters.differencePercent = fields.differencePercent;
  parameters.sobelX = fields.sobelX;
  parameters.sobelY = fields.sobelY;
  return parameters;
}

cv::Size WorkingSizeOfFields(const StreamSettings& fields, cv::Size last) {
  // Both sides must fit, or `last` is used whole: 1921 by 480 is refused, while 1 by 1 passes.
  if (fields.imageWidth > 0 && fields.imageHeight > 0 &&
      fields.imageWidth <= kImageWidthRange.high && fields.imageHeight <= kImageHeightRange.high) {
    return {fields.imageWidth, fields.imageHeight};
  }
  return last;
}

}  // namespace morvik
