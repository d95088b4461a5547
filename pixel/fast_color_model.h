// The color-model row kernels (Min., Max. and Relative RGB Levels) over the vector layer of
// fast_simd.h, built once per instruction set.
#pragma once

#include <cstdint>

#include "pixel/fast_relative.h"
#include "pixel/fast_simd.h"

namespace morvik::fast::MORVIK_SIMD_NS {

namespace {

// Min. of RGB Level: the smallest of the three levels.
MORVIK_INLINE void Model313(VI l0, VI l1, VI l2, VI& o0) {
  o0 = MinU8(MinU8(l0, l1), l2);
}

// 65025 div m in 16-bit lanes for m above 10, else 0.
MORVIK_INLINE VI ScaleFactor(VI m16) {
  const VI halves[2] = {Lo32(m16), Hi32(m16)};
  VI s32[2];
  for (int h = 0; h < 2; ++h) {
    const VF mf = ToF(halves[h]);
    const VF r = RcpF(mf);
    // 65025.5 / m lies at least 0.5 / m away from an integer and truncates to 65025 div m; the
    // reciprocal after one Newton step is good to about 4e-7, an error below 0.03 / m here.
    s32[h] = TruncI(MulF(MulF(SetF(65025.5f), r), NegMulAddF(mf, r, SetF(2.0f))));
  }
  return And(PackU16(s32[0], s32[1]), CmpGt16(m16, Set16(10)));
}

// x div 255 for x in 0 .. 65535.
MORVIK_INLINE VI Div255(VI x) {
  return Shr16<7>(MulhiU16(x, Set16(0x8081)));
}

// What a chunk of Max. of RGB Level needs, from the brightest levels m of its pixels.
enum class MaxChunk { kScale, kKeep, kBlack };

MORVIK_INLINE MaxChunk ClassifyMax(VI m) {
  // Fully saturated and white areas keep their levels; dark ones turn black.
  if (AllSet(CmpEq8(m, Set8(-1)))) return MaxChunk::kKeep;
  if (AllSet(CmpEq8(MinU8(m, Set8(10)), m))) return MaxChunk::kBlack;
  return MaxChunk::kScale;
}

// Max. of RGB Level, the general case, for K chunks side by side: the long chain from the
// levels through the scale to the bytes of one chunk overlaps those of the others.
template <int K>
MORVIK_INLINE void Model323(const VI (&l)[K][3], const VI (&m)[K], bool one, VI (&o)[K][3]) {
  VI sLo[K], sHi[K];
#pragma GCC unroll 2
  for (int k = 0; k < K; ++k) {
    sLo[k] = ScaleFactor(Lo16(m[k]));
    sHi[k] = ScaleFactor(Hi16(m[k]));
  }
  const auto scale = [&](VI v, int k) {
    return PackU8(Div255(Mullo16(Lo16(v), sLo[k])), Div255(Mullo16(Hi16(v), sHi[k])));
  };
#pragma GCC unroll 2
  for (int k = 0; k < K; ++k) {
    if (one) {
      o[k][0] = scale(m[k], k);
    } else {
      o[k][0] = scale(l[k][0], k);
      o[k][1] = scale(l[k][1], k);
      o[k][2] = scale(l[k][2], k);
    }
  }
}

// Max. of RGB Level for one chunk. Returns true, writing nothing, when every pixel's brightest
// level is 255: the levels then stay as they are.
MORVIK_INLINE bool Model323(VI l0, VI l1, VI l2, bool one, VI& o0, VI& o1, VI& o2) {
  const VI m[1] = {MaxU8(MaxU8(l0, l1), l2)};
  switch (ClassifyMax(m[0])) {
    case MaxChunk::kKeep:
      return true;
    case MaxChunk::kBlack:
      o0 = o1 = o2 = Zero();
      return false;
    case MaxChunk::kScale:
      break;
  }
  const VI l[1][3] = {{l0, l1, l2}};
  VI o[1][3] = {{Zero(), Zero(), Zero()}};
  Model323<1>(l, m, one, o);
  o0 = o[0][0];
  o1 = o[0][1];
  o2 = o[0][2];
  return false;
}

// Bit 3 j for each pixel j of a chunk, in two 64-bit words.
struct FirstBits {
  uint64_t w[2];
  constexpr uint64_t operator[](int i) const { return w[i]; }
};
constexpr FirstBits MakeFirstBits() {
  FirstBits f{};
  for (int j = 0; j < kLanes8; ++j) f.w[3 * j / 64] |= uint64_t(1) << (3 * j % 64);
  return f;
}
constexpr FirstBits kFirstBits = MakeFirstBits();

// Classifies kLanes8 three-byte pixels, as loaded in a, b and c, without splitting them into
// planes: black when no byte exceeds 10, kept when every pixel has a byte of 255.
MORVIK_INLINE MaxChunk ClassifyMaxPixels(VI a, VI b, VI c) {
  constexpr int N = kLanes8;
  if (AllSet(CmpEq8(MinU8(MaxU8(MaxU8(a, b), c), Set8(10)), MaxU8(MaxU8(a, b), c)))) {
    return MaxChunk::kBlack;
  }
  const VI full = Set8(-1);
  const uint64_t ma = uint32_t(MoveMask8(CmpEq8(a, full)));
  const uint64_t mb = uint32_t(MoveMask8(CmpEq8(b, full)));
  const uint64_t mc = uint32_t(MoveMask8(CmpEq8(c, full)));
  // Bit i of lo:hi marks byte i as 255; pixel j owns bits 3 j .. 3 j + 2, so a pixel has a 255
  // when bit 3 j of marks | marks >> 1 | marks >> 2 is set.
  uint64_t lo = ma | mb << N, hi = 0;
  if constexpr (N == 32) {
    hi = mc;
  } else {
    lo |= mc << (2 * N);
  }
  const uint64_t anyLo = lo | (lo >> 1 | hi << 63) | (lo >> 2 | hi << 62);
  const uint64_t anyHi = hi | hi >> 1 | hi >> 2;
  return (anyLo & kFirstBits[0]) == kFirstBits[0] && (anyHi & kFirstBits[1]) == kFirstBits[1]
             ? MaxChunk::kKeep
             : MaxChunk::kScale;
}

// Max. of RGB Level over whole pairs of chunks of a three-channel row into one or three
// channels; returns the first pixel left to do.
int ConvertMaxPairs(const uint8_t* in, uint8_t* out, int co, int width) {
  constexpr int N = kLanes8;
  const bool one = co == 1;
  int x = 0;
  for (; x + 2 * N <= width; x += 2 * N) {
    const uint8_t* p = in + size_t(x) * 3;
    uint8_t* q = out + size_t(x) * size_t(co);
    VI raw[2][3];
    MaxChunk what[2];
    for (int k = 0; k < 2; ++k) {
      for (int r = 0; r < 3; ++r) raw[k][r] = LoadU(p + (3 * k + r) * N);
      what[k] = ClassifyMaxPixels(raw[k][0], raw[k][1], raw[k][2]);
    }
    if (what[0] != MaxChunk::kScale && what[1] != MaxChunk::kScale) {
      for (int k = 0; k < 2; ++k) {
        const bool keep = what[k] == MaxChunk::kKeep;
        if (one) {
          StoreU(q + k * N, keep ? Set8(-1) : Zero());
        } else {
          for (int r = 0; r < 3; ++r) StoreU(q + (3 * k + r) * N, keep ? raw[k][r] : Zero());
        }
      }
      continue;
    }
    // The general case gives the same bytes for kept and black chunks.
    VI l[2][3], m[2], o[2][3];
    for (int k = 0; k < 2; ++k) {
      Load3(p + k * 3 * N, l[k][0], l[k][1], l[k][2]);
      m[k] = MaxU8(MaxU8(l[k][0], l[k][1]), l[k][2]);
    }
    Model323<2>(l, m, one, o);
    for (int k = 0; k < 2; ++k) {
      if (one) {
        StoreU(q + k * N, o[k][0]);
      } else {
        Store3(q + k * 3 * N, o[k][0], o[k][1], o[k][2]);
      }
    }
  }
  return x;
}

template <int Code>
void ConvertRow(const uint8_t* in, int ci, uint8_t* out, int co, int width, bool blueFirst) {
  constexpr int N = kLanes8;
  alignas(32) uint8_t t0[N], t1[N], t2[N], r0[N], r1[N], r2[N];
  const bool one = co == 1;
  int x0 = 0;
  if constexpr (Code == 323) {
    if (ci == 3 && (co == 1 || co == 3)) x0 = ConvertMaxPairs(in, out, co, width);
  }
  for (int x = x0; x < width; x += N) {
    const int n = width - x < N ? width - x : N;
    const uint8_t* p = in + size_t(x) * size_t(ci);
    VI l0, l1, l2;
    if (ci == 3 && n == N) {
      Load3(p, l0, l1, l2);
    } else {
      // Short tails and other layouts go through planes on the stack.
      for (int i = 0; i < N; ++i) {
        const bool in_row = i < n;
        const uint8_t* s = p + size_t(i) * size_t(ci);
        t0[i] = in_row ? s[0] : 0;
        t1[i] = in_row ? s[ci == 1 ? 0 : 1] : 0;
        t2[i] = in_row ? s[ci == 1 ? 0 : 2] : 0;
      }
      l0 = LoadU(t0);
      l1 = LoadU(t1);
      l2 = LoadU(t2);
    }
    VI o0, o1 = Zero(), o2 = Zero();
    if constexpr (Code == 313) {
      Model313(l0, l1, l2, o0);
      o1 = o2 = o0;
    } else if constexpr (Code == 323) {
      if (Model323(l0, l1, l2, one, o0, o1, o2)) {
        o0 = one ? Set8(-1) : l0;
        o1 = l1;
        o2 = l2;
      }
    } else if (one) {
      o0 = Model343One(l0, l1, l2, blueFirst);
    } else {
      Model343Three(l0, l1, l2, o0, o1, o2);
    }
    uint8_t* q = out + size_t(x) * size_t(co);
    if (n == N && co == 1) {
      StoreU(q, o0);
    } else if (n == N && co == 3) {
      if constexpr (Code == 313) {
        StoreSame3(q, o0);
      } else {
        Store3(q, o0, o1, o2);
      }
    } else {
      StoreU(r0, o0);
      StoreU(r1, o1);
      StoreU(r2, o2);
      for (int i = 0; i < n; ++i) {
        uint8_t* d = q + size_t(i) * size_t(co);
        d[0] = r0[i];
        if (!one) {
          d[1] = r1[i];
          d[2] = r2[i];
        }
      }
    }
  }
}

void ConvertRows(const View& in, const View& out, int code, bool blueFirst, int y0, int y1) {
  auto* row = code == 313 ? ConvertRow<313> : code == 323 ? ConvertRow<323> : ConvertRow<343>;
  for (int y = y0; y < y1; ++y) {
    row(Row(in, y), in.channels, Row(out, y), out.channels, in.width, blueFirst);
  }
}

}  // namespace

}  // namespace morvik::fast::MORVIK_SIMD_NS
