#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pixel/checks.h"
#include "pixel/kernels.h"
#include "pixel/ops.h"

namespace morvik {

namespace kernel {

bool SobelArea(const cv::Mat& input, cv::Rect area, int xOrder, int yOrder, int aperture,
               cv::Mat& d1, cv::Mat& d2, cv::Mat& sum, cv::Mat& out) {
  try {
    // Samples beyond the border repeat the edge sample, so an edge along the border stays an
    // edge. An image stands alone: they never come from a larger buffer the header may view.
    constexpr int border = cv::BORDER_REPLICATE | cv::BORDER_ISOLATED;
    // A header made afresh over the same samples has no larger buffer around it, so an area
    // within it reads its neighbours from the image and meets the border rule only at the
    // image's own edges: any area gives the samples the whole image gives there.
    const cv::Mat alone(input.rows, input.cols, input.type(), input.data, input.step[0]);
    const cv::Mat within = alone(area);
    const int around = border & ~cv::BORDER_ISOLATED;
    d1.create(area.size(), CV_16SC1);
    d2.create(area.size(), CV_16SC1);
    sum.create(area.size(), CV_16SC1);
    cv::Sobel(within, d1, CV_16S, xOrder, yOrder, aperture, 1.0, 0.0, around);
    cv::Sobel(within, d2, CV_16S, yOrder, xOrder, aperture, 1.0, 0.0, around);
    cv::add(d1, d2, sum);
    cv::convertScaleAbs(sum, out, 1.0, 0.0);
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace kernel

namespace reference {

int DetectEdgesSobel(const Image* input, Image* output, int xOrder, int yOrder, int aperture) {
  int size = 0;
  const int check = detail::CheckSobel(input, output, xOrder, yOrder, aperture, &size);
  if (check != 1) return check;
  cv::Mat d1, d2, sum;
  // The output header keeps its size and type, so the map goes into the image's own samples.
  cv::Mat out = output->mat;
  const cv::Rect whole(0, 0, input->width(), input->height());
  if (!kernel::SobelArea(input->mat, whole, xOrder, yOrder, size, d1, d2, sum, out)) return -1;
  return 0;
}

}  // namespace reference

}  // namespace morvik
