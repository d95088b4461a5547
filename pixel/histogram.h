#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>

namespace morvik {

// How often each level 0 .. 255 occurs in each channel of an image.
struct LevelCounts {
  int channels = 0;
  std::array<std::array<uint32_t, 256>, 4> counts{};
};

// Counts the levels of each channel of an 8-bit image with 1 to 4 channels, spread over the
// pixel threads when it is large, or on the calling thread alone with `oneThread` (a caller that
// is not the pixel threads' own). Returns false (counts cleared) for any other image.
bool CountLevels(const cv::Mat& image, LevelCounts& counts, bool oneThread = false);

// Moves the samples of `before` (the same size and type as `after`, 8-bit) from the counts to
// those of `after`: the counts of an image in which one area was replaced.
void ReplaceCounts(LevelCounts& counts, const cv::Mat& before, const cv::Mat& after);

}  // namespace morvik
