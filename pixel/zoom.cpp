/*
 * Maps between image pixels and canvas points, either fitted to the canvas (level_ 0) or at a
 * fixed level. In both modes a canvas point is origin() + pixel * scale(); fitted mode derives the
 * two from the sizes, fixed mode uses level_ and the stored offset_. The methods that change
 * offset_ finish with Clamp(), which limits it and rounds it to whole canvas pixels.
 */
#include "pixel/zoom.h"

#include <algorithm>
#include <cmath>

namespace morvik {

namespace {

int NearestLevel(int level) {
  int best = kZoomLevels[0];
  for (int l : kZoomLevels) {
    // The strict comparison lets the earlier table entry win a tie.
    if (std::abs(l - level) < std::abs(best - level)) best = l;
  }
  return best;
}

int IndexOf(int level) {
  for (int i = 0; i < int(std::size(kZoomLevels)); ++i) {
    if (kZoomLevels[i] == level) return i;
  }
  return 0;
}

}  // namespace

void ZoomView::SetSizes(cv::Size image, cv::Size canvas) {
  // The image point at the canvas's centre stays there.
  const cv::Point2d centre(canvas_.width / 2.0, canvas_.height / 2.0);
  // Must be read before image_ and canvas_ change, since scale() and origin() depend on them.
  const double s = scale();
  const cv::Point2d at = s > 0 ? (centre - origin()) * (1.0 / s) : cv::Point2d();
  image_ = image;
  canvas_ = canvas;
  if (level_ != 0) {
    offset_ = cv::Point2d(canvas.width / 2.0, canvas.height / 2.0) - at * double(level_);
  }
  Clamp();
}

void ZoomView::SetLevel(int level, cv::Point2d about) {
  const double before = scale();
  const cv::Point2d at = before > 0 ? (about - origin()) * (1.0 / before) : cv::Point2d();
  level_ = level <= 0 ? 0 : NearestLevel(level);
  // Keeps the image point under `about` in place, until Clamp() moves it: from scale 2 and origin
  // (0, 0), `about` (100, 60) is image point (50, 30), and level 4 gives offset (-100, -60).
  if (level_ != 0) offset_ = about - at * double(level_);
  Clamp();
}

void ZoomView::SetLevel(int level) {
  SetLevel(level, cv::Point2d(canvas_.width / 2.0, canvas_.height / 2.0));
}

void ZoomView::ZoomBy(int steps, cv::Point2d about) {
  if (steps == 0) return;
  int index;
  if (level_ == 0) {
    // The fixed levels just above (zooming in) or at or below (zooming out) the fitted scale.
    const double s = scale();
    const int count = int(std::size(kZoomLevels));
    // With an ascending table the downward scan ends on the lowest level above s, the upward one
    // on the highest at or below it.
    int above = count - 1;
    for (int i = count - 1; i >= 0; --i) {
      if (kZoomLevels[i] > s) above = i;
    }
    int below = 0;
    for (int i = 0; i < count; ++i) {
      if (kZoomLevels[i] <= s) below = i;
    }
    // The first step only reaches the neighbouring level: +1 gives above, +3 above + 2, -1 below.
    index = steps > 0 ? above + steps - 1 : below + steps + 1;
  } else {
    index = IndexOf(level_) + steps;
  }
  index = std::clamp(index, 0, int(std::size(kZoomLevels)) - 1);
  SetLevel(kZoomLevels[index], about);
}

void ZoomView::PanBy(cv::Point2d by) {
  if (level_ == 0) return;
  offset_ += by;
  Clamp();
}

double ZoomView::scale() const {
  if (level_ != 0) return level_;
  if (image_.width <= 0 || image_.height <= 0 || canvas_.width <= 0 || canvas_.height <= 0) {
    return 1;
  }
  // The smaller ratio lets the whole image fit: 400 x 200 on an 800 x 600 canvas gives min(2, 3) =
  // 2, and origin() then centres it at (0, 100).
  return std::min(double(canvas_.width) / image_.width, double(canvas_.height) / image_.height);
}

cv::Point2d ZoomView::origin() const {
  if (level_ != 0) return offset_;
  const double s = scale();
  return {(canvas_.width - image_.width * s) / 2.0, (canvas_.height - image_.height * s) / 2.0};
}

std::optional<cv::Point> ZoomView::PixelAt(cv::Point2d canvasPoint) const {
  const double s = scale();
  const cv::Point2d at = (canvasPoint - origin()) * (1.0 / s);
  // Truncation would turn -0.5 into pixel 0; floor gives -1, which the bounds test rejects.
  const cv::Point pixel(int(std::floor(at.x)), int(std::floor(at.y)));
  if (!cv::Rect(cv::Point(), image_).contains(pixel)) return std::nullopt;
  return pixel;
}

cv::Rect2d ZoomView::PixelRect(cv::Point pixel) const {
  const double s = scale();
  const cv::Point2d o = origin();
  return {o.x + pixel.x * s, o.y + pixel.y * s, s, s};
}

cv::Rect ZoomView::VisiblePixels() const {
  const double s = scale();
  const cv::Point2d o = origin();
  // Partly visible pixels count: at scale 4, origin -10 and canvas width 100, x runs from
  // floor(2.5) = 2 up to, but not including, ceil(27.5) = 28.
  const int x0 = int(std::floor(-o.x / s)), y0 = int(std::floor(-o.y / s));
  const int x1 = int(std::ceil((canvas_.width - o.x) / s));
  const int y1 = int(std::ceil((canvas_.height - o.y) / s));
  return cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1)) & cv::Rect(cv::Point(), image_);
}

void ZoomView::Reveal(cv::Point pixel) {
  if (level_ == 0) return;
  const cv::Rect2d r = PixelRect(pixel);
  // Moves by the overhang alone, so a pixel already in full view causes no shift.
  if (r.x < 0) offset_.x -= r.x;
  if (r.y < 0) offset_.y -= r.y;
  if (r.br().x > canvas_.width) offset_.x -= r.br().x - canvas_.width;
  if (r.br().y > canvas_.height) offset_.y -= r.br().y - canvas_.height;
  Clamp();
}

void ZoomView::Clamp() {
  if (level_ == 0) return;
  const double s = level_;
  const auto clampAxis = [](double offset, double shown, double room) {
    // An image smaller than the canvas is centred. Past this return room - shown is negative, as
    // std::clamp needs its bounds in order: 800 shown in 600 allows offsets -200 to 0.
    if (shown <= room) return std::round((room - shown) / 2.0);
    return std::clamp(offset, room - shown, 0.0);
  };
  // Whole screen pixels, so that every image pixel covers the same number of them.
  offset_.x = std::round(clampAxis(offset_.x, image_.width * s, canvas_.width));
  offset_.y = std::round(clampAxis(offset_.y, image_.height * s, canvas_.height));
}

}  // namespace morvik
