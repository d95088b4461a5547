#include "pass/pass.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pixel/image.h"

namespace morvik {
namespace {

// A new stream's images before its first pass: black views, and an edge map that says "no edge"
// in the polarity of the detector that will write it (Sobel: bright is an edge; difference: 0).
struct StartCase {
  const char* name;
  int frameChannels;
  ChannelCounts counts;
  int edgeSample;
};

const StartCase kStart[] = {
    {"SobelOnGrayStartsBlack", 3, {1, 1}, 0},
    {"SobelOnGrayFrameStartsBlack", 1, {1, 1}, 0},
    {"DifferenceToGrayStartsWhite", 3, {3, 1}, 255},
    {"DifferenceToColorStartsWhite", 3, {3, 3}, 255},
};

TEST(AllocateWorkingImagesTest, EdgeMapStartsWithoutEdges) {
  for (const StartCase& c : kStart) {
    SCOPED_TRACE(c.name);
    WorkingImages images;
    ASSERT_TRUE(AllocateWorkingImages(images, {40, 30}, c.frameChannels, c.counts));
    ASSERT_EQ(images.edgeImage->channels(), c.counts.edge);
    cv::Mat flat(30, 40, CV_8UC(c.counts.edge), cv::Scalar::all(c.edgeSample));
    EXPECT_EQ(cv::norm(images.edgeImage->mat, flat, cv::NORM_INF), 0);
    EXPECT_EQ(cv::countNonZero(images.sourceImage->mat.reshape(1)), 0);
    EXPECT_EQ(cv::countNonZero(images.colorImage->mat.reshape(1)), 0);
  }
}

// A frame and what the source must hold after normalizing it (empty: the frame is refused).
struct NormalizeCase {
  const char* name;
  cv::Mat frame;
  int origin;
  cv::Size sourceSize;
  int sourceChannels;
  cv::Mat expected;
};

// A one-row three-channel image whose pixel x is (b[x], g[x], r[x]).
cv::Mat ColorRow(std::initializer_list<cv::Vec3b> pixels) {
  cv::Mat m(1, int(pixels.size()), CV_8UC3);
  int x = 0;
  for (const cv::Vec3b& p : pixels) m.at<cv::Vec3b>(0, x++) = p;
  return m;
}

// A one-column gray image of the given rows.
cv::Mat GrayColumn(std::initializer_list<uchar> rows) {
  cv::Mat m(int(rows.size()), 1, CV_8UC1);
  int y = 0;
  for (uchar v : rows) m.at<uchar>(y++, 0) = v;
  return m;
}

const cv::Vec3b kA{1, 2, 3}, kB{4, 5, 6}, kC{7, 8, 9}, kD{10, 11, 12};

const NormalizeCase kNormalize[] = {
    {"SameSizeIsACopy", ColorRow({kA, kB, kC}), 0, {3, 1}, 3, ColorRow({kA, kB, kC})},
    // Nearest neighbour halving picks columns 0 and 2; doubling repeats every column.
    {"ReducedByNearestNeighbour", ColorRow({kA, kB, kC, kD}), 0, {2, 1}, 3, ColorRow({kA, kC})},
    {"EnlargedByNearestNeighbour", ColorRow({kA, kB}), 0, {4, 1}, 3, ColorRow({kA, kA, kB, kB})},
    {"BottomUpFlippedAtItsSize", GrayColumn({10, 20, 30}), 1, {1, 3}, 1, GrayColumn({30, 20, 10})},
    // Turned first (40 30 20 10), then halved: rows 0 and 2 of the turned frame.
    {"BottomUpOfAnotherSizeFlippedThenResized",
     GrayColumn({10, 20, 30, 40}),
     1,
     {1, 2},
     1,
     GrayColumn({40, 20})},
    {"GrayFrameIntoColorSource", GrayColumn({200}), 0, {1, 1}, 3, ColorRow({{200, 200, 200}})},
    {"FourChannelFrameIntoColorSource",
     cv::Mat(1, 2, CV_8UC4, cv::Scalar(10, 20, 30, 40)),
     0,
     {2, 1},
     3,
     ColorRow({{10, 20, 30}, {10, 20, 30}})},
    // The luma of pure blue, green and red: 0.114, 0.587 and 0.299 of 255, rounded.
    {"ColorFrameIntoGraySource",
     ColorRow({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}),
     0,
     {3, 1},
     1,
     cv::Mat(cv::Mat_<uchar>({1, 3}, {29, 150, 76}))},
    {"SixteenBitFrameRefused", cv::Mat(3, 4, CV_16UC3, cv::Scalar::all(9)), 0, {4, 3}, 3, {}},
    {"TwoChannelFrameRefused", cv::Mat(3, 4, CV_8UC2, cv::Scalar::all(9)), 0, {4, 3}, 3, {}},
    {"EmptyFrameRefused", cv::Mat(), 0, {4, 3}, 3, {}},
};

TEST(NormalizeFrameTest, WritesTheWorkingImageOrRefuses) {
  for (const NormalizeCase& c : kNormalize) {
    SCOPED_TRACE(c.name);
    ImagePtr frame = WrapImage(c.frame, c.origin);
    // A padded source shows that the rows are written at its own stride and nothing beyond.
    const size_t stride = size_t(c.sourceSize.width) * c.sourceChannels + 5;
    ImagePtr source = CreateStridedImage(c.sourceSize, CV_8U, c.sourceChannels, stride, 0xA5);
    ASSERT_TRUE(source);
    source->mat.setTo(cv::Scalar::all(7));
    const cv::Mat before = source->storage.clone();

    const int result = NormalizeFrame(*frame, *source);

    if (c.expected.empty()) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(cv::norm(source->storage, before, cv::NORM_INF), 0);
      continue;
    }
    ASSERT_EQ(result, 0);
    ASSERT_EQ(source->mat.type(), c.expected.type());
    EXPECT_EQ(cv::norm(source->mat, c.expected, cv::NORM_INF), 0) << "\nsource:\n"
                                                                  << source->mat << "\nexpected:\n"
                                                                  << c.expected;
    for (int y = 0; y < source->height(); ++y) {
      const uchar* pad = source->row(y) + size_t(c.sourceSize.width) * c.sourceChannels;
      for (int k = 0; k < 5; ++k) ASSERT_EQ(pad[k], 0xA5) << "row " << y;
    }
  }
}

// Frames large enough to be copied over the pixel threads: at the working size, row y of the
// source is row y of the frame, or row H - 1 - y of a bottom-up frame.
TEST(NormalizeFrameTest, LargeFramesAtTheirSizeAreCopiedOrTurned) {
  for (const int origin : {0, 1}) {
    SCOPED_TRACE(origin == 0 ? "top-down" : "bottom-up");
    cv::Mat samples(481, 641, CV_8UC3);
    cv::RNG(641 + origin).fill(samples, cv::RNG::UNIFORM, 0, 256);
    ImagePtr frame = WrapImage(samples, origin);
    ImagePtr source = CreateStridedImage({641, 481}, CV_8U, 3, 641 * 3 + 7, 0xA5);
    ASSERT_TRUE(source);
    ASSERT_EQ(NormalizeFrame(*frame, *source), 0);
    for (int y = 0; y < 481; ++y) {
      const uchar* from = samples.ptr<uchar>(origin == 0 ? y : 480 - y);
      ASSERT_TRUE(std::equal(from, from + 641 * 3, source->row(y))) << "row " << y;
    }
  }
}

}  // namespace
}  // namespace morvik
