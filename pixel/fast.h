#pragma once

#include <cstddef>
#include <cstdint>

// Row kernels of the fast paths, one set per instruction-set level. They see images as plain
// views so that the files built with wider instruction sets share no inline code with the rest.
namespace morvik::fast {

// Interleaved 8-bit samples: rows `step` bytes apart, `channels` bytes a pixel. A plain record:
// no inline code here may be shared by files built for different instruction sets.
struct View {
  uint8_t* data;
  size_t step;
  int width, height, channels;
};

// Converts rows y0 .. y1-1 of in into model `code` in out (same size). blueFirst: the blue
// level is at byte 0 (else at byte 2).
using ConvertRowsFn = void (*)(const View& in, const View& out, int code, bool blueFirst, int y0,
                               int y1);

// Difference edge map of rows y0 .. y1-1 (each below the last row) with percent 1 .. 256.
using DifferenceRowsFn = void (*)(const View& in, const View& out, int percent, int y0, int y1);

// |3 x 3 correlation| saturated to 0 .. 255 for rows y0 .. y1-1, the edge samples repeated
// beyond the border; taps[3 * r + c] weighs row r-1 and column c-1 around the sample.
using Sobel3RowsFn = void (*)(const View& in, const View& out, const int* taps, int y0, int y1);

// The horizontal taps of a bilinear scaling, four output samples a group. A group reads sixteen
// bytes of the source row: with one run, sixteen at its offset; with two, eight at each of its
// two offsets. For each of its samples `control` picks the left and the right tap out of those
// sixteen bytes (as the low bytes of two 16-bit lanes, zero above) and `weights` holds their
// weights.
struct AcrossGroups {
  const int32_t* offsets;  // `runs` a group
  const int8_t* control;   // sixteen a group
  const int16_t* weights;  // eight a group
  int groups;              // a multiple of four
  int runs;                // 1 or 2
};

// Blends a source row across: sample 4 g + j of out is (left * w0 + right * w1) >> 4 for tap
// pair j of group g, 4 x groups samples.
using BlendAcrossFn = void (*)(const AcrossGroups& groups, const uint8_t* row, int16_t* out);

// Blends two source rows across, as BlendAcrossFn each, reading the groups once.
using BlendAcrossPairFn = void (*)(const AcrossGroups& groups, const uint8_t* first,
                                   const uint8_t* second, int16_t* firstOut, int16_t* secondOut);

// An output row from two rows blended across: ((upper * b0) >> 16 + (lower * b1) >> 16 + 2) >> 2
// saturated to 0 .. 255, for `samples` samples.
using BlendDownFn = void (*)(const int16_t* upper, const int16_t* lower, int b0, int b1,
                             uint8_t* out, int samples);

// The kernels of one instruction-set level.
struct Kernels {
  ConvertRowsFn convert;
  DifferenceRowsFn difference;
  Sobel3RowsFn sobel3;
  BlendAcrossFn blendAcross;
  BlendAcrossPairFn blendAcrossPair;
  BlendDownFn blendDown;
};

// The SSE4.1 kernels (x86-64 builds only); only to be called when the CPU supports SSE4.1.
const Kernels& Sse41Kernels();
// The AVX2 kernels (x86-64 builds only); only to be called when the CPU supports AVX2 and FMA.
const Kernels& Avx2Kernels();

// The byte of a relative level whose quotient numerator / denominator (both above 0) lies near
// the step to byte n (0 .. 254) of 162 atan(quotient): n when the quotient reaches tan(n / 162),
// else n - 1. For the rare estimates too near a step to trust.
int LevelByteNearStep(int n, int numerator, int denominator);

}  // namespace morvik::fast

namespace morvik::fast {

// Narrowest image the stencil kernels (difference, Sobel) take: one vector of samples between
// the two border columns.
constexpr int kMinStencilWidth = 34;

}  // namespace morvik::fast
