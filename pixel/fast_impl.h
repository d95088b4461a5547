// The fast row kernels, written once over a small vector layer and built once per instruction
// set: fast_sse41.cpp and fast_avx2.cpp include this file with their own compiler flags and
// namespace name (MORVIK_SIMD_NS). Everything here has internal linkage, so the two builds never
// share a symbol. Include nothing that defines inline code used elsewhere (no OpenCV).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixel/fast.h"

#ifndef MORVIK_SIMD_NS
#error "define MORVIK_SIMD_NS before including this file"
#endif

namespace morvik::fast::MORVIK_SIMD_NS {

namespace {

// The kernels are only fast when the whole chunk step is one function.
#define MORVIK_INLINE inline __attribute__((always_inline))

// Row y of a view.
MORVIK_INLINE uint8_t* Row(const View& v, int y) {
  return v.data + size_t(y) * v.step;
}

// Clamps index i into 0 .. n-1: a sample beyond the border repeats the edge sample.
MORVIK_INLINE int Replicate(int i, int n) {
  if (i < 0) return 0;
  if (i >= n) return n - 1;
  return i;
}

// ---- Vector layer -------------------------------------------------------------------------

// Byte shuffles that split 16 three-byte pixels into planes and join them again, repeated for
// both 128-bit lanes so that a 256-bit shuffle loads its mask with a plain load.
struct LaneMask {
  alignas(32) int8_t b[32];
};

constexpr LaneMask SplitMask(int channel, int reg) {
  LaneMask m{};
  for (int j = 0; j < 16; ++j) {
    const int g = 3 * j + channel;
    m.b[j] = m.b[j + 16] = g / 16 == reg ? int8_t(g % 16) : int8_t(-128);
  }
  return m;
}

constexpr LaneMask JoinMask(int channel, int reg) {
  LaneMask m{};
  for (int i = 0; i < 16; ++i) {
    const int g = 16 * reg + i;
    m.b[i] = m.b[i + 16] = g % 3 == channel ? int8_t(g / 3) : int8_t(-128);
  }
  return m;
}

constexpr LaneMask SameMask(int reg) {
  LaneMask m{};
  for (int i = 0; i < 16; ++i) m.b[i] = m.b[i + 16] = int8_t((16 * reg + i) / 3);
  return m;
}

constexpr LaneMask kSplit[3][3] = {{SplitMask(0, 0), SplitMask(0, 1), SplitMask(0, 2)},
                                   {SplitMask(1, 0), SplitMask(1, 1), SplitMask(1, 2)},
                                   {SplitMask(2, 0), SplitMask(2, 1), SplitMask(2, 2)}};
constexpr LaneMask kJoin[3][3] = {{JoinMask(0, 0), JoinMask(0, 1), JoinMask(0, 2)},
                                  {JoinMask(1, 0), JoinMask(1, 1), JoinMask(1, 2)},
                                  {JoinMask(2, 0), JoinMask(2, 1), JoinMask(2, 2)}};
constexpr LaneMask kSame[3] = {SameMask(0), SameMask(1), SameMask(2)};

#if defined(__AVX2__)

using VI = __m256i;
using VF = __m256;
constexpr int kLanes8 = 32;  // bytes (pixels of one plane) per vector
constexpr int kLanesF = 8;

MORVIK_INLINE VI LoadU(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
MORVIK_INLINE void StoreU(void* p, VI v) {
  _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
MORVIK_INLINE VI Zero() {
  return _mm256_setzero_si256();
}
MORVIK_INLINE VI Set8(int v) {
  return _mm256_set1_epi8(char(v));
}
MORVIK_INLINE VI Set16(int v) {
  return _mm256_set1_epi16(short(v));
}
MORVIK_INLINE VI MaskVec(const LaneMask& m) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(m.b));
}
MORVIK_INLINE VI Shuffle8(VI v, VI m) {
  return _mm256_shuffle_epi8(v, m);
}
MORVIK_INLINE VI MinU8(VI a, VI b) {
  return _mm256_min_epu8(a, b);
}
MORVIK_INLINE VI MaxU8(VI a, VI b) {
  return _mm256_max_epu8(a, b);
}
MORVIK_INLINE VI Or(VI a, VI b) {
  return _mm256_or_si256(a, b);
}
MORVIK_INLINE VI And(VI a, VI b) {
  return _mm256_and_si256(a, b);
}
MORVIK_INLINE VI AndNot(VI a, VI b) {
  return _mm256_andnot_si256(a, b);
}  // ~a & b
MORVIK_INLINE VI Xor(VI a, VI b) {
  return _mm256_xor_si256(a, b);
}
MORVIK_INLINE VI CmpEq8(VI a, VI b) {
  return _mm256_cmpeq_epi8(a, b);
}
MORVIK_INLINE VI Lo16(VI v) {
  return _mm256_unpacklo_epi8(v, Zero());
}
MORVIK_INLINE VI Hi16(VI v) {
  return _mm256_unpackhi_epi8(v, Zero());
}
MORVIK_INLINE VI PackU8(VI a, VI b) {
  return _mm256_packus_epi16(a, b);
}
MORVIK_INLINE VI PackS8(VI a, VI b) {
  return _mm256_packs_epi16(a, b);
}
MORVIK_INLINE VI Lo32(VI v) {
  return _mm256_unpacklo_epi16(v, Zero());
}
MORVIK_INLINE VI Hi32(VI v) {
  return _mm256_unpackhi_epi16(v, Zero());
}
MORVIK_INLINE VI PackU16(VI a, VI b) {
  return _mm256_packus_epi32(a, b);
}
MORVIK_INLINE VI Add16(VI a, VI b) {
  return _mm256_add_epi16(a, b);
}
MORVIK_INLINE VI Sub16(VI a, VI b) {
  return _mm256_sub_epi16(a, b);
}
MORVIK_INLINE VI Mullo16(VI a, VI b) {
  return _mm256_mullo_epi16(a, b);
}
MORVIK_INLINE VI MulhiU16(VI a, VI b) {
  return _mm256_mulhi_epu16(a, b);
}
template <int N>
MORVIK_INLINE VI Shr16(VI a) {
  return _mm256_srli_epi16(a, N);
}
template <int N>
MORVIK_INLINE VI Shl16(VI a) {
  return _mm256_slli_epi16(a, N);
}
MORVIK_INLINE VI Abs16(VI a) {
  return _mm256_abs_epi16(a);
}
MORVIK_INLINE VI CmpGt16(VI a, VI b) {
  return _mm256_cmpgt_epi16(a, b);
}
MORVIK_INLINE VI CmpEq16(VI a, VI b) {
  return _mm256_cmpeq_epi16(a, b);
}
MORVIK_INLINE VI MinU16(VI a, VI b) {
  return _mm256_min_epu16(a, b);
}
MORVIK_INLINE VF ToF(VI v) {
  return _mm256_cvtepi32_ps(v);
}
MORVIK_INLINE VI TruncI(VF v) {
  return _mm256_cvttps_epi32(v);
}
MORVIK_INLINE VF SetF(float v) {
  return _mm256_set1_ps(v);
}
MORVIK_INLINE VF MulF(VF a, VF b) {
  return _mm256_mul_ps(a, b);
}
MORVIK_INLINE VF SubF(VF a, VF b) {
  return _mm256_sub_ps(a, b);
}
MORVIK_INLINE VF RcpF(VF a) {
  return _mm256_rcp_ps(a);
}
MORVIK_INLINE VF MulAddF(VF a, VF b, VF c) {
  return _mm256_fmadd_ps(a, b, c);
}
MORVIK_INLINE VF MulSubF(VF a, VF b, VF c) {
  return _mm256_fmsub_ps(a, b, c);
}
MORVIK_INLINE VF NegMulAddF(VF a, VF b, VF c) {
  return _mm256_fnmadd_ps(a, b, c);
}
MORVIK_INLINE VF MaxF(VF a, VF b) {
  return _mm256_max_ps(a, b);
}
MORVIK_INLINE VF RoundF(VF a) {
  return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
MORVIK_INLINE VF AbsF(VF a) {
  return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);
}
MORVIK_INLINE VF LtF(VF a, VF b) {
  return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
}
MORVIK_INLINE int MoveMask8(VI m) {
  return _mm256_movemask_epi8(m);
}
MORVIK_INLINE VI CastI(VF m) {
  return _mm256_castps_si256(m);
}
MORVIK_INLINE VI PackS16(VI a, VI b) {
  return _mm256_packs_epi32(a, b);
}
MORVIK_INLINE bool AllSet(VI m) {
  return _mm256_testc_si256(m, _mm256_set1_epi8(-1)) != 0;
}
// half is split alike: the low halves hold pixels 0 .. 15, the high halves 16 .. 31.
MORVIK_INLINE void Load3(const uint8_t* p, VI& a, VI& b, VI& c) {
  const VI x = LoadU(p), y = LoadU(p + 32), z = LoadU(p + 64);
  const VI r0 = _mm256_permute2x128_si256(x, y, 0x30);  // bytes 0 .. 15 and 48 .. 63
  const VI r1 = _mm256_permute2x128_si256(x, z, 0x21);  // bytes 16 .. 31 and 64 .. 79
  const VI r2 = _mm256_permute2x128_si256(y, z, 0x30);  // bytes 32 .. 47 and 80 .. 95
  VI* out[3] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    *out[k] = Or(Or(Shuffle8(r0, MaskVec(kSplit[k][0])), Shuffle8(r1, MaskVec(kSplit[k][1]))),
                 Shuffle8(r2, MaskVec(kSplit[k][2])));
  }
}

// Writes three vectors laid out as Load3 reads them (v[r] holds bytes 16 r .. 16 r + 15 of each
// group of 48) as 96 consecutive bytes.
MORVIK_INLINE void StoreJoined(uint8_t* p, VI v0, VI v1, VI v2) {
  StoreU(p, _mm256_permute2x128_si256(v0, v1, 0x20));
  StoreU(p + 32, _mm256_permute2x128_si256(v2, v0, 0x30));
  StoreU(p + 64, _mm256_permute2x128_si256(v1, v2, 0x31));
}

// Joins planes a, b, c into 32 three-byte pixels.
MORVIK_INLINE void Store3(uint8_t* p, VI a, VI b, VI c) {
  VI v[3];
  for (int r = 0; r < 3; ++r) {
    v[r] = Or(Or(Shuffle8(a, MaskVec(kJoin[0][r])), Shuffle8(b, MaskVec(kJoin[1][r]))),
              Shuffle8(c, MaskVec(kJoin[2][r])));
  }
  StoreJoined(p, v[0], v[1], v[2]);
}

// Writes 32 three-byte pixels whose three bytes all equal the plane m.
MORVIK_INLINE void StoreSame3(uint8_t* p, VI m) {
  StoreJoined(p, Shuffle8(m, MaskVec(kSame[0])), Shuffle8(m, MaskVec(kSame[1])),
              Shuffle8(m, MaskVec(kSame[2])));
}

#else  // SSE4.1

using VI = __m128i;
using VF = __m128;
constexpr int kLanes8 = 16;
constexpr int kLanesF = 4;

MORVIK_INLINE VI LoadU(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
MORVIK_INLINE void StoreU(void* p, VI v) {
  _mm_storeu_si128(static_cast<__m128i*>(p), v);
}
MORVIK_INLINE VI Zero() {
  return _mm_setzero_si128();
}
MORVIK_INLINE VI Set8(int v) {
  return _mm_set1_epi8(char(v));
}
MORVIK_INLINE VI Set16(int v) {
  return _mm_set1_epi16(short(v));
}
MORVIK_INLINE VI MaskVec(const LaneMask& m) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m.b));
}
MORVIK_INLINE VI Shuffle8(VI v, VI m) {
  return _mm_shuffle_epi8(v, m);
}
MORVIK_INLINE VI MinU8(VI a, VI b) {
  return _mm_min_epu8(a, b);
}
MORVIK_INLINE VI MaxU8(VI a, VI b) {
  return _mm_max_epu8(a, b);
}
MORVIK_INLINE VI Or(VI a, VI b) {
  return _mm_or_si128(a, b);
}
MORVIK_INLINE VI And(VI a, VI b) {
  return _mm_and_si128(a, b);
}
MORVIK_INLINE VI AndNot(VI a, VI b) {
  return _mm_andnot_si128(a, b);
}
MORVIK_INLINE VI Xor(VI a, VI b) {
  return _mm_xor_si128(a, b);
}
MORVIK_INLINE VI CmpEq8(VI a, VI b) {
  return _mm_cmpeq_epi8(a, b);
}
MORVIK_INLINE VI Lo16(VI v) {
  return _mm_unpacklo_epi8(v, Zero());
}
MORVIK_INLINE VI Hi16(VI v) {
  return _mm_unpackhi_epi8(v, Zero());
}
MORVIK_INLINE VI PackU8(VI a, VI b) {
  return _mm_packus_epi16(a, b);
}
MORVIK_INLINE VI PackS8(VI a, VI b) {
  return _mm_packs_epi16(a, b);
}
MORVIK_INLINE VI Lo32(VI v) {
  return _mm_unpacklo_epi16(v, Zero());
}
MORVIK_INLINE VI Hi32(VI v) {
  return _mm_unpackhi_epi16(v, Zero());
}
MORVIK_INLINE VI PackU16(VI a, VI b) {
  return _mm_packus_epi32(a, b);
}
MORVIK_INLINE VI Add16(VI a, VI b) {
  return _mm_add_epi16(a, b);
}
MORVIK_INLINE VI Sub16(VI a, VI b) {
  return _mm_sub_epi16(a, b);
}
MORVIK_INLINE VI Mullo16(VI a, VI b) {
  return _mm_mullo_epi16(a, b);
}
MORVIK_INLINE VI MulhiU16(VI a, VI b) {
  return _mm_mulhi_epu16(a, b);
}
template <int N>
MORVIK_INLINE VI Shr16(VI a) {
  return _mm_srli_epi16(a, N);
}
template <int N>
MORVIK_INLINE VI Shl16(VI a) {
  return _mm_slli_epi16(a, N);
}
MORVIK_INLINE VI Abs16(VI a) {
  return _mm_abs_epi16(a);
}
MORVIK_INLINE VI CmpGt16(VI a, VI b) {
  return _mm_cmpgt_epi16(a, b);
}
MORVIK_INLINE VI CmpEq16(VI a, VI b) {
  return _mm_cmpeq_epi16(a, b);
}
MORVIK_INLINE VI MinU16(VI a, VI b) {
  return _mm_min_epu16(a, b);
}
MORVIK_INLINE VF ToF(VI v) {
  return _mm_cvtepi32_ps(v);
}
MORVIK_INLINE VI TruncI(VF v) {
  return _mm_cvttps_epi32(v);
}
MORVIK_INLINE VF SetF(float v) {
  return _mm_set1_ps(v);
}
MORVIK_INLINE VF MulF(VF a, VF b) {
  return _mm_mul_ps(a, b);
}
MORVIK_INLINE VF SubF(VF a, VF b) {
  return _mm_sub_ps(a, b);
}
MORVIK_INLINE VF RcpF(VF a) {
  return _mm_rcp_ps(a);
}
MORVIK_INLINE VF MulAddF(VF a, VF b, VF c) {
  return _mm_add_ps(_mm_mul_ps(a, b), c);
}
MORVIK_INLINE VF MulSubF(VF a, VF b, VF c) {
  return _mm_sub_ps(_mm_mul_ps(a, b), c);
}
MORVIK_INLINE VF NegMulAddF(VF a, VF b, VF c) {
  return _mm_sub_ps(c, _mm_mul_ps(a, b));
}
MORVIK_INLINE VF MaxF(VF a, VF b) {
  return _mm_max_ps(a, b);
}
MORVIK_INLINE VF RoundF(VF a) {
  return _mm_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
MORVIK_INLINE VF AbsF(VF a) {
  return _mm_andnot_ps(_mm_set1_ps(-0.0f), a);
}
MORVIK_INLINE VF LtF(VF a, VF b) {
  return _mm_cmplt_ps(a, b);
}
MORVIK_INLINE int MoveMask8(VI m) {
  return _mm_movemask_epi8(m);
}
MORVIK_INLINE VI CastI(VF m) {
  return _mm_castps_si128(m);
}
MORVIK_INLINE VI PackS16(VI a, VI b) {
  return _mm_packs_epi32(a, b);
}
MORVIK_INLINE bool AllSet(VI m) {
  return _mm_testc_si128(m, _mm_set1_epi8(-1)) != 0;
}
MORVIK_INLINE void Load3(const uint8_t* p, VI& a, VI& b, VI& c) {
  const VI r0 = LoadU(p), r1 = LoadU(p + 16), r2 = LoadU(p + 32);
  VI* out[3] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    *out[k] = Or(Or(Shuffle8(r0, MaskVec(kSplit[k][0])), Shuffle8(r1, MaskVec(kSplit[k][1]))),
                 Shuffle8(r2, MaskVec(kSplit[k][2])));
  }
}

