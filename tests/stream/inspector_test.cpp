// What the inspector computes from a pass: all three models, the probed pixel, the histogram bars.
#include "stream/inspector.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "pixel/ops.h"
#include "stream/settings.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

struct ModelsCase {
  const char* name;
  int frameChannels;
  ChannelCounts counts;
};

const ModelsCase kModelsCases[] = {
    {"ColorToGrayDifference", 3, {3, 1}},
    {"ColorToColorDifference", 3, {3, 3}},
    {"GraySobel", 3, {1, 1}},
    {"GrayFrameSobel", 1, {1, 1}},
};

class AllModelsTable : public ::testing::TestWithParam<ModelsCase> {};

// Each model's images are those a stream with that model makes of the same frame, without the
// crosshair the stream's own pass drew; the tiles show them.
TEST_P(AllModelsTable, EachModelAsItsOwnPassMakesIt) {
  const ModelsCase& c = GetParam();
  const cv::Size size(71, 45);
  cv::Mat samples(size, CV_8UC(c.frameChannels));
  cv::RNG(5).fill(samples, cv::RNG::UNIFORM, 0, 256);
  const ImagePtr frame = WrapImage(samples);
  PassParameters parameters;
  parameters.colorModelCode = kMaxOfRgbLevel;
  parameters.differencePercent = 12;
  parameters.sobelX = 1;
  parameters.sobelY = 1;
  WorkingImages stream;
  ASSERT_TRUE(AllocateWorkingImages(stream, size, c.frameChannels, c.counts));
  RunPass(*frame, stream, parameters);

  AllModelImages all;
  ASSERT_TRUE(RunAllModels(stream, parameters, all));
  ASSERT_EQ(all.tiled.size(), cv::Size(3 * size.width, 2 * size.height));
  const int codes[3] = {kRelativeRgbLevels, kMaxOfRgbLevel, kMinOfRgbLevel};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(codes[i]);
    EXPECT_EQ(all.codes[i], codes[i]);
    WorkingImages own;
    ASSERT_TRUE(AllocateWorkingImages(own, size, c.frameChannels, c.counts));
    PassParameters p = parameters;
    p.colorModelCode = codes[i];
    p.crosshair = false;
    RunPass(*frame, own, p);
    EXPECT_EQ(cv::norm(all.color[i]->mat, own.colorImage->mat, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(all.edges[i]->mat, own.edgeImage->mat, cv::NORM_INF), 0);
    const cv::Mat* images[2] = {&own.colorImage->mat, &own.edgeImage->mat};
    for (int row = 0; row < 2; ++row) {
      cv::Mat expected = *images[row];
      if (expected.channels() == 1) cv::cvtColor(expected, expected, cv::COLOR_GRAY2BGR);
      const cv::Mat tile =
          all.tiled(cv::Rect(i * size.width, row * size.height, size.width, size.height));
      EXPECT_EQ(cv::norm(tile, expected, cv::NORM_INF), 0) << "row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AllModelsTable, ::testing::ValuesIn(kModelsCases), RowName);

TEST(AllModels, NothingWithoutAPass) {
  AllModelImages all;
  EXPECT_FALSE(RunAllModels(WorkingImages{}, PassParameters{}, all));
  EXPECT_TRUE(all.tiled.empty());
}

TEST(ProbePoint, FollowsTheMouseUntilPinnedAndStaysInTheImage) {
  ProbePoint p;
  EXPECT_FALSE(p.at().has_value());
  p.SetImageSize({640, 480});
  p.Hover(cv::Point(10, 20));
  EXPECT_EQ(p.at(), cv::Point(10, 20));
  EXPECT_FALSE(p.pinned());
  // An arrow pins the hovered pixel moved by one; the mouse no longer moves the probe.
  p.Move(-1, 0);
  EXPECT_TRUE(p.pinned());
  EXPECT_EQ(p.at(), cv::Point(9, 20));
  p.Hover(cv::Point(300, 300));
  EXPECT_EQ(p.at(), cv::Point(9, 20));
  p.Home();
  EXPECT_EQ(p.at(), cv::Point(0, 0));
  p.Move(-1, -1);
  EXPECT_EQ(p.at(), cv::Point(0, 0));
  p.Pin({639, 479});
  p.Move(1, 1);
  EXPECT_EQ(p.at(), cv::Point(639, 479));
  // A smaller working size moves the pinned pixel inside it.
  p.SetImageSize({320, 240});
  EXPECT_EQ(p.at(), cv::Point(319, 239));
  p.Unpin();
  EXPECT_FALSE(p.at().has_value());  // the hovered pixel lay outside the new size
  p.Hover(std::nullopt);
  EXPECT_FALSE(p.at().has_value());
}

struct HeightsCase {
  const char* name;
  bool logarithmic;
  uint32_t count;  // at level 7, beside 1000 at level 0 and nothing elsewhere
  int expected;    // the bar at level 7, out of 100
};

const HeightsCase kHeightsCases[] = {
    {"LinearHalf", false, 500, 50},
    {"LinearTinyShowsOne", false, 1, 1},
    {"LogOne", true, 1, 10},  // log 2 / log 1001
    {"LogHalf", true, 500, 90},
    {"LinearNone", false, 0, 0},
};

class HeightsTable : public ::testing::TestWithParam<HeightsCase> {};

TEST_P(HeightsTable, BarAgainstTheLargest) {
  const HeightsCase& c = GetParam();
  std::array<uint32_t, 256> counts{};
  counts[0] = 1000;
  counts[7] = c.count;
  const std::vector<int> heights = HistogramHeights(counts, c.logarithmic, 100);
  ASSERT_EQ(heights.size(), 256u);
  EXPECT_EQ(heights[0], 100);
  EXPECT_EQ(heights[7], c.expected);
  EXPECT_EQ(heights[8], 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, HeightsTable, ::testing::ValuesIn(kHeightsCases), RowName);

TEST(ProbeReadout, SaysHowThePixelIsChosen) {
  Probe probe;
  probe.at = {3, 4};
  EXPECT_EQ(ProbeReadout(probe, true, true).front(), "pinned pixel (paused)");
  const std::vector<std::string> lines = ProbeReadout(probe, false, false);
  EXPECT_EQ(lines.front(), "pixel under the mouse");
  EXPECT_EQ(lines[1], "x 3, y 4");
  EXPECT_EQ(lines[2], "outside the image");
}

}  // namespace
}  // namespace morvik
