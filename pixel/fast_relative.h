// The row kernels' steps for Relative RGB Levels over the vector layer of fast_simd.h, built once
// per instruction set: 162 atan(a / b), for a = 255 x and b = y z (one channel: a = 255 x^2 and
// b = x y z), estimated in single precision as a fixed-point number, and the rare estimates too
// near a step checked against the step itself.
#pragma once

#include <cstdint>

#include "pixel/fast_simd.h"

namespace morvik::fast::MORVIK_SIMD_NS {

namespace {

// An estimate is 65536 (162 atan(a / b) + g) with g = 10 / 65536, truncated to a 32-bit integer:
// the byte in bits 16 .. 23, its fraction below. The estimate is within 7e-5 of the exact value
// (the polynomial's 4e-5 and the rounding, whatever the reciprocal instruction's error within its
// bound), so one whose fraction is kNearFraction or more, at least g above a step and g below the
// next, truncates to the exact byte; the others are checked against the step.
constexpr int kNearFraction = 20;

// The estimates from sum = a + b and diff = a - b, each as 65536 (162 (pi / 4 + atan(u)) + g)
// with u = (a - b) / (a + b) in [-1, 1], M of them step by step side by side: each is a long
// chain of dependent steps, and M independent chains keep the multipliers busy. b = 0 < a gives
// about 254.47 and a = 0 < b about 0; a = b = 0 gives NaN.
template <int M>
MORVIK_INLINE void FixedAngles(const VF (&sum)[M], const VF (&diff)[M], VI (&fixed)[M]) {
  // 65536 x 162 atan(u) as u P(u^2), P of degree 6 closest to atan(u) / u on [-1, 1].
  constexpr double k = 65536.0 * 162.0;
  constexpr float c[7] = {float(k * 0.9999962828579394),   float(k * -0.33317239656053416),
                          float(k * 0.19805907323442046),  float(k * -0.13226412006065541),
                          float(k * 0.07951259516577501),  float(k * -0.033521155111046995),
                          float(k * 0.0067881123062207612)};
  VF u[M], z[M], p[M];
#pragma GCC unroll 16
  for (int m = 0; m < M; ++m) {
    const VF r0 = RcpF(sum[m]);
    // One Newton step on the reciprocal (about 23 good bits), folded into the quotient.
    u[m] = MulF(MulF(diff[m], r0), NegMulAddF(sum[m], r0, SetF(2.0f)));
  }
#pragma GCC unroll 16
  for (int m = 0; m < M; ++m) z[m] = MulF(u[m], u[m]);
#pragma GCC unroll 16
  for (int m = 0; m < M; ++m) p[m] = MulAddF(SetF(c[6]), z[m], SetF(c[5]));
#pragma GCC unroll 16
  for (int i = 4; i >= 0; --i) {
#pragma GCC unroll 16
    for (int m = 0; m < M; ++m) p[m] = MulAddF(p[m], z[m], SetF(c[i]));
  }
  const VF offset = SetF(float(k * 0.78539816339744831 + 10.0));
#pragma GCC unroll 16
  for (int m = 0; m < M; ++m) fixed[m] = TruncI(MulAddF(p[m], u[m], offset));
}

// The levels are taken a byte position of the 32-bit lanes at a time, without shuffles: position
// k as floats times kPhaseScale[k], an exact power of two, so that every step on them rounds as
// on the plain levels.
constexpr float kPhaseScale[4] = {1.0f, 256.0f, 65536.0f, 1.0f};

MORVIK_INLINE VF PhaseFloats(VI v, int k) {
  if (k == 3) return ToF(Shr32<24>(v));
  return ToF(And(v, Set32(0xFF << (8 * k))));
}

// The bytes of fixed-point estimates (bits 16 .. 23) moved to position k of the 32-bit lanes,
// zero elsewhere; the estimates lie in 0 .. 2^24 - 1 (or are NaN's 0x80000000, whose byte is 0).
MORVIK_INLINE VI PlacedBytes(VI fixed, int k) {
  switch (k) {
    case 0:
      return And(Shr32<16>(fixed), Set32(0xFF));
    case 1:
      return And(Shr32<8>(fixed), Set32(0xFF00));
    case 2:
      return And(fixed, Set32(0xFF0000));
    default:
      return Shl32<8>(And(fixed, Set32(0xFF0000)));
  }
}

// The fraction of fixed-point estimates, 0xFFFFFFFF for those below half a step: an exact value
// of a level above 0 is at least 162 atan(255 / 65025) > 0.6, so these are the estimates of a
// level of 0 (about g over a product above 0, and NaN's 0x80000000 over a product of 0), which
// give a byte of 0 and lie near no step.
MORVIK_INLINE VI Fraction(VI fixed) {
  return Or(And(fixed, Set32(0xFFFF)), CmpGt32(Set32(0x8000), fixed));
}

// The lanes (one bit each) of fixed-point estimates that lie near a step.
MORVIK_INLINE uint32_t NearLanes(VI fixed) {
  return uint32_t(MoveMaskF(CastF(CmpGt32(Set32(kNearFraction), Fraction(fixed)))));
}

// The estimates for phases k0 .. k0 + P - 1 of the three-channel model: channel c's level over
// the product of the other two. x[q] holds phase k0 + q of the three levels.
template <int P>
MORVIK_INLINE void ThreeEstimates(const VF (&x)[P][3], int k0, VI (&fixed)[P][3]) {
  VF sum[3 * P], diff[3 * P];
#pragma GCC unroll 16
  for (int q = 0; q < P; ++q) {
    const VF scale = SetF(255.0f * kPhaseScale[k0 + q]);
#pragma GCC unroll 16
    for (int c = 0; c < 3; ++c) {
      const VF b = MulF(x[q][(c + 1) % 3], x[q][(c + 2) % 3]);
      sum[3 * q + c] = MulAddF(x[q][c], scale, b);
      diff[3 * q + c] = MulSubF(x[q][c], scale, b);
    }
  }
  VI f[3 * P];
  FixedAngles<3 * P>(sum, diff, f);
#pragma GCC unroll 16
  for (int q = 0; q < P; ++q) {
#pragma GCC unroll 16
    for (int c = 0; c < 3; ++c) fixed[q][c] = f[3 * q + c];
  }
}

// The estimate for phase k of the one-channel model: the largest level over the product of the
// other two, as 255 top^2 over the product of all three (both sides exact).
MORVIK_INLINE void OneEstimate(const VF x[3], int k, VF& sum, VF& diff) {
  const VF top = MaxF(MaxF(x[0], x[1]), x[2]);
  const VF b = MulF(MulF(x[0], x[1]), x[2]);
  const VF a = MulF(top, top);
  const VF scale = SetF(255.0f * kPhaseScale[k]);
  sum = MulAddF(a, scale, b);
  diff = MulSubF(a, scale, b);
}

// The four phases' estimates of the one-channel model.
MORVIK_INLINE void OneEstimates(VI l0, VI l1, VI l2, VI (&fixed)[4]) {
  VF sum[4], diff[4];
#pragma GCC unroll 16
  for (int k = 0; k < 4; ++k) {
    const VF x[3] = {PhaseFloats(l0, k), PhaseFloats(l1, k), PhaseFloats(l2, k)};
    OneEstimate(x, k, sum[k], diff[k]);
  }
  FixedAngles<4>(sum, diff, fixed);
}

// Corrects the bytes `out` of a chunk of three channels in which some estimate lies near a
// step: the estimates `fixed` (of position k and channel c) near a step are checked against it.
__attribute__((noinline, cold)) void CheckThree(VI l0, VI l1, VI l2, const VI (&fixed)[4][3],
                                                VI (&out)[3]) {
  alignas(32) uint8_t level[3][kLanes8], bytes[3][kLanes8];
  alignas(32) int32_t estimates[kLanesF];
  StoreU(level[0], l0);
  StoreU(level[1], l1);
  StoreU(level[2], l2);
  for (int c = 0; c < 3; ++c) StoreU(bytes[c], out[c]);
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 3; ++c) {
      uint32_t near = NearLanes(fixed[k][c]);
      if (near == 0) continue;
      StoreU(estimates, fixed[k][c]);
      for (; near != 0; near &= near - 1) {
        const int i = __builtin_ctz(near), j = 4 * i + k;
        const int product = level[(c + 1) % 3][j] * level[(c + 2) % 3][j];
        bytes[c][j] = uint8_t(LevelByteNearStep(estimates[i] >> 16, 255 * level[c][j], product));
      }
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = LoadU(bytes[c]);
}

// Relative RGB Levels, three output planes: each level over the product of the other two. A
// level of 0 gives 0 (its estimate truncates to 0), one over a product of 0 gives 254 (its
// estimate is about 254.47).
MORVIK_INLINE void Model343Three(VI l0, VI l1, VI l2, VI& o0, VI& o1, VI& o2) {
  const VI zero = Zero();
  // A chunk of pixels with a level of 0 needs no arc tangent: dark and saturated areas are
  // mostly such pixels.
  if (AllSet(CmpEq8(MinU8(MinU8(l0, l1), l2), zero))) {
    const VI top = Set8(254);
    o0 = AndNot(CmpEq8(l0, zero), top);
    o1 = AndNot(CmpEq8(l1, zero), top);
    o2 = AndNot(CmpEq8(l2, zero), top);
    return;
  }
  VI out[3] = {zero, zero, zero};
  VI least = Set32(-1);
  // All four positions and the three channels side by side: twelve independent chains.
  constexpr int P = 4;
  VI fixed[4][3];
#pragma GCC unroll 16
  for (int k0 = 0; k0 < 4; k0 += P) {
    VF x[P][3];
#pragma GCC unroll 16
    for (int q = 0; q < P; ++q) {
      x[q][0] = PhaseFloats(l0, k0 + q);
      x[q][1] = PhaseFloats(l1, k0 + q);
      x[q][2] = PhaseFloats(l2, k0 + q);
    }
    VI f[P][3];
    ThreeEstimates<P>(x, k0, f);
#pragma GCC unroll 16
    for (int q = 0; q < P; ++q) {
#pragma GCC unroll 16
      for (int c = 0; c < 3; ++c) {
        fixed[k0 + q][c] = f[q][c];
        out[c] = Or(out[c], PlacedBytes(f[q][c], k0 + q));
        least = MinU32(least, Fraction(f[q][c]));
      }
    }
  }
  if (__builtin_expect(AnySet(CmpGt32(Set32(kNearFraction), least)), 0)) {
    CheckThree(l0, l1, l2, fixed, out);
  }
  o0 = out[0];
  o1 = out[1];
  o2 = out[2];
}

// Corrects the angles of a chunk of the one-channel model in which some estimate lies near a
// step: the estimates `fixed` (of position k) near a step are checked against it (the pixels
// with a level of 0 take their fixed bytes after).
__attribute__((noinline, cold)) VI CheckOne(VI l0, VI l1, VI l2, const VI (&fixed)[4], VI angles) {
  alignas(32) uint8_t level[3][kLanes8], out[kLanes8];
  alignas(32) int32_t estimates[kLanesF];
  StoreU(level[0], l0);
  StoreU(level[1], l1);
  StoreU(level[2], l2);
  StoreU(out, angles);
  for (int k = 0; k < 4; ++k) {
    uint32_t near = NearLanes(fixed[k]);
    if (near == 0) continue;
    StoreU(estimates, fixed[k]);
    for (; near != 0; near &= near - 1) {
      const int i = __builtin_ctz(near), j = 4 * i + k;
      const int a = level[0][j], b = level[1][j], c = level[2][j];
      // An estimate over a product of 0 is about 254.47, far from a step.
      if (a == 0 || b == 0 || c == 0) continue;
      const int top = a > b ? (a > c ? a : c) : (b > c ? b : c);
      out[j] = uint8_t(LevelByteNearStep(estimates[i] >> 16, 255 * top * top, a * b * c));
    }
  }
  return LoadU(out);
}

// Relative RGB Levels, one output plane: the largest level over the product of the other two,
// with fixed bytes when a level is 0 (162 when exactly one of green and blue is 0, else 0).
MORVIK_INLINE VI Model343One(VI l0, VI l1, VI l2, bool blueFirst) {
  const VI zero = Zero();
  const VI anyZero = CmpEq8(MinU8(MinU8(l0, l1), l2), zero);
  const VI greenZero = CmpEq8(l1, zero), blueZero = CmpEq8(blueFirst ? l0 : l2, zero);
  const VI fixedBytes = And(Xor(greenZero, blueZero), Set8(162));
  // Every pixel with a level of 0: no arc tangent to estimate.
  if (AllSet(anyZero)) return fixedBytes;
  VI fixed[4];
  OneEstimates(l0, l1, l2, fixed);
  VI angles = zero;
  VI least = Set32(-1);
#pragma GCC unroll 16
  for (int k = 0; k < 4; ++k) {
    angles = Or(angles, PlacedBytes(fixed[k], k));
    least = MinU32(least, Fraction(fixed[k]));
  }
  if (__builtin_expect(AnySet(CmpGt32(Set32(kNearFraction), least)), 0)) {
    angles = CheckOne(l0, l1, l2, fixed, angles);
  }
  return Or(AndNot(anyZero, angles), And(anyZero, fixedBytes));
}

}  // namespace

}  // namespace morvik::fast::MORVIK_SIMD_NS
