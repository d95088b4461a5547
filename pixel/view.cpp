#include <cstdint>
#include <limits>
#include <new>
#include <opencv2/imgproc.hpp>

#include "pixel/bilinear.h"
#include "pixel/marks.h"
#include "pixel/ops.h"

namespace morvik {

void DrawCrosshair(Image* sourceImage, Image* colorImage) {
  // Both images have the working size; without a source the color image gives it.
  const Image* sized = sourceImage != nullptr ? sourceImage : colorImage;
  if (sized == nullptr) return;
  const CrosshairPoints p = CrosshairGeometry(sized->mat.size());
  const cv::Point a = p.a, b = p.b, c = p.c, d = p.d;
  const auto line = [](Image* image, cv::Point from, cv::Point to, cv::Scalar color) {
    if (image == nullptr || image->mat.empty()) return;
    try {
      cv::line(image->mat, from, to, color, kCrosshairThickness, cv::LINE_8, 0);
    } catch (const cv::Exception&) {
      // An image cv::line cannot draw on (more than four channels) keeps its samples.
    }
  };
  line(colorImage, a, b, cv::Scalar(1, 1, 1, 0));
  line(colorImage, c, d, cv::Scalar(1, 0, 1, 0));
  // A one-channel image takes just the first component: level 0 for the horizontal bar, 1 for the
  // vertical one, which is drawn last and wins where they cross.
  line(sourceImage, a, b, cv::Scalar(0, 0, 0, 0));
  line(sourceImage, c, d, cv::Scalar(1, 0, 1, 0));
}

cv::Size DisplaySize(int frameWidth, int imageWidth, int imageHeight) {
  const int displayWidth = frameWidth - 10;
  if (imageWidth <= 0) return {displayWidth, 0};
  // The product is formed in 64 bits and the division truncates: frame width 650 and a 1280 x 720
  // image give 640 * 720 / 1280 = 360.
  const int64_t height = int64_t(displayWidth) * imageHeight / imageWidth;
  if (height > std::numeric_limits<int>::max() || height < std::numeric_limits<int>::min()) {
    return {displayWidth, 0};
  }
  return {displayWidth, int(height)};
}

cv::Mat DisplayTarget(const cv::Mat& image, cv::Size size, const cv::Mat& scaled) {
  // A copy no one else holds any more is written again in place: a new one of this size would
  // cost more in page faults than the scaling itself.
  const bool reuse = scaled.u != nullptr && scaled.u->refcount == 1 && scaled.isContinuous() &&
                     scaled.size() == size && scaled.type() == image.type() &&
                     scaled.datastart == scaled.data && scaled.data != image.data;
  return reuse ? scaled : cv::Mat(size, image.type());
}

int ScaleForDisplay(const Image* image, cv::Size displaySize, cv::Mat& scaled) {
  if (image == nullptr || displaySize.height < 8 || displaySize.width < 8) return -1;
  if (image->mat.empty()) return -1;
  try {
    cv::Mat copy = DisplayTarget(image->mat, displaySize, scaled);
    cv::resize(image->mat, copy, displaySize, 0, 0, cv::INTER_LINEAR);
    scaled = copy;
  } catch (const cv::Exception&) {
    return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

}  // namespace morvik
