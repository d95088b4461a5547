// The level counts of an image's channels.
#include <gtest/gtest.h>

#include <array>
#include <opencv2/core.hpp>

#include "pixel/histogram.h"

namespace morvik {
namespace {

using Table = std::array<std::array<uint32_t, 256>, 4>;

Table PlainCount(const cv::Mat& image) {
  Table plain{};
  const int channels = image.channels();
  for (int y = 0; y < image.rows; ++y) {
    for (int i = 0; i < image.cols * channels; ++i) ++plain[size_t(i % channels)][image.ptr(y)[i]];
  }
  return plain;
}

// Counts over the pixel threads equal a plain count, for every channel count, on a view with an
// odd width, padded rows and a flat area.
TEST(CountLevels, EqualsAPlainCount) {
  for (int channels : {1, 2, 3, 4}) {
    SCOPED_TRACE(channels);
    cv::Mat image(517, 1001, CV_8UC(channels));
    cv::RNG(7).fill(image, cv::RNG::UNIFORM, 0, 256);
    image(cv::Rect(0, 0, 300, 200)).setTo(cv::Scalar::all(9));
    const cv::Mat view = image(cv::Rect(3, 1, 997, 515));
    LevelCounts counts;
    ASSERT_TRUE(CountLevels(view, counts));
    EXPECT_EQ(counts.channels, channels);
    EXPECT_EQ(counts.counts, PlainCount(view));
  }
}

TEST(CountLevels, RefusesOtherImagesAndClearsTheCounts) {
  LevelCounts counts;
  ASSERT_TRUE(CountLevels(cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)), counts));
  EXPECT_FALSE(CountLevels(cv::Mat(4, 4, CV_16UC1, cv::Scalar(1)), counts));
  EXPECT_EQ(counts.channels, 0);
  EXPECT_EQ(counts.counts[0][1], 0u);
  EXPECT_FALSE(CountLevels(cv::Mat(), counts));
  EXPECT_FALSE(CountLevels(cv::Mat::zeros(4, 4, CV_8UC(5)), counts));
}

// Replacing an area's counts gives the counts of the image with that area replaced.
TEST(ReplaceCounts, GivesTheCountsOfTheChangedImage) {
  cv::Mat image(40, 50, CV_8UC3);
  cv::RNG(11).fill(image, cv::RNG::UNIFORM, 0, 256);
  LevelCounts counts;
  ASSERT_TRUE(CountLevels(image, counts));
  const cv::Rect area(7, 9, 13, 5);
  const cv::Mat before = image(area).clone();
  image(area).setTo(cv::Scalar(0, 255, 17));
  ReplaceCounts(counts, before, image(area));
  EXPECT_EQ(counts.counts, PlainCount(image));
}

}  // namespace
}  // namespace morvik
