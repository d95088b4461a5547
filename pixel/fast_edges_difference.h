// The difference edge detector's row kernel over the vector layer of fast_simd.h, built once
// per instruction set.
#pragma once

#include <cstdint>

#include "pixel/fast_simd.h"

namespace morvik::fast::MORVIK_SIMD_NS {

namespace {

// Samples as 16-bit lanes in their own order, and back.
#if defined(__AVX2__)
MORVIK_INLINE VI Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
MORVIK_INLINE VI Narrow(VI lo, VI hi) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}
#else
MORVIK_INLINE VI Widen(const uint8_t* p) {
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
MORVIK_INLINE VI Narrow(VI lo, VI hi) {
  return _mm_packus_epi16(lo, hi);
}
#endif

MORVIK_INLINE VI SubSatU8(VI a, VI b) {
#if defined(__AVX2__)
  return _mm256_subs_epu8(a, b);
#else
  return _mm_subs_epu8(a, b);
#endif
}

// The tolerance (mean x percent) div 100 for means 0 .. 255 in 16-bit lanes. Below 100 percent
// one high product with ceil(65536 percent / 100) is exact: its error stays below 255 / 65536,
// less than the 1 / 100 between the quotient's fraction and the next integer. From 100 percent
// on, as ((mean x percent) div 4) div 25.
template <bool Small>
MORVIK_INLINE VI ToleranceOf(VI mean, VI factor) {
  if constexpr (Small) return MulhiU16(mean, factor);
  return Shr16<4>(MulhiU16(Shr16<2>(Mullo16(mean, factor)), Set16(41944)));
}

// Pixels a segment of a row: the column sums and extremes of the three rows are made for a
// segment at a time, once for each sample, and read at the three columns of each test.
constexpr int kSegmentPixels = 256;
// Room for a segment's samples and the columns either side.
constexpr int kSegmentSamples = (kSegmentPixels + 2) * 3;

// What the tests read of a segment's columns, per sample: the sums of the rows above and below
// (near) and of all three rows (all), the largest and smallest of the three samples.
struct Columns {
  alignas(32) int16_t near[kSegmentSamples];
  alignas(32) int16_t all[kSegmentSamples];
  alignas(32) uint8_t top[kSegmentSamples];
  alignas(32) uint8_t bottom[kSegmentSamples];
};

// The columns of samples [from, to) at index 0 of c; to - from is at least kLanes8.
MORVIK_INLINE void MakeColumns(const uint8_t* u, const uint8_t* m, const uint8_t* d, int from,
                               int to, Columns& c) {
  constexpr int N = kLanes8;
  for (int t = from;; t += N) {
    const bool last = t + N >= to;
    if (last) t = to - N;
    const int i = t - from;
    const VI a = LoadU(u + t), b = LoadU(m + t), e = LoadU(d + t);
    StoreU(c.top + i, MaxU8(MaxU8(a, e), b));
    StoreU(c.bottom + i, MinU8(MinU8(a, e), b));
    for (int h = 0; h < 2; ++h) {
      const VI outer = Add16(Widen(u + t + h * N / 2), Widen(d + t + h * N / 2));
      StoreU(c.near + i + h * N / 2, outer);
      StoreU(c.all + i + h * N / 2, Add16(outer, Widen(m + t + h * N / 2)));
    }
    if (last) break;
  }
}

// Non-edge marks (0xFF where no sample is farther from the mean of the eight neighbours than the
// tolerance) of the kLanes8 samples at index i of the columns, the neighbouring columns S samples
// away: the eight neighbours are the three rows of both neighbouring columns and the rows above
// and below of the sample's own.
template <int S, bool Small>
MORVIK_INLINE VI QuietMarks(const Columns& c, int i, VI factor) {
  constexpr int H = kLanes8 / 2;
  const VI top = MaxU8(MaxU8(LoadU(c.top + i - S), LoadU(c.top + i)), LoadU(c.top + i + S));
  const VI bottom =
      MinU8(MinU8(LoadU(c.bottom + i - S), LoadU(c.bottom + i)), LoadU(c.bottom + i + S));
  VI upper[2], lower[2];
  for (int h = 0; h < 2; ++h) {
    const int j = i + h * H;
    const VI sum =
        Add16(Add16(LoadU(c.all + j - S), LoadU(c.all + j + S)), LoadU(c.near + j));
    const VI mean = Shr16<3>(sum);
    const VI t = ToleranceOf<Small>(mean, factor);
    upper[h] = Add16(mean, t);
    // Below 0 packs to 0: no sample lies below then.
    lower[h] = Sub16(mean, t);
  }
  // A sample above mean + tolerance (which packs to at most 255, above every sample) or below
  // mean - tolerance is an edge.
  const VI over = SubSatU8(top, Narrow(upper[0], upper[1]));
  const VI under = SubSatU8(Narrow(lower[0], lower[1]), bottom);
  return CmpEq8(Or(over, under), Zero());
}

template <int Ci, bool Small>
void DifferenceRow(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* out, int co,
                   int width, VI factor) {
  constexpr int N = kLanes8;
  Columns columns;
  alignas(32) uint8_t marks[3 * N];
  // Pixels 1 .. width-2, a segment at a time, in chunks of N; the last chunk of the row ends at
  // width-2 and may overlap the one before.
  for (int p0 = 1; p0 < width - 1; p0 += kSegmentPixels) {
    const int p1 = p0 + kSegmentPixels < width - 1 ? p0 + kSegmentPixels : width - 1;
    // A last segment narrower than a chunk starts a chunk before its end (the row is at least
    // kMinStencilWidth wide): its chunk overlaps the segment before.
    const int start = p1 - p0 >= N ? p0 : p1 - N;
    // The columns of samples (start - 1) ci .. (p1 + 1) ci.
    const int base = (start - 1) * Ci;
    MakeColumns(u, m, d, base, (p1 + 1) * Ci, columns);
    for (int x = start;; x += N) {
      const bool last = x + N >= p1;
      if (last) x = p1 - N;
      const int at = x * Ci;
      for (int k = 0; k < Ci; ++k) {
        const VI quiet = QuietMarks<Ci, Small>(columns, at + k * N - base, factor);
        if (Ci == co) {
          StoreU(out + at + k * N, quiet);
        } else {
          StoreU(marks + k * N, quiet);
        }
      }
      if (Ci == 3 && co == 1) {
        // No edge in one of the three channels: no edge.
        VI a, b, c;
        Load3(marks, a, b, c);
        StoreU(out + x, Or(Or(a, b), c));
      } else if (Ci == 3 && co == 4) {
        for (int j = 0; j < N; ++j) {
          for (int k = 0; k < 3; ++k) out[size_t(x + j) * 4 + k] = marks[3 * j + k];
        }
      } else if (Ci == 1 && co != 1) {
        for (int j = 0; j < N; ++j) {
          for (int k = 0; k < co; ++k) out[size_t(x + j) * size_t(co) + k] = marks[j];
        }
      }
      if (last) break;
    }
  }
}

template <int Ci, bool Small>
void DifferenceRowsOf(const View& in, const View& out, VI factor, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    DifferenceRow<Ci, Small>(Row(in, y == 0 ? 0 : y - 1), Row(in, y), Row(in, y + 1), Row(out, y),
                             out.channels, in.width, factor);
  }
}

void DifferenceRows(const View& in, const View& out, int percent, int y0, int y1) {
  // Below 100 percent the factor of the single high product, else the percent itself.
  const bool small = percent < 100;
  const VI factor = Set16(small ? (percent * 65536 + 99) / 100 : percent);
  if (in.channels == 3) {
    (small ? DifferenceRowsOf<3, true> : DifferenceRowsOf<3, false>)(in, out, factor, y0, y1);
  } else {
    (small ? DifferenceRowsOf<1, true> : DifferenceRowsOf<1, false>)(in, out, factor, y0, y1);
  }
}

}  // namespace

}  // namespace morvik::fast::MORVIK_SIMD_NS
