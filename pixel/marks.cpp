#include "pixel/marks.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace morvik {

CrosshairPoints CrosshairGeometry(cv::Size size) {
  const int w = size.width, h = size.height;
  return {cv::Point(int(w / 2.1), h / 2), cv::Point(int(w / 1.9), h / 2),
          cv::Point(w / 2, int(h / 2.1)), cv::Point(w / 2, int(h / 1.9))};
}

cv::Rect CrosshairBounds(cv::Size size) {
  if (size.width <= 0 || size.height <= 0) return {};
  const CrosshairPoints p = CrosshairGeometry(size);
  const int left = std::min({p.a.x, p.b.x, p.c.x, p.d.x});
  const int right = std::max({p.a.x, p.b.x, p.c.x, p.d.x});
  const int top = std::min({p.a.y, p.b.y, p.c.y, p.d.y});
  const int bottom = std::max({p.a.y, p.b.y, p.c.y, p.d.y});
  // A thick bar reaches half its thickness beyond its end points, and rounds up by one.
  const int margin = kCrosshairThickness / 2 + 2;
  const cv::Rect around(left - margin, top - margin, right - left + 2 * margin + 1,
                        bottom - top + 2 * margin + 1);
  return around & cv::Rect(0, 0, size.width, size.height);
}

cv::Mat CrosshairMask(cv::Size size) {
  const cv::Rect bounds = CrosshairBounds(size);
  cv::Mat mask(bounds.size(), CV_8UC1, cv::Scalar(0));
  if (bounds.empty()) return mask;
  // The same bars, drawn into the bounds: the offset moves every covered sample alike. Samples
  // beyond the image are cut off by the bounds as they are by the image.
  const CrosshairPoints p = CrosshairGeometry(size);
  const cv::Point o = bounds.tl();
  cv::line(mask, p.a - o, p.b - o, cv::Scalar(255), kCrosshairThickness, cv::LINE_8, 0);
  cv::line(mask, p.c - o, p.d - o, cv::Scalar(255), kCrosshairThickness, cv::LINE_8, 0);
  return mask;
}

void DrawProbeMarker(cv::Mat& display, cv::Point at, cv::Size cell) {
  if (display.empty() || display.depth() != CV_8U) return;
  if (display.channels() != 1 && display.channels() != 3) return;
  const cv::Rect inner(at - cv::Point(1, 1), cell + cv::Size(2, 2));
  const cv::Rect outer(at - cv::Point(2, 2), cell + cv::Size(4, 4));
  cv::rectangle(display, outer, cv::Scalar(0, 0, 0), 1, cv::LINE_8);
  // Yellow on a color view, white on a gray one.
  const cv::Scalar light = display.channels() == 3 ? cv::Scalar(0, 255, 255) : cv::Scalar(255);
  cv::rectangle(display, inner, light, 1, cv::LINE_8);
}

}  // namespace morvik
