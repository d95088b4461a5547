#include "source/pattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <opencv2/imgproc.hpp>

namespace morvik {

namespace {

// The flat bars, BGR: white, yellow, cyan, green, magenta, red, blue, black.
const std::array<cv::Vec3b, 8> kBars = {
    cv::Vec3b(255, 255, 255), cv::Vec3b(0, 255, 255), cv::Vec3b(255, 255, 0), cv::Vec3b(0, 255, 0),
    cv::Vec3b(255, 0, 255),   cv::Vec3b(0, 0, 255),   cv::Vec3b(255, 0, 0),   cv::Vec3b(0, 0, 0)};

// A fully saturated hue at position t in [0, 1536), as BGR.
cv::Vec3b HueAt(int t) {
  const int sector = t / 256;
  const auto f = static_cast<uchar>(t % 256);
  const auto r = static_cast<uchar>(255 - f);
  switch (sector) {
    case 0:
      return {0, f, 255};
    case 1:
      return {0, 255, r};
    case 2:
      return {f, 255, 0};
    case 3:
      return {255, r, 0};
    case 4:
      return {255, 0, f};
    default:
      return {r, 0, 255};
  }
}

}  // namespace

cv::Mat RenderPatternFrame(cv::Size size, int64_t frameIndex) {
  if (size.width <= 0 || size.height <= 0) return {};
  try {
    cv::Mat frame(size, CV_8UC3);
    const int w = size.width;
    const int h = size.height;
    const int barsEnd = std::max(1, h * 3 / 8);
    const int hueEnd = std::max(barsEnd, h * 3 / 4);
    const int shift = static_cast<int>(((frameIndex % 1536) + 1536) % 1536) * 8 % 1536;
    // Each band's rows are all alike: draw its first row, copy it to the others.
    const int bandEnds[3] = {barsEnd, hueEnd, h};
    int y0 = 0;
    for (int band = 0; band < 3; ++band) {
      const int y1 = bandEnds[band];
      if (y0 >= y1) continue;
      auto* row = frame.ptr<cv::Vec3b>(y0);
      for (int x = 0; x < w; ++x) {
        const int64_t u = static_cast<int64_t>(x) * 1536 / w;  // 0 .. 1535 across the row
        if (band == 0) {
          row[x] = kBars[static_cast<size_t>(u * 8 / 1536)];
        } else if (band == 1) {
          row[x] = HueAt(static_cast<int>((u + shift) % 1536));
        } else {
          const auto level = static_cast<uchar>(static_cast<int64_t>(x) * 255 / std::max(1, w - 1));
          row[x] = cv::Vec3b(level, level, level);
        }
      }
      for (int y = y0 + 1; y < y1; ++y) frame.row(y0).copyTo(frame.row(y));
      y0 = y1;
    }
    // The moving disc: white with a black rim, bouncing left and right over the hue band.
    const int radius = std::max(1, std::min(w, h) / 10);
    const int span = std::max(1, w - 2 * radius);
    const int64_t step = frameIndex * std::max(1, w / 60);
    const int64_t period = 2 * static_cast<int64_t>(span);
    int64_t offset = ((step % period) + period) % period;
    if (offset > span) offset = period - offset;
    const cv::Point centre(radius + static_cast<int>(offset), (barsEnd + hueEnd) / 2);
    cv::circle(frame, centre, radius, cv::Scalar(255, 255, 255), cv::FILLED, cv::LINE_8);
    cv::circle(frame, centre, radius, cv::Scalar(0, 0, 0), std::max(1, radius / 6), cv::LINE_8);
    return frame;
  } catch (const cv::Exception&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace morvik
