// The color-model row kernels (Min., Max. and Relative RGB Levels) over the vector layer of
// fast_simd.h, built once per instruction set.
#pragma once

#include <cstdint>

#include "pixel/fast_simd.h"

namespace morvik::fast::MORVIK_SIMD_NS {

namespace {

// 162 atan(a / b) for levels is estimated in single precision as 162 (pi / 4 + atan(u)) with
// u = (a - b) / (a + b) in [-1, 1] and a polynomial for atan (error near 2e-5 after rounding);
// estimates within kGuard of a step are recomputed exactly.
constexpr float kGuard = 1.5e-4f;

// The estimate from sum = a + b and diff = a - b, for a = 255 x and b = y z (or, for the
// one-channel model, a = 255 x^2 and b = x y z). b = 0 < a gives about 254.47 and a = 0 < b
// about 0; a = b = 0 gives NaN, which truncates to a value that packs to 0.
MORVIK_INLINE VF AngleEstimate(VF sum, VF diff) {
  const VF r0 = RcpF(sum);
  // One Newton step on the reciprocal (about 23 good bits), folded into the quotient.
  const VF u = MulF(MulF(diff, r0), NegMulAddF(sum, r0, SetF(2.0f)));
  const VF z = MulF(u, u);
  // 162 atan(u) = u P(u^2), coefficients fitted on [0, 1] and scaled by 162.
  VF p = SetF(float(162.0 * -0.004668773307726042));
  p = MulAddF(p, z, SetF(float(162.0 * 0.02416618952200565)));
  p = MulAddF(p, z, SetF(float(162.0 * -0.05936710078813065)));
  p = MulAddF(p, z, SetF(float(162.0 * 0.09906096895937075)));
  p = MulAddF(p, z, SetF(float(162.0 * -0.1401658504202014)));
  p = MulAddF(p, z, SetF(float(162.0 * 0.19969235394784723)));
  p = MulAddF(p, z, SetF(float(162.0 * -0.3333195972432375)));
  p = MulAddF(p, z, SetF(float(162.0 * 0.9999998977538571)));
  return MulAddF(p, u, SetF(float(162.0 * 0.7853981633974483)));
}

// The estimate for a = x * scale and b (see above).
MORVIK_INLINE VF AngleEstimate(VF x, VF scale, VF b) {
  return AngleEstimate(MulAddF(x, scale, b), MulSubF(x, scale, b));
}

// All ones in the lanes whose estimate lies within kGuard of an integer.
MORVIK_INLINE VI NearStep(VF e) {
  return CastI(LtF(AbsF(SubF(e, RoundF(e))), SetF(kGuard)));
}

// Bytes of four quarters of estimates, and the marks of those too near a step.
MORVIK_INLINE void EstimateBytes(const VF e[4], VI& bytes, VI& near) {
  const VI q[4] = {TruncI(e[0]), TruncI(e[1]), TruncI(e[2]), TruncI(e[3])};
  bytes = Pack4(q);
  near = PackS8(PackS16(NearStep(e[0]), NearStep(e[1])), PackS16(NearStep(e[2]), NearStep(e[3])));
}

// Recomputes exactly the bytes marked in `marks` (one bit a pixel): for each, the level x at
// plane `position` (the largest level when one) over the product of the other two.
__attribute__((noinline, cold)) void FixNearSteps(VI l0, VI l1, VI l2, int position, bool one,
                                                  uint32_t marks, VI& bytes) {
  alignas(32) uint8_t p[3][kLanes8], out[kLanes8];
  StoreU(p[0], l0);
  StoreU(p[1], l1);
  StoreU(p[2], l2);
  StoreU(out, bytes);
  for (int i = 0; i < kLanes8; ++i) {
    if (!(marks & (1u << i))) continue;
    int at = position;
    if (one) {
      at = p[0][i] >= p[1][i] && p[0][i] >= p[2][i] ? 0 : p[1][i] >= p[2][i] ? 1 : 2;
    }
    out[i] = uint8_t(ExactLevelByte(p[at][i], p[(at + 1) % 3][i] * p[(at + 2) % 3][i]));
  }
  bytes = LoadU(out);
}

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

// Relative RGB Levels, three output planes: each level over the product of the other two.
MORVIK_INLINE void Model343Three(VI l0, VI l1, VI l2, VI& o0, VI& o1, VI& o2) {
  const VI zero = Zero();
  // A pixel with a level of 0 needs no arc tangent: each level of 0 gives 0, each other level
  // is over a product of 0 and gives 254. Dark and saturated areas are mostly such pixels.
  if (AllSet(CmpEq8(MinU8(MinU8(l0, l1), l2), zero))) {
    const VI top = Set8(254);
    o0 = AndNot(CmpEq8(l0, zero), top);
    o1 = AndNot(CmpEq8(l1, zero), top);
    o2 = AndNot(CmpEq8(l2, zero), top);
    return;
  }
  VF f[3][4];
  ToFloat4(l0, f[0]);
  ToFloat4(l1, f[1]);
  ToFloat4(l2, f[2]);
  const VF k255 = SetF(255.0f);
  VF e[3][4];
  // Quarter by quarter, the three channels side by side: few live registers, three
  // independent chains.
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    e[0][i] = AngleEstimate(f[0][i], k255, MulF(f[1][i], f[2][i]));
    e[1][i] = AngleEstimate(f[1][i], k255, MulF(f[0][i], f[2][i]));
    e[2][i] = AngleEstimate(f[2][i], k255, MulF(f[0][i], f[1][i]));
  }
  const VI levels[3] = {l0, l1, l2};
  VI* out[3] = {&o0, &o1, &o2};
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    VI bytes, near;
    EstimateBytes(e[c], bytes, near);
    // A level of 0 gives exactly 0: no step to check.
    near = AndNot(CmpEq8(levels[c], Zero()), near);
    const uint32_t marks = uint32_t(MoveMask8(near));
    if (__builtin_expect(marks != 0, 0)) FixNearSteps(l0, l1, l2, c, false, marks, bytes);
    *out[c] = bytes;
  }
}

// Relative RGB Levels, one output plane: the largest level over the product of the other two,
// with fixed bytes when a level is 0 (162 when exactly one of green and blue is 0, else 0).
MORVIK_INLINE VI Model343One(VI l0, VI l1, VI l2, bool blueFirst) {
  const VI zero = Zero();
  const VI anyZero = CmpEq8(MinU8(MinU8(l0, l1), l2), zero);
  const VI greenZero = CmpEq8(l1, zero), blueZero = CmpEq8(blueFirst ? l0 : l2, zero);
  const VI fixed = And(Xor(greenZero, blueZero), Set8(162));
  // Every pixel with a level of 0: no arc tangent to estimate.
  if (AllSet(anyZero)) return fixed;
  VF f0[4], f1[4], f2[4];
  ToFloat4(l0, f0);
  ToFloat4(l1, f1);
  ToFloat4(l2, f2);
  VF e[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const VF top = MaxF(MaxF(f0[i], f1[i]), f2[i]);
    // 255 top^2 / (l0 l1 l2) is 255 top / (product of the other two); both sides are exact.
    e[i] = AngleEstimate(MulF(top, top), SetF(255.0f), MulF(MulF(f0[i], f1[i]), f2[i]));
  }
  VI angles, near;
  EstimateBytes(e, angles, near);
  const uint32_t marks = uint32_t(MoveMask8(AndNot(anyZero, near)));
  if (__builtin_expect(marks != 0, 0)) FixNearSteps(l0, l1, l2, 0, true, marks, angles);
  return Or(AndNot(anyZero, angles), And(anyZero, fixed));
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
