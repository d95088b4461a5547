#include "pixel/bilinear.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvik {

namespace {

// Weights are fixed point with 11 fractional bits.
constexpr int kWeightBits = 11;
constexpr int kOne = 1 << kWeightBits;

int16_t Weight(float w) {
  // Rounded to nearest, ties to even, as the library rounds.
  const long r = std::lrint(w * float(kOne));
  return int16_t(std::clamp<long>(r, std::numeric_limits<int16_t>::min(),
                                  std::numeric_limits<int16_t>::max()));
}

int FloorOf(float v) {
  const int i = int(v);
  return i - (float(i) > v ? 1 : 0);
}

#if defined(__SSE2__)
// Three or four channels a pixel at a time: the left and right taps' first four bytes
// interleaved, multiplied and added in pairs. `safe` pixels can read four bytes at both taps.
template <int kChannels>
int BlendAcrossVector(const BilinearPlan& plan, const uint8_t* s, int16_t* d, int safe) {
  const int* columns = plan.columns.data();
  const int16_t* w = plan.weightsX.data();
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x < safe; ++x) {
    const uint8_t* p = s + columns[x];
    int left, right;
    std::memcpy(&left, p, 4);
    std::memcpy(&right, p + kChannels, 4);
    const __m128i taps = _mm_unpacklo_epi8(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(left), _mm_cvtsi32_si128(right)), zero);
    int32_t pair;
    std::memcpy(&pair, w + 2 * x, 4);
    const __m128i sums = _mm_srai_epi32(_mm_madd_epi16(taps, _mm_set1_epi32(pair)), 4);
    const __m128i packed = _mm_packs_epi32(sums, sums);
    // Four values: with three channels the fourth is the next pixel's first, written again then
    // (the buffers have room for one more pixel).
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + kChannels * x), packed);
  }
  return x;
}

// One channel four pixels at a time: each pixel's two taps are adjacent bytes, and their
// weights lie side by side in the plan.
int BlendAcrossGray(const BilinearPlan& plan, const uint8_t* s, int16_t* d) {
  const int* columns = plan.columns.data();
  const int16_t* w = plan.weightsX.data();
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 4 <= plan.twoTaps; x += 4) {
    uint16_t pairs[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&pairs[k], s + columns[x + k], 2);
    const __m128i taps = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs)), zero);
    const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * x));
    const __m128i sums = _mm_srai_epi32(_mm_madd_epi16(taps, weights), 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packs_epi32(sums, sums));
  }
  return x;
}
#endif

template <int kChannels>
void BlendAcrossOf(const BilinearPlan& plan, const uint8_t* s, int16_t* d) {
  const int channels = kChannels > 0 ? kChannels : plan.channels;
  const int* columns = plan.columns.data();
  const int16_t* w = plan.weightsX.data();
  const int both = plan.twoTaps;
  int x = 0;
#if defined(__SSE2__)
  if constexpr (kChannels == 3 || kChannels == 4) {
    x = BlendAcrossVector<kChannels>(plan, s, d, plan.fourByteTaps);
  } else if constexpr (kChannels == 1) {
    x = BlendAcrossGray(plan, s, d);
  }
#endif
  for (; x < both; ++x) {
    const uint8_t* p = s + columns[x];
    const int a0 = w[2 * x], a1 = w[2 * x + 1];
    int16_t* o = d + x * channels;
    for (int k = 0; k < channels; ++k) o[k] = int16_t((p[k] * a0 + p[k + channels] * a1) >> 4);
  }
  // At the right border the right tap would lie beyond the row: only the left one counts.
  for (x = both; x < plan.to.width; ++x) {
    const uint8_t* p = s + columns[x];
    const int a0 = w[2 * x];
    int16_t* o = d + x * channels;
    for (int k = 0; k < channels; ++k) o[k] = int16_t((p[k] * a0) >> 4);
  }
}