MORVIK_INLINE void Store3(uint8_t* p, VI a, VI b, VI c) {
  for (int r = 0; r < 3; ++r) {
    StoreU(p + 16 * r, Or(Or(Shuffle8(a, MaskVec(kJoin[0][r])), Shuffle8(b, MaskVec(kJoin[1][r]))),
                          Shuffle8(c, MaskVec(kJoin[2][r]))));
  }
}

MORVIK_INLINE void StoreSame3(uint8_t* p, VI m) {
  for (int r = 0; r < 3; ++r) StoreU(p + 16 * r, Shuffle8(m, MaskVec(kSame[r])));
}

#endif

// Float lanes of the four quarters of a byte vector, in the order Pack4 puts them back.
MORVIK_INLINE void ToFloat4(VI v, VF f[4]) {
  const VI lo = Lo16(v), hi = Hi16(v);
  f[0] = ToF(Lo32(lo));
  f[1] = ToF(Hi32(lo));
  f[2] = ToF(Lo32(hi));
  f[3] = ToF(Hi32(hi));
}

// Bytes from four vectors of 32-bit integers in 0 .. 255 (the inverse of ToFloat4's order).
MORVIK_INLINE VI Pack4(const VI q[4]) {
  return PackU8(PackU16(q[0], q[1]), PackU16(q[2], q[3]));
}

