#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "pixel/fast.h"

// Bilinear scaling of 8-bit images row by row, to the bytes of OpenCV's cv::resize with
// INTER_LINEAR, so that the rows of one copy can be shared out over threads or made a band at
// a time. cv::resize is the reference it is compared with.
namespace morvik {

// The coefficients of one scaling from one size to another: for every output pixel the left
// source column and the weights of it and its right neighbour, for every output row the upper
// source row and the weights of it and the row below, in the library's 11-bit fixed point.
struct BilinearPlan {
  cv::Size from, to;
  int channels = 0;
  std::vector<int> columns;       // per output pixel: the first source sample of the left tap
  std::vector<int16_t> weightsX;  // per output pixel: left and right weight
  std::vector<int> rows;          // per output row: the upper source row (may be -1)
  std::vector<int16_t> weightsY;  // per output row: upper and lower weight
  int twoTaps = 0;                // output pixels before the right border, which blend two taps
  int fourByteTaps = 0;           // output pixels whose right tap has four bytes within the row
  // The same taps in groups of four samples for the fast kernels (fast::AcrossGroups): in one
  // run of sixteen bytes a group where every group's taps fit one, else in two runs of eight;
  // no groups when some group's taps fit neither.
  std::vector<int32_t> acrossOffsets;
  std::vector<int8_t> acrossControl;
  std::vector<int16_t> acrossWeights;
  int acrossGroups = 0;
  int acrossRuns = 0;
};

// Plans the scaling of `channels`-channel 8-bit images from `from` to `to`. False when the
// library takes another way for these sizes (the same size is a copy; halving both ways averages
// areas) or the sizes are empty: then cv::resize is the way.
bool PlanBilinear(cv::Size from, cv::Size to, int channels, BilinearPlan& plan);

// The plan PlanBilinear makes for these sizes, from the last few this thread asked for, or null
// where PlanBilinear gives none. Display copies are made at the same sizes frame after frame.
// May throw std::bad_alloc.
std::shared_ptr<const BilinearPlan> CachedBilinearPlan(cv::Size from, cv::Size to, int channels);

// The samples of one source row blended across, per output sample (to.width x channels of
// them), shifted down by 4 bits into 16: what the vertical step combines.
void BlendAcross(const BilinearPlan& plan, const uint8_t* sourceRow, int16_t* blended);

// The room one blended row takes in the work area: its samples rounded up to whole steps of the
// fast kernels, and a little more.
inline int BlendedRowRoom(const BilinearPlan& plan) {
  return (plan.to.width * plan.channels + 15) / 16 * 16 + 4;
}
// The size of the work area BilinearRows needs: three blended rows.
inline int BilinearWork(const BilinearPlan& plan) {
  return 3 * BlendedRowRoom(plan);
}
// Writes output rows y0 .. y1-1 of the planned scaling of `from` into `to` (both 8-bit with the
// plan's sizes and channel count) with the given fast kernels, or the plain code when none.
// `work` holds BilinearWork(plan) values. Allocates nothing.
void BilinearRows(const BilinearPlan& plan, const cv::Mat& from, cv::Mat& to, int y0, int y1,
                  int16_t* work, const fast::Kernels* kernels = nullptr);

// The matrix a display copy of `image` at `size` is written into: `scaled` itself when it has
// that size and type and no other matrix shares its samples, else a new one. May throw
// std::bad_alloc.
cv::Mat DisplayTarget(const cv::Mat& image, cv::Size size, const cv::Mat& scaled);

}  // namespace morvik
