#pragma once

#include <opencv2/core.hpp>
#include <optional>

// How the inspector lays an image into its canvas: fitted to it, or at a whole number of screen
// pixels per image pixel (nearest neighbour, so pixels stay square), panned by the operator.
namespace morvik {

// The fixed levels: screen pixels per image pixel. Level 0 is "fit".
inline constexpr int kZoomLevels[] = {1, 2, 4, 8, 16};
// From this many screen pixels per image pixel on, a grid shows the pixels' borders.
inline constexpr double kGridFromScale = 8;

class ZoomView {
 public:
  // The image's and the canvas's sizes; the view keeps its level and pans within the new sizes.
  void SetSizes(cv::Size image, cv::Size canvas);
  cv::Size image() const { return image_; }
  cv::Size canvas() const { return canvas_; }

  // 0 to fit, else one of kZoomLevels (others are taken as the nearest). The image point under
  // `about` (canvas coordinates) stays where it is; fit centres the image.
  void SetLevel(int level, cv::Point2d about);
  // The same about the canvas's centre.
  void SetLevel(int level);
  int level() const { return level_; }
  // Ctrl+wheel: `steps` levels up (positive) or down from the current one; from fit, the first
  // step goes to the nearest fixed level above or below the fitted scale.
  void ZoomBy(int steps, cv::Point2d about);

  // Moves the image by this many screen pixels (a drag); fit does not pan.
  void PanBy(cv::Point2d by);

  // Screen pixels per image pixel now.
  double scale() const;
  // Where the image's top-left corner lies in the canvas.
  cv::Point2d origin() const;
  // The image pixel under a canvas point; none outside the image.
  std::optional<cv::Point> PixelAt(cv::Point2d canvasPoint) const;
  // The canvas rectangle one image pixel covers.
  cv::Rect2d PixelRect(cv::Point pixel) const;
  // The image pixels at least partly visible in the canvas (empty when none is).
  cv::Rect VisiblePixels() const;
  // Whether the grid of pixel borders shows.
  bool grid() const { return scale() >= kGridFromScale; }
  // Pans so that a pixel lies within the canvas (an arrow key moving the probe off the edge).
  void Reveal(cv::Point pixel);

 private:
  // Keeps the image on the canvas: centred along an axis where it is smaller than the canvas,
  // else with no gap beyond its edges.
  void Clamp();

  cv::Size image_, canvas_;
  int level_ = 0;
  cv::Point2d offset_;  // the image's top-left in the canvas at a fixed level
};

}  // namespace morvik
