// What the inspector computes from a pass: all three models, the probed pixel, the histogram bars.
#include "pass/inspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "pixel/marks.h"
#include "pixel/ops.h"
#include "record/capture_record.h"
#include "pass/settings.h"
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

  // Into the images of a run on another frame with other settings, as the tab runs again.
  AllModelImages all;
  {
    cv::Mat other(size, CV_8UC(c.frameChannels));
    cv::RNG(6).fill(other, cv::RNG::UNIFORM, 0, 256);
    PassParameters otherSettings = parameters;
    otherSettings.differencePercent = 0;
    otherSettings.sobelX = 2;
    otherSettings.sobelY = 0;
    WorkingImages earlier;
    ASSERT_TRUE(AllocateWorkingImages(earlier, size, c.frameChannels, c.counts));
    RunPass(*WrapImage(other), earlier, otherSettings);
    ASSERT_TRUE(RunAllModels(earlier, otherSettings, all));
  }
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
  EXPECT_FALSE(ProbeModel(all, 0, {1, 1}).inside);
  EXPECT_EQ(TileTitle(all, {0, 0}), "");
}

struct TileCase {
  const char* name;
  int frameChannels;
  const char* channelSeq;  // the source's channel order
  std::vector<int> frameBytes;  // the worked pixel as the frame stores it
  ChannelCounts counts;
  const char* detector;
  // The worked pixel's color bytes in storage order: Relative RGB Levels, Max. of RGB Level,
  // Min. of RGB Level, left to right as the tiles show them.
  std::vector<int> expected[3];
};

// The worked pixel (B, G, R) = (50, 100, 200): 343 gives the relative levels 91, 193, 238 (238
// as gray), 323 rescales to 63, 127, 254 (254 as gray), 313 takes the smallest, 50. A gray frame
// of 200 has equal levels: 162·atan(255 / 200) truncates to 146, 323 gives 254, 313 gives 200.
const TileCase kTileCases[] = {
    {"Color", 3, "BGR", {50, 100, 200}, {3, 3}, "Difference",
     {{91, 193, 238}, {63, 127, 254}, {50, 50, 50}}},
    {"ColorGrayEdges", 3, "BGR", {50, 100, 200}, {3, 1}, "Difference",
     {{91, 193, 238}, {63, 127, 254}, {50, 50, 50}}},
    {"RedFirst", 3, "RGB", {200, 100, 50}, {3, 3}, "Difference",
     {{238, 193, 91}, {254, 127, 63}, {50, 50, 50}}},
    {"GraySobel", 3, "BGR", {50, 100, 200}, {1, 1}, "Sobel", {{238}, {254}, {50}}},
    {"GrayFrame", 1, "GRAY", {200}, {1, 1}, "Sobel", {{146}, {254}, {200}}},
};

std::vector<int> Bytes(const cv::Mat& m, cv::Point p) {
  std::vector<int> bytes;
  for (int k = 0; k < m.channels(); ++k) bytes.push_back(m.ptr<uchar>(p.y)[p.x * m.channels() + k]);
  return bytes;
}

class TileProbeTable : public ::testing::TestWithParam<TileCase> {};

