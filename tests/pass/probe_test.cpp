// The probe of one pixel of a pass and the pass's level counts.
#include <gtest/gtest.h>

#include <chrono>
#include <opencv2/core.hpp>
#include <optional>
#include <thread>

#include "pixel/histogram.h"
#include "pixel/marks.h"
#include "pixel/ops.h"
#include "pass/settings.h"
#include "pass/level_counter.h"
#include "pass/pass.h"
#include "pass/probe.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

cv::Mat RandomFrame(cv::Size size, uint64_t seed) {
  cv::Mat m(size, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  // Dark and zero areas reach the models' special cases.
  m(cv::Rect(0, 0, size.width / 3, size.height / 2)) /= 20;
  return m;
}

// The counts of the counter's count under way, polled for as the inspector does.
std::optional<PassCounts> WaitForCounts(LevelCounter& counter) {
  // The count runs at the lowest priority: on a loaded machine it may wait long for a core.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (std::optional<PassCounts> counts = counter.TakeIfDone()) return counts;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

std::vector<int> BytesOf(const cv::Mat& m, cv::Point p) {
  std::vector<int> bytes;
  for (int k = 0; k < m.channels(); ++k) bytes.push_back(m.ptr<uchar>(p.y)[p.x * m.channels() + k]);
  return bytes;
}

struct ProbeCase {
  const char* name;
  int frameChannels;
  ChannelCounts counts;
  int code;
  int percent, sobelX, sobelY;
};

const ProbeCase kProbeCases[] = {
    {"Relative3To1Difference", 3, {3, 1}, kRelativeRgbLevels, 4, 1, 0},
    {"Max3To3Difference", 3, {3, 3}, kMaxOfRgbLevel, 0, 1, 0},
    {"Min3To1Difference", 3, {3, 1}, kMinOfRgbLevel, 30, 1, 0},
    {"RelativeGraySobel", 3, {1, 1}, kRelativeRgbLevels, 4, 1, 0},
    {"MaxGraySobel11", 3, {1, 1}, kMaxOfRgbLevel, 4, 1, 1},
    {"MinGraySobel20", 3, {1, 1}, kMinOfRgbLevel, 4, 2, 0},
    {"GrayFrameRelativeSobel", 1, {1, 1}, kRelativeRgbLevels, 4, 0, 1},
    {"GrayFrameMaxToColorDifference", 1, {3, 3}, kMaxOfRgbLevel, 10, 1, 0},
    {"GrayFrameMinTo3To1Difference", 1, {3, 1}, kMinOfRgbLevel, 4, 1, 0},
};

class ProbeTable : public ::testing::TestWithParam<ProbeCase> {};

// The probe gives the bytes of the pass as it was before the crosshair, explains them, and says
// where the crosshair covers them.
TEST_P(ProbeTable, ExplainsThePassBeforeTheCrosshair) {
  const ProbeCase& c = GetParam();
  const cv::Size size(161, 97);
  cv::Mat samples = RandomFrame(size, 99);
  if (c.frameChannels == 1) cv::extractChannel(samples, samples, 1);
  ImagePtr frame = WrapImage(samples);
  PassParameters parameters;
  parameters.colorModelCode = c.code;
  parameters.differencePercent = c.percent;
  parameters.sobelX = c.sobelX;
  parameters.sobelY = c.sobelY;
  WorkingImages pass, clean;
  ASSERT_TRUE(AllocateWorkingImages(pass, size, c.frameChannels, c.counts));
  ASSERT_TRUE(AllocateWorkingImages(clean, size, c.frameChannels, c.counts));
  RunPass(*frame, pass, parameters);
  PassParameters without = parameters;
  without.crosshair = false;
  RunPass(*frame, clean, without);

  std::vector<cv::Point> points;
  const cv::Rect bounds = CrosshairBounds(size);
  for (int y = bounds.y; y < bounds.br().y; ++y) {
    for (int x = bounds.x; x < bounds.br().x; ++x) points.push_back({x, y});
  }
  cv::RNG rng(3);
  for (int i = 0; i < 200; ++i)
    points.push_back({rng.uniform(0, size.width), rng.uniform(0, size.height)});
  points.push_back({0, 0});
  points.push_back({size.width - 1, size.height - 1});
  const cv::Mat sourceShown = pass.sourceImage->mat.clone();
  const cv::Mat colorShown = pass.colorImage->mat.clone();
  int covered = 0;
  for (cv::Point p : points) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    const Probe probe = ProbePixel(pass, parameters, p);
    ASSERT_TRUE(probe.inside);
    EXPECT_EQ(probe.sourceBytes, BytesOf(clean.sourceImage->mat, p));
    EXPECT_EQ(probe.colorBytes, BytesOf(clean.colorImage->mat, p));
    EXPECT_EQ(probe.edgeBytes, BytesOf(clean.edgeImage->mat, p));
    EXPECT_EQ(probe.shownColorBytes, BytesOf(pass.colorImage->mat, p));
    const bool shownDiffers = BytesOf(pass.sourceImage->mat, p) != probe.sourceBytes ||
                              BytesOf(pass.colorImage->mat, p) != probe.colorBytes;
    if (shownDiffers) {
      EXPECT_TRUE(probe.underCrosshair);
    }
    covered += probe.underCrosshair ? 1 : 0;
    // The explanations give the bytes the images hold.
    ASSERT_TRUE(probe.color.written);
    const std::vector<int> color = probe.colorBytes;
    EXPECT_EQ(probe.color.bytes,
              std::vector<int>(color.begin(), color.begin() + long(probe.color.bytes.size())));
    if (probe.edge.written) {
      EXPECT_EQ(probe.edge.bytes,
                std::vector<int>(probe.edgeBytes.begin(),
                                 probe.edgeBytes.begin() + long(probe.edge.bytes.size())));
    }
    EXPECT_EQ(probe.edge.operation, c.counts.color == 1 ? "Sobel" : "Difference");
  }
  EXPECT_GT(covered, 0);
  // The probes left the images as the views show them, crosshair and all.
  EXPECT_EQ(cv::norm(pass.sourceImage->mat, sourceShown, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(pass.colorImage->mat, colorShown, cv::NORM_INF), 0);
  // The level counts are those of the images without the crosshair.
  const PassCounts counts = CountPassLevels(pass);
  LevelCounts source, color;
  CountLevels(clean.sourceImage->mat, source);
  CountLevels(clean.colorImage->mat, color);
  EXPECT_EQ(counts.source.counts, source.counts);
  EXPECT_EQ(counts.color.counts, color.counts);
  // Counted beside the stream from the images in place: before the next pass writes, the images
  // move to other samples while the count may still read theirs, which are then never written.
  LevelCounter counter;
  ASSERT_TRUE(counter.Start(pass));
  const cv::Mat heldSource = pass.sourceImage->mat, heldColor = pass.colorImage->mat;
  const bool moved = counter.Reclaim(pass);
  const bool sourceMoved = pass.sourceImage->mat.datastart != heldSource.datastart;
  const bool colorMoved = pass.colorImage->mat.datastart != heldColor.datastart;
  EXPECT_EQ(moved, sourceMoved || colorMoved);
  std::optional<PassCounts> beside;
  if (!sourceMoved || !colorMoved) {
    // An image keeps its samples only once no count reads them.
    beside = counter.TakeIfDone();
    ASSERT_TRUE(beside.has_value());
  }
  pass.sourceImage->mat.setTo(cv::Scalar::all(1));
  pass.colorImage->mat.setTo(cv::Scalar::all(2));
  if (!beside) beside = WaitForCounts(counter);
  if (sourceMoved) {
    EXPECT_EQ(cv::norm(heldSource, sourceShown, cv::NORM_INF), 0);
  }
  if (colorMoved) {
    EXPECT_EQ(cv::norm(heldColor, colorShown, cv::NORM_INF), 0);
  }
  ASSERT_TRUE(beside.has_value());
  EXPECT_EQ(beside->source.channels, c.frameChannels);
  EXPECT_EQ(beside->source.counts, source.counts);
  EXPECT_EQ(beside->color.channels, c.counts.color);
  EXPECT_EQ(beside->color.counts, color.counts);
}

INSTANTIATE_TEST_SUITE_P(Formats, ProbeTable, ::testing::ValuesIn(kProbeCases), RowName);

// One count at a time; an abandoned count gives nothing and leaves the counter free for the next,
// which may count images of another size; a pass without a color image is not counted.
TEST(LevelCounter, CountsOneAtATimeAndAbandonsWithoutWaiting) {
  WorkingImages small, large, none;
  ASSERT_TRUE(AllocateWorkingImages(small, {33, 17}, 3, {3, 1}));
  ASSERT_TRUE(AllocateWorkingImages(large, {301, 203}, 3, {3, 3}));
  RunPass(*WrapImage(RandomFrame({33, 17}, 5)), small, PassParameters{});
  RunPass(*WrapImage(RandomFrame({301, 203}, 6)), large, PassParameters{});
  LevelCounter counter;
  EXPECT_FALSE(counter.Start(none));
  EXPECT_FALSE(counter.busy());
  ASSERT_TRUE(counter.Start(small));
  EXPECT_TRUE(counter.busy());
  EXPECT_FALSE(counter.Start(large));
  counter.Abandon();
  EXPECT_FALSE(counter.busy());
  EXPECT_FALSE(counter.TakeIfDone().has_value());
  for (const WorkingImages* pass : {&large, &small}) {
    ASSERT_TRUE(counter.Start(*pass));
    const std::optional<PassCounts> counts = WaitForCounts(counter);
    ASSERT_TRUE(counts.has_value());
    EXPECT_FALSE(counter.busy());
    const PassCounts expected = CountPassLevels(*pass);
    EXPECT_EQ(counts->source.counts, expected.source.counts);
    EXPECT_EQ(counts->color.channels, expected.color.channels);
    EXPECT_EQ(counts->color.counts, expected.color.counts);
  }
}

TEST(ProbeLine, TabSeparatedFieldsWithCommaSeparatedBytes) {
  Probe probe;
  probe.at = {12, 7};
  probe.sourceBytes = {10, 20, 30};
  probe.colorBytes = {254};
  probe.edgeBytes = {0, 255, 255};
  EXPECT_EQ(ProbeLine(probe), "12\t7\t10,20,30\t254\t0,255,255");
}

}  // namespace
}  // namespace morvik
