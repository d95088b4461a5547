#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pixel/checks.h"
#include "pixel/ops.h"

namespace morvik::reference {

int DetectEdgesSobel(const Image* input, Image* output, int xOrder, int yOrder, int aperture) {
  int size = 0;
  const int check = detail::CheckSobel(input, output, xOrder, yOrder, aperture, &size);
  if (check != 1) return check;
  try {
    cv::Mat d1(input->mat.size(), CV_16SC1), d2(input->mat.size(), CV_16SC1);
    cv::Mat sum(input->mat.size(), CV_16SC1);
    // Samples beyond the border repeat the edge sample, so an edge along the border stays an
    // edge. An image stands alone: they never come from a larger buffer the header may view.
    constexpr int border = cv::BORDER_REPLICATE | cv::BORDER_ISOLATED;
    cv::Sobel(input->mat, d1, CV_16S, xOrder, yOrder, size, 1.0, 0.0, border);
    cv::Sobel(input->mat, d2, CV_16S, yOrder, xOrder, size, 1.0, 0.0, border);
    cv::add(d1, d2, sum);
    // The output header keeps its size and type, so this writes into the image's own samples.
    cv::convertScaleAbs(sum, output->mat, 1.0, 0.0);
  } catch (const cv::Exception&) {
    return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

}  // namespace morvik::reference
