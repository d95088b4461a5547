#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <opencv2/core.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pixel/image.h"
#include "pixel/ops.h"

// Helpers shared by the pixel operation tests.
namespace morvik::test {

// One implementation of the pixel operations: the scalar reference or the dispatching entry
// points. Every table runs against both.
struct Impl {
  std::string name;
  int (*convert)(const Image*, Image*, int);
  int (*difference)(const Image*, Image*, int);
  int (*sobel)(const Image*, Image*, int, int, int);
};

// The two implementations under test.
inline std::vector<Impl> Impls() {
  return {
      {"Reference", &reference::ConvertColorModel, &reference::DetectEdgesDifference,
       &reference::DetectEdgesSobel},
      {"Dispatch", &ConvertColorModel, &DetectEdgesDifference, &DetectEdgesSobel},
  };
}

// Prints an implementation parameter by its name.
inline void PrintTo(const Impl& impl, std::ostream* os) {
  *os << impl.name;
}

// Test-name suffix for an implementation parameter.
inline std::string ImplName(const ::testing::TestParamInfo<Impl>& info) {
  return info.param.name;
}

// Base of the suites that run against both implementations.
class ImplTest : public ::testing::TestWithParam<Impl> {
 protected:
  const Impl& impl() const { return GetParam(); }
};

// Value written into output bytes that an operation must leave alone.
inline constexpr uchar kSentinel = 77;
// Value of the padding bytes beyond a row's last pixel.
inline constexpr uchar kPad = 0xEE;

// Every byte of the image's buffer, row padding included.
inline std::vector<uchar> Bytes(const Image& image) {
  if (image.mat.empty()) return {};
  const uchar* begin = image.mat.data;
  return std::vector<uchar>(begin, begin + image.mat.rows * image.mat.step[0]);
}

// Every byte of the image's buffer, or nothing for no image.
inline std::vector<uchar> Bytes(const Image* image) {
  return image == nullptr ? std::vector<uchar>{} : Bytes(*image);
}

// An image of the given size whose samples are all `value`; padded rows when rowStride is not 0.
inline ImagePtr Filled(cv::Size size, int channels, uchar value, size_t rowStride = 0,
                       int depth = CV_8U) {
  ImagePtr image = rowStride == 0 ? CreateImage(size, depth, channels)
                                  : CreateStridedImage(size, depth, channels, rowStride, kPad);
  if (image) image->mat.reshape(1).setTo(cv::Scalar(value));
  return image;
}

// A one-channel 8-bit image from rows of sample values.
inline ImagePtr FromRows(const std::vector<std::vector<int>>& rows) {
  const int h = int(rows.size()), w = int(rows.front().size());
  ImagePtr image = CreateImage({w, h}, CV_8U, 1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image->row(y)[x] = uchar(rows[size_t(y)][size_t(x)]);
  }
  return image;
}

// Where a 3 x 3 neighbourhood is placed within a row of `width` columns: centred on `centre`,
// the columns left of it copying its first column and those right of it its last. Wide rows
// reach the vector paths of the entry points.
struct Placement {
  const char* name;
  int width;
  int centre;
};

inline const Placement kPlacements[] = {
    {"Alone", 3, 1},
    {"WideMiddle", 70, 37},
    {"WideFirst", 70, 1},
    {"WideLast", 70, 68},
};

// Rows of sample values with a three-column neighbourhood placed as `placement` says.
inline std::vector<std::vector<int>> Placed(const std::vector<std::vector<int>>& neighbourhood,
                                            const Placement& placement) {
  std::vector<std::vector<int>> rows;
  for (const std::vector<int>& n : neighbourhood) {
    std::vector<int> row(size_t(placement.width));
    for (int x = 0; x < placement.width; ++x) {
      const int i = std::clamp(x - placement.centre + 1, 0, 2);
      row[size_t(x)] = n[size_t(i)];
    }
    rows.push_back(row);
  }
  return rows;
}

// Sample (y, x, k) of an 8-bit image, as a number.
inline int At(const Image& image, int y, int x, int k = 0) {
  return image.row(y)[x * image.channels() + k];
}

// Sets sample (y, x, k) of an 8-bit image.
inline void Set(Image& image, int y, int x, int k, uchar value) {
  image.row(y)[x * image.channels() + k] = value;
}

// Fails when any padding byte of a padded image differs from kPad.
inline void ExpectPaddingIntact(const Image& image) {
  const size_t used = size_t(image.width()) * image.mat.elemSize();
  for (int y = 0; y < image.height(); ++y) {
    for (size_t i = used; i < image.widthStep(); ++i) {
      ASSERT_EQ(image.row(y)[i], kPad) << "padding byte " << i << " of row " << y;
    }
  }
}

// Describes an image for a table row: size, depth and channel count; a zero width means none.
struct ImageShape {
  cv::Size size;
  int depth = CV_8U;
  int channels = 1;
};

// Allocates the image a table row describes, filled with `value`; null for "no image".
inline ImagePtr Make(const ImageShape& shape, uchar value) {
  if (shape.size.width == 0) return nullptr;
  return Filled(shape.size, shape.channels, value, 0, shape.depth);
}

}  // namespace morvik::test
