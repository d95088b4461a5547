// The difference edge detector's row kernel over the vector layer of fast_simd.h, built once
// per instruction set.
#pragma once

#include <cstdint>

#include "pixel/fast_simd.h"

namespace morvik::fast::MORVIK_SIMD_NS {

namespace {

// x div 100 for x in 0 .. 65535, as (x div 4) div 25.
MORVIK_INLINE VI Div100(VI x) {
  return Shr16<4>(MulhiU16(Shr16<2>(x), Set16(41944)));
}

// Edge marks (0xFF for an edge) of the kLanes8 samples at m, with the rows above and below at
// u and d and the left and right neighbours s bytes away.
MORVIK_INLINE VI EdgeMarks(const uint8_t* u, const uint8_t* m, const uint8_t* d, int s,
                           VI percent) {
  const VI v[9] = {LoadU(u - s), LoadU(u), LoadU(u + s), LoadU(m - s), LoadU(m + s),
                   LoadU(d - s), LoadU(d), LoadU(d + s), LoadU(m)};
  VI hi = v[8], lo = v[8];
  for (int i = 0; i < 8; ++i) {
    hi = MaxU8(hi, v[i]);
    lo = MinU8(lo, v[i]);
  }
  VI marks[2];
  for (int h = 0; h < 2; ++h) {
    const auto half = [h](VI x) { return h == 0 ? Lo16(x) : Hi16(x); };
    VI sum = half(v[0]);
    for (int i = 1; i < 8; ++i) sum = Add16(sum, half(v[i]));
    const VI mean = Shr16<3>(sum);
    const VI tolerance = Div100(Mullo16(mean, percent));
    // The largest deviation from the mean is that of the brightest or of the darkest sample.
    marks[h] =
        Or(CmpGt16(Sub16(half(hi), mean), tolerance), CmpGt16(Sub16(mean, half(lo)), tolerance));
  }
  return PackS8(marks[0], marks[1]);
}

void DifferenceRow(const uint8_t* u, const uint8_t* m, const uint8_t* d, int ci, uint8_t* out,
                   int co, int width, VI percent) {
  constexpr int N = kLanes8;
  const VI ones = Set8(-1);
  alignas(32) uint8_t marks[3 * N];
  // Pixels 1 .. width-2 in chunks of N; the last chunk ends at width-2 and may overlap.
  for (int x = 1;; x += N) {
    const bool last = x + N >= width - 1;
    if (last) x = width - 1 - N;
    const size_t at = size_t(x) * size_t(ci);
    for (int k = 0; k < ci; ++k) {
      const VI e = EdgeMarks(u + at + k * N, m + at + k * N, d + at + k * N, ci, percent);
      if (ci == co) {
        StoreU(out + at + k * N, Xor(e, ones));
      } else {
        StoreU(marks + k * N, e);
      }
    }
    if (ci == 3 && co == 1) {
      VI a, b, c;
      Load3(marks, a, b, c);
      StoreU(out + x, Xor(And(And(a, b), c), ones));
    } else if (ci == 3 && co == 4) {
      for (int i = 0; i < N; ++i) {
        for (int k = 0; k < 3; ++k) out[size_t(x + i) * 4 + k] = uint8_t(~marks[3 * i + k]);
      }
    } else if (ci == 1 && co != 1) {
      for (int i = 0; i < N; ++i) {
        for (int k = 0; k < co; ++k) out[size_t(x + i) * size_t(co) + k] = uint8_t(~marks[i]);
      }
    }
    if (last) break;
  }
}

void DifferenceRows(const View& in, const View& out, int percent, int y0, int y1) {
  const VI p = Set16(percent);
  for (int y = y0; y < y1; ++y) {
    DifferenceRow(Row(in, y == 0 ? 0 : y - 1), Row(in, y), Row(in, y + 1), in.channels, Row(out, y),
                  out.channels, in.width, p);
  }
}

}  // namespace

}  // namespace morvik::fast::MORVIK_SIMD_NS
