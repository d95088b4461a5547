// The inspector's view geometry: fit, fixed levels, zoom about a point, panning.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "pixel/zoom.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

ZoomView View(cv::Size image, cv::Size canvas, int level = 0) {
  ZoomView v;
  v.SetSizes(image, canvas);
  v.SetLevel(level);
  return v;
}

TEST(ZoomView, FitCentresTheWholeImage) {
  const ZoomView v = View({1920, 1080}, {960, 800});
  EXPECT_DOUBLE_EQ(v.scale(), 0.5);
  EXPECT_EQ(v.origin(), cv::Point2d(0, 130));
  EXPECT_EQ(v.PixelAt({0, 130}), cv::Point(0, 0));
  EXPECT_EQ(v.PixelAt({959.9, 669.9}), cv::Point(1919, 1079));
  EXPECT_FALSE(v.PixelAt({10, 129}).has_value());
  EXPECT_EQ(v.VisiblePixels(), cv::Rect(0, 0, 1920, 1080));
  EXPECT_FALSE(v.grid());
}

struct ZoomCase {
  const char* name;
  int from;           // the level before
  int steps;          // Ctrl+wheel steps
  int expectedLevel;  // the level after
};

// From fit (scale 0.5 here) the first step up is 1; steps stop at the ends of the levels.
const ZoomCase kZoomCases[] = {
    {"FitUpGoesToOne", 0, 1, 1},       {"FitTwoUpGoesToTwo", 0, 2, 2},
    {"FitDownStaysAtOne", 0, -1, 1},   {"FourUpGoesToEight", 4, 1, 8},
    {"SixteenUpStays", 16, 1, 16},     {"EightDownTwiceGoesToTwo", 8, -2, 2},
    {"OneDownStaysAtOne", 1, -3, 1},
};

class ZoomTable : public ::testing::TestWithParam<ZoomCase> {};

// Zooming keeps the image point under the mouse under the mouse, where the image reaches past
// the canvas on both sides of it.
TEST_P(ZoomTable, KeepsThePointUnderTheMouse) {
  const ZoomCase& c = GetParam();
  ZoomView v = View({1920, 1080}, {960, 540}, c.from);
  const cv::Point2d mouse(500.25, 260.75);
  const cv::Point2d before = (mouse - v.origin()) * (1.0 / v.scale());
  v.ZoomBy(c.steps, mouse);
  EXPECT_EQ(v.level(), c.expectedLevel);
  const cv::Point2d after = (mouse - v.origin()) * (1.0 / v.scale());
  // Offsets are whole screen pixels, so the point moves by less than one of them.
  EXPECT_NEAR(after.x, before.x, 1.0 / v.scale());
  EXPECT_NEAR(after.y, before.y, 1.0 / v.scale());
}

INSTANTIATE_TEST_SUITE_P(Steps, ZoomTable, ::testing::ValuesIn(kZoomCases), RowName);

TEST(ZoomView, PanStopsAtTheImageEdgesAndCentresASmallImage) {
  ZoomView v = View({100, 50}, {300, 300}, 8);
  v.PanBy({-10000, -10000});
  EXPECT_EQ(v.origin(), cv::Point2d(300 - 800, 300 - 400));
  v.PanBy({10000, 10000});
  EXPECT_EQ(v.origin(), cv::Point2d(0, 0));
  EXPECT_TRUE(v.grid());
  // At 1 the image is smaller than the canvas: centred, and a drag does not move it.
  v.SetLevel(1);
  v.PanBy({40, 40});
  EXPECT_EQ(v.origin(), cv::Point2d(100, 125));
  EXPECT_FALSE(v.grid());
}

TEST(ZoomView, PixelGeometryAtAFixedLevel) {
  ZoomView v = View({1920, 1080}, {800, 600}, 16);
  v.PanBy({-1e6, -1e6});
  const cv::Rect visible = v.VisiblePixels();
  EXPECT_EQ(visible.br(), cv::Point(1920, 1080));
  EXPECT_EQ(visible.width, 50);
  EXPECT_EQ(visible.height, 38);  // 600 / 16 = 37.5: a partly visible row counts
  const cv::Point last(1919, 1079);
  EXPECT_EQ(v.PixelRect(last), cv::Rect2d(784, 584, 16, 16));
  EXPECT_EQ(v.PixelAt({799, 599}), last);
  // Revealing a pixel out of sight pans it just into the canvas.
  v.Reveal({0, 0});
  EXPECT_EQ(v.PixelRect({0, 0}).tl(), cv::Point2d(0, 0));
}

TEST(ZoomView, OtherLevelsAreTakenAsTheNearest) {
  ZoomView v = View({64, 64}, {256, 256});
  v.SetLevel(5);
  EXPECT_EQ(v.level(), 4);
  v.SetLevel(100);
  EXPECT_EQ(v.level(), 16);
  v.SetLevel(-3);
  EXPECT_EQ(v.level(), 0);
}

// A resize keeps the image point at the canvas's centre there.
TEST(ZoomView, ResizeKeepsTheCentre) {
  ZoomView v = View({1000, 1000}, {200, 200}, 4);
  v.PanBy({-1000, -600});
  const cv::Point2d centre = (cv::Point2d(100, 100) - v.origin()) * 0.25;
  v.SetSizes({1000, 1000}, {400, 300});
  const cv::Point2d now = (cv::Point2d(200, 150) - v.origin()) * 0.25;
  EXPECT_NEAR(now.x, centre.x, 0.25);
  EXPECT_NEAR(now.y, centre.y, 0.25);
}

}  // namespace
}  // namespace morvik