// Groups the taps of the planned columns four samples at a time for the fast kernels, each
// group's taps within `runs` runs of 16 / runs bytes of the row. False, leaving the groups
// unplanned, when some group's taps do not fit.
bool PlanGroups(BilinearPlan& plan, int runs) {
  const int channels = plan.channels;
  const int samples = plan.to.width * channels;
  const int rowBytes = plan.from.width * channels;
  const int run = 16 / runs;
  const int groups = (samples + 15) / 16 * 4;
  plan.acrossGroups = plan.acrossRuns = 0;
  if (rowBytes < run) return false;
  plan.acrossOffsets.assign(size_t(groups) * size_t(runs), 0);
  plan.acrossControl.assign(size_t(groups) * 16, int8_t(-128));
  plan.acrossWeights.assign(size_t(groups) * 8, 0);
  for (int g = 0; g < groups; ++g) {
    int taps[8];
    int count = 0;
    for (int j = 0; j < 4; ++j) {
      const int s = 4 * g + j;
      if (s >= samples) break;
      const int x = s / channels;
      const int left = plan.columns[x] + s % channels;
      taps[count++] = left;
      // At the right border the right tap's weight is 0: it reads the left one again.
      taps[count++] = x < plan.twoTaps ? left + channels : left;
    }
    if (count == 0) continue;  // padding: no taps, weights 0
    // Each run starts at the first tap the runs before it leave, moved back where it would
    // reach beyond the row.
    int start[2] = {0, 0};
    int32_t* const offsets = &plan.acrossOffsets[size_t(g) * size_t(runs)];
    int8_t* const control = &plan.acrossControl[size_t(g) * 16];
    for (int r = 0; r < runs; ++r) {
      int first = -1;
      for (int t = 0; t < count; ++t) {
        const bool left = r == 0 || taps[t] >= start[0] + run;
        if (left && (first < 0 || taps[t] < first)) first = taps[t];
      }
      start[r] = std::min(first < 0 ? start[0] : first, rowBytes - run);
      offsets[r] = start[r];
    }
    for (int t = 0; t < count; ++t) {
      int r = 0;
      while (r < runs && (taps[t] < start[r] || taps[t] >= start[r] + run)) ++r;
      if (r == runs) return false;
      control[2 * t] = int8_t(taps[t] - start[r] + r * run);
    }
    for (int j = 0; j < count / 2; ++j) {
      const int x = (4 * g + j) / channels;
      plan.acrossWeights[size_t(g) * 8 + 2 * j] = plan.weightsX[2 * x];
      plan.acrossWeights[size_t(g) * 8 + 2 * j + 1] = plan.weightsX[2 * x + 1];
    }
  }
  plan.acrossGroups = groups;
  plan.acrossRuns = runs;
  return true;
}

}  // namespace

bool PlanBilinear(cv::Size from, cv::Size to, int channels, BilinearPlan& plan) {
  if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0 || channels <= 0) {
    return false;
  }
  if (from == to) return false;
  const double scaleX = 1.0 / (double(to.width) / from.width);
  const double scaleY = 1.0 / (double(to.height) / from.height);
  // Halving both ways exactly: the library averages 2 x 2 areas instead.
  if (std::abs(scaleX - 2.0) < 1e-12 && std::abs(scaleY - 2.0) < 1e-12) return false;
  plan.from = from;
  plan.to = to;
  plan.channels = channels;
  plan.twoTaps = 0;
  plan.fourByteTaps = 0;
  plan.columns.resize(size_t(to.width));
  plan.weightsX.resize(size_t(to.width) * 2);
  for (int x = 0; x < to.width; ++x) {
    float f = float((x + 0.5) * scaleX - 0.5);
    int sx = FloorOf(f);
    f -= float(sx);
    if (sx < 0) f = 0, sx = 0;
    if (sx >= from.width - 1) f = 0, sx = from.width - 1;
    plan.columns[x] = sx * channels;
    if (sx < from.width - 1) plan.twoTaps = x + 1;
    // Four bytes from the right tap must stay within the row.
    if ((sx + 1) * channels + 4 <= from.width * channels) plan.fourByteTaps = x + 1;
    plan.weightsX[2 * x] = Weight(1.f - f);
    plan.weightsX[2 * x + 1] = Weight(f);
  }
  plan.rows.resize(size_t(to.height));
  plan.weightsY.resize(size_t(to.height) * 2);
  for (int y = 0; y < to.height; ++y) {
    float f = float((y + 0.5) * scaleY - 0.5);
    const int sy = FloorOf(f);
    f -= float(sy);
    plan.rows[y] = sy;
    plan.weightsY[2 * y] = Weight(1.f - f);
    plan.weightsY[2 * y + 1] = Weight(f);
  }
  if (!PlanGroups(plan, 1)) PlanGroups(plan, 2);
  return true;
}

std::shared_ptr<const BilinearPlan> CachedBilinearPlan(cv::Size from, cv::Size to, int channels) {
  struct Entry {
    cv::Size from, to;
    int channels;
    std::shared_ptr<const BilinearPlan> plan;
  };
  // The newest last; a frame's copies need two or three plans.
  constexpr size_t kKept = 6;
  thread_local std::vector<Entry> kept;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].from == from && kept[i].to == to && kept[i].channels == channels) {
      return kept[i].plan;
    }
  }
  auto plan = std::make_shared<BilinearPlan>();
  if (!PlanBilinear(from, to, channels, *plan)) return nullptr;
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back({from, to, channels, plan});
  return plan;
}

