// The aperture-3 Sobel edge detector's row kernel over the vector layer of fast_simd.h, built
// once per instruction set.
#pragma once

#include <cstdint>

#include "pixel/fast_simd.h"

namespace morvik::fast::MORVIK_SIMD_NS {

namespace {

// Magnitude of a weighted sum held to a byte: -40 gives 40 and -300 gives 255, as Abs16 followed
// by PackU8 does for whole chunks.
MORVIK_INLINE uint8_t Saturate(int s) {
  s = s < 0 ? -s : s;
  return uint8_t(s > 255 ? 255 : s);
}

// One border sample, with the edge samples repeated beyond the border.
MORVIK_INLINE uint8_t SobelAt(const uint8_t* const rows[3], const int* taps, int x, int width) {
  int s = 0;
  for (int r = 0; r < 3; ++r) {
    // Only the column is clamped here; the caller has already repeated the edge rows in `rows`.
    for (int c = 0; c < 3; ++c) s += taps[3 * r + c] * rows[r][Replicate(x + c - 1, width)];
  }
  return Saturate(s);
}

// The first-order map: |2 (right + below + below-right - above-left - above - left)|.
MORVIK_INLINE VI FirstOrderChunk(const uint8_t* const rows[3], int x) {
  const VI ul = LoadU(rows[0] + x - 1), uc = LoadU(rows[0] + x), ml = LoadU(rows[1] + x - 1);
  const VI mr = LoadU(rows[1] + x + 1), dc = LoadU(rows[2] + x), dr = LoadU(rows[2] + x + 1);
  const auto half = [&](VI (*h)(VI)) {
    // The sum stays within -765 .. 765, so doubling its magnitude (at most 1530) cannot overflow
    // 16 bits before PackU8 saturates it.
    const VI s = Sub16(Add16(Add16(h(mr), h(dc)), h(dr)), Add16(Add16(h(ul), h(uc)), h(ml)));
    return Shl16<1>(Abs16(s));
  };
  return PackU8(half(Lo16), half(Hi16));
}

// Expects one byte a pixel, a width of at least kLanes8 + 2, and an output apart from the input,
// whose neighbouring rows are still read.
void Sobel3Rows(const View& in, const View& out, const int* taps, int y0, int y1) {
  constexpr int N = kLanes8;
  const int width = in.width, height = in.height;
  static constexpr int kFirstOrder[9] = {-2, -2, 0, -2, 0, 2, 0, 2, 2};
  bool firstOrder = true;
  int used = 0, tapRow[9], tapCol[9];
  VI weight[9];
  for (int i = 0; i < 9; ++i) {
    firstOrder = firstOrder && taps[i] == kFirstOrder[i];
    if (taps[i] == 0) continue;
    tapRow[used] = i / 3;
    tapCol[used] = i % 3 - 1;
    weight[used] = Set16(taps[i]);
    ++used;
  }
  for (int y = y0; y < y1; ++y) {
    const uint8_t* const rows[3] = {Row(in, Replicate(y - 1, height)), Row(in, y),
                                    Row(in, Replicate(y + 1, height))};
    uint8_t* o = Row(out, y);
    o[0] = SobelAt(rows, taps, 0, width);
    o[width - 1] = SobelAt(rows, taps, width - 1, width);
    for (int x = 1;; x += N) {
      const bool last = x + N >= width - 1;
      // Steps back to end at width-2, recomputing some pixels: with N = 32 and width 100, x goes
      // 1, 33, 65, then 67 instead of 97.
      if (last) x = width - 1 - N;
      if (firstOrder) {
        StoreU(o + x, FirstOrderChunk(rows, x));
      } else {
        // Products may wrap, but the final sum must fit in signed 16 bits: tap magnitudes adding
        // up to at most 128 guarantee it (128 * 255 = 32640).
        VI lo = Zero(), hi = Zero();
        for (int t = 0; t < used; ++t) {
          const VI v = LoadU(rows[tapRow[t]] + x + tapCol[t]);
          lo = Add16(lo, Mullo16(Lo16(v), weight[t]));
          hi = Add16(hi, Mullo16(Hi16(v), weight[t]));
        }
        StoreU(o + x, PackU8(Abs16(lo), Abs16(hi)));
      }
      if (last) break;
    }
  }
}

}  // namespace

}  // namespace morvik::fast::MORVIK_SIMD_NS