// Each tile explains the pixel in its own model, whatever model the stream runs: the same source
// pixel as the pass met it (the crosshair lifted), the bytes the tile shows in the stream's
// color format, and the edge byte of the edge map below it.
TEST_P(TileProbeTable, EachTileExplainsItsOwnModel) {
  const TileCase& c = GetParam();
  const cv::Size size(64, 48);
  cv::Mat samples(size, CV_8UC(c.frameChannels));
  cv::RNG(11).fill(samples, cv::RNG::UNIFORM, 0, 256);
  // The worked pixel sits where the stream's crosshair covers it.
  const cv::Rect crosshair = CrosshairBounds(size);
  const cv::Point p(crosshair.x + crosshair.width / 2, crosshair.y + crosshair.height / 2);
  for (int k = 0; k < c.frameChannels; ++k) {
    samples.ptr<uchar>(p.y)[p.x * c.frameChannels + k] = uchar(c.frameBytes[size_t(k)]);
  }
  const ImagePtr frame = WrapImage(samples);
  PassParameters parameters;
  parameters.colorModelCode = kMinOfRgbLevel;
  parameters.differencePercent = 9;
  parameters.sobelX = 1;
  parameters.sobelY = 1;
  WorkingImages stream;
  ASSERT_TRUE(AllocateWorkingImages(stream, size, c.frameChannels, c.counts));
  stream.sourceImage->channelSeq = MakeHeaderText(c.channelSeq);
  RunPass(*frame, stream, parameters);
  ASSERT_NE(Bytes(stream.sourceImage->mat, p), c.frameBytes) << "the crosshair covers the pixel";

  AllModelImages all;
  ASSERT_TRUE(RunAllModels(stream, parameters, all));
  const std::string names[3] = {"Relative RGB Levels", "Max. of RGB Level", "Min. of RGB Level"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const Probe probe = ProbeModel(all, i, p);
    ASSERT_TRUE(probe.inside);
    EXPECT_FALSE(probe.underCrosshair);
    EXPECT_EQ(probe.sourceBytes, c.frameBytes);
    EXPECT_EQ(probe.colorBytes, c.expected[i]);
    EXPECT_EQ(probe.color.operation, names[i]);
    EXPECT_EQ(probe.color.status, all.codes[i]);
    EXPECT_EQ(probe.color.bytes, probe.colorBytes);
    EXPECT_EQ(probe.edge.operation, c.detector);
    ASSERT_TRUE(probe.edge.written);
    EXPECT_EQ(probe.edge.bytes, probe.edgeBytes);
    // What the tiles show at the pixel: the color tile above, the edge map below.
    const std::vector<int>* shown[2] = {&probe.colorBytes, &probe.edgeBytes};
    for (int row = 0; row < 2; ++row) {
      std::vector<int> expected = *shown[row];
      if (expected.size() == 1) expected.assign(3, expected[0]);
      EXPECT_EQ(Bytes(all.tiled, {i * size.width + p.x, row * size.height + p.y}), expected)
          << "row " << row;
    }
    // The readout names the tile and the model it explains.
    const std::vector<std::string> lines =
        ProbeReadout(probe, false, true, TileTitle(all, {i, 0}));
    EXPECT_EQ(lines.front(), "pixel under the mouse in the " + names[i] + " tile (paused)");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(names[i] + ": ", 0) == 0; }),
              lines.end());
    EXPECT_EQ(ProbeReadout(probe, true, false, TileTitle(all, {i, 1})).front(),
              "pinned pixel in the edge map of " + names[i]);
  }
  EXPECT_EQ(TileTitle(all, {3, 0}), "");
  EXPECT_EQ(TileTitle(all, {0, 2}), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, TileProbeTable, ::testing::ValuesIn(kTileCases), RowName);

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

TEST(ProbePoint, KeepsTheTileOfThePixel) {
  ProbePoint p;
  p.SetImageSize({64, 48});
  p.Hover(cv::Point(5, 6), {2, 1});
  EXPECT_EQ(p.tile(), cv::Point(2, 1));
  // An arrow pins the pixel in the tile it was pointed at in; the mouse elsewhere changes neither.
  p.Move(1, 0);
  p.Hover(cv::Point(9, 9), {0, 0});
  EXPECT_EQ(p.at(), cv::Point(6, 6));
  EXPECT_EQ(p.tile(), cv::Point(2, 1));
  p.Pin({3, 3}, {1, 0});
  p.Home();
  EXPECT_EQ(p.tile(), cv::Point(1, 0));
  p.Unpin();
  EXPECT_EQ(p.tile(), cv::Point(0, 0));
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