void BlendAcross(const BilinearPlan& plan, const uint8_t* sourceRow, int16_t* blended) {
  switch (plan.channels) {
    case 1:
      return BlendAcrossOf<1>(plan, sourceRow, blended);
    case 3:
      return BlendAcrossOf<3>(plan, sourceRow, blended);
    case 4:
      return BlendAcrossOf<4>(plan, sourceRow, blended);
    default:
      return BlendAcrossOf<0>(plan, sourceRow, blended);
  }
}

void BilinearRows(const BilinearPlan& plan, const cv::Mat& from, cv::Mat& to, int y0, int y1,
                  int16_t* work, const fast::Kernels* kernels) {
  const int samples = plan.to.width * plan.channels;
  const bool grouped = kernels != nullptr && plan.acrossGroups > 0;
  const fast::AcrossGroups groups = {plan.acrossOffsets.data(), plan.acrossControl.data(),
                                     plan.acrossWeights.data(), plan.acrossGroups,
                                     plan.acrossRuns};
  // Three buffers of blended rows and the source rows they hold. An output row reads two
  // neighbouring source rows, and the next one the same or later rows: a row no longer needed is
  // not needed again, and a new row is blended with the one below it, which the next output row
  // mostly needs, in one pass over the groups.
  int16_t* const buffer[3] = {work, work + BlendedRowRoom(plan), work + 2 * BlendedRowRoom(plan)};
  int held[3] = {-1, -1, -1};
  const auto find = [&](int row) {
    for (int b = 0; b < 3; ++b) {
      if (held[b] == row) return b;
    }
    return -1;
  };
  // A buffer holding neither of the rows r0 and r1, nor the buffer `taken`.
  const auto spare = [&](int r0, int r1, int taken) {
    int b = 0;
    while (b == taken || held[b] == r0 || held[b] == r1) ++b;
    return b;
  };
  const auto blend = [&](int row, int b) {
    if (grouped) {
      kernels->blendAcross(groups, from.ptr<uint8_t>(row), buffer[b]);
    } else {
      BlendAcross(plan, from.ptr<uint8_t>(row), buffer[b]);
    }
    held[b] = row;
  };
  const auto blendPair = [&](int row, int b, int c) {
    if (grouped) {
      kernels->blendAcrossPair(groups, from.ptr<uint8_t>(row), from.ptr<uint8_t>(row + 1),
                               buffer[b], buffer[c]);
      held[b] = row;
      held[c] = row + 1;
    } else {
      blend(row, b);
      blend(row + 1, c);
    }
  };
  const int last = plan.from.height - 1;
  for (int y = y0; y < y1; ++y) {
    const int r0 = std::clamp(plan.rows[y], 0, last), r1 = std::clamp(plan.rows[y] + 1, 0, last);
    if (find(r0) < 0) {
      const int b = spare(r0, r1, -1);
      if (r1 != r0 && find(r1) < 0) {
        blendPair(r0, b, spare(r0, r1, b));
      } else {
        blend(r0, b);
      }
    }
    if (find(r1) < 0) {
      // r0 is held: r1 = r0 + 1 and the row below it into the other two buffers.
      const int b = spare(r0, r1, -1);
      if (r1 < last && find(r1 + 1) < 0) {
        blendPair(r1, b, spare(r0, r1, b));
      } else {
        blend(r1, b);
      }
    }
    const int16_t* upper = buffer[find(r0)];
    const int16_t* lower = buffer[find(r1)];
    const int b0 = plan.weightsY[2 * y], b1 = plan.weightsY[2 * y + 1];
    uint8_t* out = to.ptr<uint8_t>(y);
    if (kernels != nullptr) {
      kernels->blendDown(upper, lower, b0, b1, out, samples);
      continue;
    }
    // The high halves of the 16-bit products, summed and rounded off by two bits: no sum can
    // leave the 16-bit range, since every blend is at most 255 x 2048 / 16.
    int i = 0;
#if defined(__SSE2__)
    const __m128i w0 = _mm_set1_epi16(int16_t(b0)), w1 = _mm_set1_epi16(int16_t(b1));
    const __m128i two = _mm_set1_epi16(2);
    for (; i + 16 <= samples; i += 16) {
      const __m128i* u = reinterpret_cast<const __m128i*>(upper + i);
      const __m128i* l = reinterpret_cast<const __m128i*>(lower + i);
      const __m128i lo = _mm_srai_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_loadu_si128(u), w0),
                                      _mm_mulhi_epi16(_mm_loadu_si128(l), w1)),
                        two),
          2);
      const __m128i hi = _mm_srai_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_loadu_si128(u + 1), w0),
                                      _mm_mulhi_epi16(_mm_loadu_si128(l + 1), w1)),
                        two),
          2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < samples; ++i) {
      const int v = (((upper[i] * b0) >> 16) + ((lower[i] * b1) >> 16) + 2) >> 2;
      out[i] = uint8_t(v > 255 ? 255 : v);
    }
  }
}

}  // namespace morvik
