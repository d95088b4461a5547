#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

namespace morvik {

// Renders one frame of the built-in test pattern as 8-bit BGR: a band of flat color bars (white,
// the pure primaries and their mixes, black), a moving hue gradient, a gray ramp, and a white
// disc with a black rim that travels across the frame. frameIndex moves the gradient and the
// disc. An empty or negative size gives an empty image.
cv::Mat RenderPatternFrame(cv::Size size, int64_t frameIndex);

}  // namespace morvik
