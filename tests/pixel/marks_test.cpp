// Where the crosshair lies, and the probe's marker.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>

#include "pixel/marks.h"
#include "pixel/ops.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

struct MaskCase {
  const char* name;
  cv::Size size;
};

const MaskCase kMaskCases[] = {
    {"Vga", {640, 480}},   {"FullHd", {1920, 1080}}, {"OddSizes", {321, 239}},
    {"Small", {9, 7}},     {"ThreeByThree", {3, 3}}, {"OnePixel", {1, 1}},
};

class CrosshairMaskTable : public ::testing::TestWithParam<MaskCase> {};

// The mask holds exactly the samples DrawCrosshair changes, in both images.
TEST_P(CrosshairMaskTable, HoldsExactlyTheCoveredSamples) {
  const cv::Size size = GetParam().size;
  ImagePtr source = CreateImage(size, CV_8U, 3), color = CreateImage(size, CV_8U, 1);
  source->mat.setTo(cv::Scalar::all(200));
  color->mat.setTo(cv::Scalar::all(200));
  DrawCrosshair(source.get(), color.get());
  const cv::Rect bounds = CrosshairBounds(size);
  const cv::Mat mask = CrosshairMask(size);
  ASSERT_EQ(mask.size(), bounds.size());
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      // The mask is relative to the bounds, so image pixel (x, y) is read at (x - bounds.x, y -
      // bounds.y). The contains test must come first: outside the bounds that index would leave
      // the mask.
      const bool covered = bounds.contains({x, y}) && mask.at<uchar>(y - bounds.y, x - bounds.x);
      // Both images start flat at 200, so a sample counts as covered when it no longer holds 200;
      // in the three-channel image a change in one channel is enough.
      EXPECT_EQ(color->mat.at<uchar>(y, x) != 200, covered) << x << "," << y;
      EXPECT_EQ(source->mat.at<cv::Vec3b>(y, x) != cv::Vec3b(200, 200, 200), covered)
          << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CrosshairMaskTable, ::testing::ValuesIn(kMaskCases), RowName);

TEST(CrosshairBounds, EmptyForAnEmptyImage) {
  EXPECT_TRUE(CrosshairBounds({0, 0}).empty());
  EXPECT_TRUE(CrosshairBounds({640, 0}).empty());
}

struct MarkerCase {
  const char* name;
  int channels;
  int level;  // every sample of the display
  cv::Point at;
  cv::Size cell;
};

const MarkerCase kMarkerCases[] = {
    {"BlackGray", 1, 0, {20, 10}, {1, 1}},
    {"WhiteGray", 1, 255, {20, 10}, {1, 1}},
    {"BlackColor", 3, 0, {20, 10}, {3, 2}},
    {"WhiteColor", 3, 255, {20, 10}, {3, 2}},
    {"YellowColor", 3, -1, {20, 10}, {3, 2}},
    {"TopLeftCorner", 1, 128, {0, 0}, {2, 2}},
    {"BottomRightCorner", 3, 128, {39, 29}, {1, 1}},
};

class MarkerTable : public ::testing::TestWithParam<MarkerCase> {};

// The marker shows on any display, leaves the marked pixels themselves alone and draws nothing
// beyond two pixels around them.
TEST_P(MarkerTable, ShowsAroundTheCellOnly) {
  const MarkerCase& c = GetParam();
  cv::Mat display(30, 40, CV_8UC(c.channels));
  // A negative level selects yellow, which is (0, 255, 255) in BGR order and so mixes black and
  // full channels.
  display.setTo(c.level < 0 ? cv::Scalar(0, 255, 255) : cv::Scalar::all(c.level));
  const cv::Mat before = display.clone();
  DrawProbeMarker(display, c.at, c.cell);
  const cv::Mat changed = [&] {
    cv::Mat d;
    cv::absdiff(display, before, d);
    // countNonZero takes one channel only, so the channel differences are added up first. The
    // 8-bit sum saturates instead of wrapping, so a changed pixel cannot end at 0.
    if (d.channels() > 1) cv::transform(d, d, cv::Matx13f(1, 1, 1));
    return cv::Mat(d != 0);
  }();
  EXPECT_GT(cv::countNonZero(changed), 0);
  const cv::Rect cell(c.at, c.cell);
  EXPECT_EQ(cv::countNonZero(changed(cell & cv::Rect(0, 0, 40, 30))), 0);
  cv::Mat outside = changed.clone();
  // For a 3 x 2 cell at (20, 10) the ring starts at (18, 8) and is 7 x 6. Near a corner it reaches
  // past the display, and the intersection with the 40 x 30 area keeps the view valid: at (0, 0)
  // with a 2 x 2 cell, 4 x 4 pixels remain.
  const cv::Rect ring(c.at - cv::Point(2, 2), c.cell + cv::Size(4, 4));
  outside(ring & cv::Rect(0, 0, 40, 30)).setTo(0);
  EXPECT_EQ(cv::countNonZero(outside), 0);
}

INSTANTIATE_TEST_SUITE_P(Displays, MarkerTable, ::testing::ValuesIn(kMarkerCases), RowName);

}  // namespace
}  // namespace morvik
