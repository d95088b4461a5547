// The bilinear scaling's row kernels over the vector layer of fast_simd.h, built once per
// instruction set: the blend across a source row by planned groups of taps, and the blend of two
// such rows down into an output row.
#pragma once

#include <cstdint>

#include "pixel/fast_simd.h"

namespace morvik::fast::MORVIK_SIMD_NS {

namespace {

// The sixteen bytes a group reads: sixteen at its offset, or eight at each of its two.
template <int Runs>
MORVIK_INLINE __m128i GroupBytes(const uint8_t* row, const int32_t* offsets) {
  if constexpr (Runs == 1) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + offsets[0]));
  } else {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[0]));
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double*>(row + offsets[1])));
  }
}

// Rows blended across by groups of `Runs` runs, `Rows` (1 or 2) rows at a time with the same
// offsets, shuffles and weights.
template <int Runs, int Rows>
void BlendAcrossRuns(const AcrossGroups& g, const uint8_t* const (&row)[Rows],
                     int16_t* const (&out)[Rows]) {
  const int32_t* offsets = g.offsets;
  const int8_t* control = g.control;
  const int16_t* weights = g.weights;
  const int groups = g.groups;
  // Four groups (sixteen samples) a step; the plan pads the groups to a multiple of four.
  for (int i = 0; i < groups; i += 4, offsets += 4 * Runs, control += 64, weights += 32) {
#if defined(__AVX2__)
    const VI shuffle[2] = {LoadU(control), LoadU(control + 32)};
    const VI weight[2] = {LoadU(weights), LoadU(weights + 16)};
#pragma GCC unroll 2
    for (int r = 0; r < Rows; ++r) {
      VI sums[2];
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        const VI bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(GroupBytes<Runs>(row[r], offsets + 2 * Runs * h)),
            GroupBytes<Runs>(row[r], offsets + 2 * Runs * h + Runs), 1);
        sums[h] = _mm256_srai_epi32(_mm256_madd_epi16(Shuffle8(bytes, shuffle[h]), weight[h]), 4);
      }
      // The packing works per 128-bit half: put groups 0, 1, 2, 3 back in order.
      StoreU(out[r] + 4 * i, _mm256_permute4x64_epi64(_mm256_packs_epi32(sums[0], sums[1]), 0xD8));
    }
#else
#pragma GCC unroll 2
    for (int r = 0; r < Rows; ++r) {
      for (int h = 0; h < 4; h += 2) {
        VI sums[2];
        for (int k = 0; k < 2; ++k) {
          const VI taps = Shuffle8(GroupBytes<Runs>(row[r], offsets + Runs * (h + k)),
                                   LoadU(control + 16 * (h + k)));
          sums[k] = _mm_srai_epi32(_mm_madd_epi16(taps, LoadU(weights + 8 * (h + k))), 4);
        }
        StoreU(out[r] + 4 * i + 4 * h, _mm_packs_epi32(sums[0], sums[1]));
      }
    }
#endif
  }
}

void BlendAcross(const AcrossGroups& g, const uint8_t* row, int16_t* out) {
  const uint8_t* const rows[1] = {row};
  int16_t* const outs[1] = {out};
  if (g.runs == 1) {
    BlendAcrossRuns<1, 1>(g, rows, outs);
  } else {
    BlendAcrossRuns<2, 1>(g, rows, outs);
  }
}

void BlendAcrossPair(const AcrossGroups& g, const uint8_t* first, const uint8_t* second,
                     int16_t* firstOut, int16_t* secondOut) {
  const uint8_t* const rows[2] = {first, second};
  int16_t* const outs[2] = {firstOut, secondOut};
  if (g.runs == 1) {
    BlendAcrossRuns<1, 2>(g, rows, outs);
  } else {
    BlendAcrossRuns<2, 2>(g, rows, outs);
  }
}

// The scalar step of BlendDown for one sample.
MORVIK_INLINE uint8_t DownSample(int upper, int lower, int b0, int b1) {
  const int v = (((upper * b0) >> 16) + ((lower * b1) >> 16) + 2) >> 2;
  return uint8_t(v > 255 ? 255 : v);
}

void BlendDown(const int16_t* upper, const int16_t* lower, int b0, int b1, uint8_t* out,
               int samples) {
  constexpr int N = kLanes8;  // samples a step: two vectors of 16-bit lanes
  const VI w0 = Set16(b0), w1 = Set16(b1), two = Set16(2);
  const auto half = [&](int i) {
    const VI u = LoadU(upper + i), l = LoadU(lower + i);
#if defined(__AVX2__)
    return _mm256_srai_epi16(
        Add16(Add16(_mm256_mulhi_epi16(u, w0), _mm256_mulhi_epi16(l, w1)), two), 2);
#else
    return _mm_srai_epi16(Add16(Add16(_mm_mulhi_epi16(u, w0), _mm_mulhi_epi16(l, w1)), two), 2);
#endif
  };
  if (samples < N) {
    for (int i = 0; i < samples; ++i) out[i] = DownSample(upper[i], lower[i], b0, b1);
    return;
  }
  // The last step ends at the last sample and may overlap the one before.
  for (int i = 0;; i += N) {
    const bool last = i + N >= samples;
    if (last) i = samples - N;
    VI packed = PackU8(half(i), half(i + N / 2));
#if defined(__AVX2__)
    packed = _mm256_permute4x64_epi64(packed, 0xD8);
#endif
    StoreU(out + i, packed);
    if (last) break;
  }
}

}  // namespace

}  // namespace morvik::fast::MORVIK_SIMD_NS
