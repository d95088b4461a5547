#pragma once

#include <opencv2/core.hpp>

// Where the crosshair lies, and the probe's marker on the display copies.
namespace morvik {

// The crosshair's four points for a working image of this size: A to B the horizontal bar,
// C to D the vertical one.
struct CrosshairPoints {
  cv::Point a, b, c, d;
};
CrosshairPoints CrosshairGeometry(cv::Size size);

// The thickness of the crosshair's bars in pixels.
inline constexpr int kCrosshairThickness = 4;

// A rectangle within an image of this size that holds every sample the crosshair may cover
// (empty for an empty image).
cv::Rect CrosshairBounds(cv::Size size);

// 255 at the samples of CrosshairBounds(size) that the crosshair covers, 0 elsewhere; the
// mask has the bounds' size.
cv::Mat CrosshairMask(cv::Size size);

// Draws the probe's marker on a display copy (8-bit, 1 or 3 channels): a square ring around
// the display pixels [at, at + cell) with a dark ring around it, so it shows on any image.
void DrawProbeMarker(cv::Mat& display, cv::Point at, cv::Size cell);

}  // namespace morvik