// ---- Color models ---------------------------------------------------------------------------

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

// ---- Difference edge detector ---------------------------------------------------------------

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

// ---- Sobel edge detector, aperture 3 --------------------------------------------------------

MORVIK_INLINE uint8_t Saturate(int s) {
  s = s < 0 ? -s : s;
  return uint8_t(s > 255 ? 255 : s);
}

// One border sample, with the edge samples repeated beyond the border.
MORVIK_INLINE uint8_t SobelAt(const uint8_t* const rows[3], const int* taps, int x, int width) {
  int s = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) s += taps[3 * r + c] * rows[r][Replicate(x + c - 1, width)];
  }
  return Saturate(s);
}

// The first-order map: |2 (right + below + below-right - above-left - above - left)|.
MORVIK_INLINE VI FirstOrderChunk(const uint8_t* const rows[3], int x) {
  const VI ul = LoadU(rows[0] + x - 1), uc = LoadU(rows[0] + x), ml = LoadU(rows[1] + x - 1);
  const VI mr = LoadU(rows[1] + x + 1), dc = LoadU(rows[2] + x), dr = LoadU(rows[2] + x + 1);
  const auto half = [&](VI (*h)(VI)) {
    const VI s = Sub16(Add16(Add16(h(mr), h(dc)), h(dr)), Add16(Add16(h(ul), h(uc)), h(ml)));
    return Shl16<1>(Abs16(s));
  };
  return PackU8(half(Lo16), half(Hi16));
}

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
      if (last) x = width - 1 - N;
      if (firstOrder) {
        StoreU(o + x, FirstOrderChunk(rows, x));
      } else {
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

const Kernels kKernels = {ConvertRows, DifferenceRows, Sobel3Rows};

}  // namespace

}  // namespace morvik::fast::MORVIK_SIMD_NS
