#include "pixel/histogram.h"

#include <algorithm>
#include <mutex>

#include "pixel/cpu.h"
#include "pixel/workers.h"

namespace morvik {

namespace {

using Counts = std::array<std::array<uint32_t, 256>, 4>;

// Counts rows y0 .. y1-1 into c. Samples go to several tables in turn (four for one channel, two
// per channel otherwise), so that a run of equal levels (a flat area) does not wait on one
// counter; the tables are added up once at the end.
void CountRows(const cv::Mat& image, int y0, int y1, Counts& c) {
  const int channels = image.channels();
  const size_t n = size_t(image.cols) * size_t(channels);
  uint32_t part[4][4][256] = {};  // [table][channel][level]
  for (int y = y0; y < y1; ++y) {
    const uchar* row = image.ptr<uchar>(y);
    size_t i = 0;
    if (channels == 1) {
      for (; i + 4 <= n; i += 4) {
        ++part[0][0][row[i]];
        ++part[1][0][row[i + 1]];
        ++part[2][0][row[i + 2]];
        ++part[3][0][row[i + 3]];
      }
    } else if (channels == 3) {
      for (; i + 6 <= n; i += 6) {
        ++part[0][0][row[i]];
        ++part[0][1][row[i + 1]];
        ++part[0][2][row[i + 2]];
        ++part[1][0][row[i + 3]];
        ++part[1][1][row[i + 4]];
        ++part[1][2][row[i + 5]];
      }
    }
    for (; i < n; i += size_t(channels)) {
      for (int k = 0; k < channels; ++k) ++part[0][k][row[i + size_t(k)]];
    }
  }
  for (int k = 0; k < channels; ++k) {
    for (int v = 0; v < 256; ++v) {
      c[size_t(k)][size_t(v)] += part[0][k][v] + part[1][k][v] + part[2][k][v] + part[3][k][v];
    }
  }
}

}  // namespace

bool CountLevels(const cv::Mat& image, LevelCounts& counts, bool oneThread) {
  counts = LevelCounts{};
  if (image.empty() || image.dims != 2 || image.depth() != CV_8U || image.channels() > 4) {
    return false;
  }
  counts.channels = image.channels();
  // Below a quarter of a megabyte per thread a helper costs more than it saves.
  const size_t bytes = image.total() * image.elemSize();
  if (oneThread) {
    CountRows(image, 0, image.rows, counts.counts);
    return true;
  }
  const int threads = int(std::max<size_t>(
      1, std::min<size_t>({size_t(PixelThreads()), size_t(image.rows), bytes >> 18})));
  std::mutex merge;
  fast::RunOnRows(image.rows, threads, [&](int y0, int y1) {
    Counts local{};
    CountRows(image, y0, y1, local);
    const std::lock_guard<std::mutex> lock(merge);
    for (int k = 0; k < counts.channels; ++k) {
      for (int v = 0; v < 256; ++v)
        counts.counts[size_t(k)][size_t(v)] += local[size_t(k)][size_t(v)];
    }
  });
  return true;
}

void ReplaceCounts(LevelCounts& counts, const cv::Mat& before, const cv::Mat& after) {
  if (before.size() != after.size() || before.type() != after.type()) return;
  if (before.depth() != CV_8U || before.channels() != counts.channels) return;
  const int channels = before.channels();
  for (int y = 0; y < before.rows; ++y) {
    const uchar* b = before.ptr<uchar>(y);
    const uchar* a = after.ptr<uchar>(y);
    for (int i = 0; i < before.cols * channels; ++i) {
      const size_t k = size_t(i % channels);
      --counts.counts[k][b[i]];
      ++counts.counts[k][a[i]];
    }
  }
}

}  // namespace morvik
