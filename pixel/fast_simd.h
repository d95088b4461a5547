// The vector layer under the fast row kernels: one set of small wrappers over SSE4.1 or AVX2
// (chosen by the compiler flags of the file that includes it), the three-byte pixel splits and
// joins, and the row helpers the kernels share. Built once per instruction set inside namespace
// MORVIK_SIMD_NS with internal linkage, so the builds never share a symbol. Include nothing that
// defines inline code used elsewhere (no OpenCV).
#pragma once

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

// Splitting 16 three-byte pixels (48 bytes in three registers) into planes: byte 3 j + k of
// plane k lies at position (3 j + k) mod 16 of one of the three registers, and as 3 is prime to
// 16, the 16 bytes of a plane lie at 16 different positions. Two blends gather them into one
// register and one byte shuffle puts them in order; joining runs the other way. The masks are
// repeated for both 128-bit lanes so that a 256-bit instruction loads them with a plain load.
struct LaneMask {
  alignas(32) int8_t b[32];
};

constexpr int8_t kTake = -128;  // a blend mask byte that takes the second operand

// Blend masks for plane k: with third false, take register 1 or 2 where the byte lies in one of
// them; with third true, take register 2 where it lies there.
constexpr LaneMask SplitBlend(int k, bool third) {
  LaneMask m{};
  for (int j = 0; j < 16; ++j) {
    const int g = 3 * j + k;
    const bool take = third ? g / 16 == 2 : g / 16 >= 1;
    m.b[g % 16] = m.b[g % 16 + 16] = take ? kTake : int8_t(0);
  }
  return m;
}

// The shuffle that puts the gathered bytes of plane k in order.
constexpr LaneMask SplitOrder(int k) {
  LaneMask m{};
  for (int j = 0; j < 16; ++j) m.b[j] = m.b[j + 16] = int8_t((3 * j + k) % 16);
  return m;
}

// The shuffle that moves byte j of plane k to position (3 j + k) mod 16.
constexpr LaneMask JoinOrder(int k) {
  LaneMask m{};
  for (int j = 0; j < 16; ++j) m.b[(3 * j + k) % 16] = m.b[(3 * j + k) % 16 + 16] = int8_t(j);
  return m;
}

// Blend masks for joined register r (bytes 16 r .. 16 r + 15): with third false, take plane 1
// or 2 where the byte belongs to one of them; with third true, plane 2 where it belongs there.
constexpr LaneMask JoinBlend(int r, bool third) {
  LaneMask m{};
  for (int p = 0; p < 16; ++p) {
    const int k = (16 * r + p) % 3;
    const bool take = third ? k == 2 : k >= 1;
    m.b[p] = m.b[p + 16] = take ? kTake : int8_t(0);
  }
  return m;
}

constexpr LaneMask SameMask(int reg) {
  LaneMask m{};
  for (int i = 0; i < 16; ++i) m.b[i] = m.b[i + 16] = int8_t((16 * reg + i) / 3);
  return m;
}

constexpr LaneMask kSplitBlend[3][2] = {{SplitBlend(0, false), SplitBlend(0, true)},
                                        {SplitBlend(1, false), SplitBlend(1, true)},
                                        {SplitBlend(2, false), SplitBlend(2, true)}};
constexpr LaneMask kSplitOrder[3] = {SplitOrder(0), SplitOrder(1), SplitOrder(2)};
constexpr LaneMask kJoinOrder[3] = {JoinOrder(0), JoinOrder(1), JoinOrder(2)};
constexpr LaneMask kJoinBlend[3][2] = {{JoinBlend(0, false), JoinBlend(0, true)},
                                       {JoinBlend(1, false), JoinBlend(1, true)},
                                       {JoinBlend(2, false), JoinBlend(2, true)}};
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
// b where the mask byte's top bit is set, else a.
MORVIK_INLINE VI Blend8(VI a, VI b, VI mask) {
  return _mm256_blendv_epi8(a, b, mask);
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
MORVIK_INLINE VF RcpF(VF a) {
  return _mm256_rcp_ps(a);
}
MORVIK_INLINE int MoveMaskF(VF m) {
  return _mm256_movemask_ps(m);
}
MORVIK_INLINE VF CastF(VI m) {
  return _mm256_castsi256_ps(m);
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
MORVIK_INLINE int MoveMask8(VI m) {
  return _mm256_movemask_epi8(m);
}
MORVIK_INLINE bool AllSet(VI m) {
  return _mm256_testc_si256(m, _mm256_set1_epi8(-1)) != 0;
}
MORVIK_INLINE bool AnySet(VI m) {
  return _mm256_testz_si256(m, m) == 0;
}
MORVIK_INLINE VI Set32(int v) {
  return _mm256_set1_epi32(v);
}
template <int N>
MORVIK_INLINE VI Shr32(VI a) {
  return _mm256_srli_epi32(a, N);
}
template <int N>
MORVIK_INLINE VI Shl32(VI a) {
  return _mm256_slli_epi32(a, N);
}
MORVIK_INLINE VI MinU32(VI a, VI b) {
  return _mm256_min_epu32(a, b);
}
MORVIK_INLINE VI CmpGt32(VI a, VI b) {
  return _mm256_cmpgt_epi32(a, b);
}
// Loads 96 bytes as three registers whose low halves hold bytes 0 .. 47 and high halves bytes
// 48 .. 95, 16 bytes a register: the layout the plane splits work on.
MORVIK_INLINE void LoadLanes(const uint8_t* p, VI& r0, VI& r1, VI& r2) {
  const VI x = LoadU(p), y = LoadU(p + 32), z = LoadU(p + 64);
  r0 = _mm256_permute2x128_si256(x, y, 0x30);  // bytes 0 .. 15 and 48 .. 63
  r1 = _mm256_permute2x128_si256(x, z, 0x21);  // bytes 16 .. 31 and 64 .. 79
  r2 = _mm256_permute2x128_si256(y, z, 0x30);  // bytes 32 .. 47 and 80 .. 95
}

// Writes three vectors laid out as LoadLanes reads them (v[r] holds bytes 16 r .. 16 r + 15 of each
// group of 48) as 96 consecutive bytes.
MORVIK_INLINE void StoreJoined(uint8_t* p, VI v0, VI v1, VI v2) {
  StoreU(p, _mm256_permute2x128_si256(v0, v1, 0x20));
  StoreU(p + 32, _mm256_permute2x128_si256(v2, v0, 0x30));
  StoreU(p + 64, _mm256_permute2x128_si256(v1, v2, 0x31));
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
MORVIK_INLINE VI Blend8(VI a, VI b, VI mask) {
  return _mm_blendv_epi8(a, b, mask);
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
MORVIK_INLINE VF RcpF(VF a) {
  return _mm_rcp_ps(a);
}
MORVIK_INLINE int MoveMaskF(VF m) {
  return _mm_movemask_ps(m);
}
MORVIK_INLINE VF CastF(VI m) {
  return _mm_castsi128_ps(m);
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
MORVIK_INLINE int MoveMask8(VI m) {
  return _mm_movemask_epi8(m);
}
MORVIK_INLINE bool AllSet(VI m) {
  return _mm_testc_si128(m, _mm_set1_epi8(-1)) != 0;
}
MORVIK_INLINE bool AnySet(VI m) {
  return _mm_testz_si128(m, m) == 0;
}
MORVIK_INLINE VI Set32(int v) {
  return _mm_set1_epi32(v);
}
template <int N>
MORVIK_INLINE VI Shr32(VI a) {
  return _mm_srli_epi32(a, N);
}
template <int N>
MORVIK_INLINE VI Shl32(VI a) {
  return _mm_slli_epi32(a, N);
}
MORVIK_INLINE VI MinU32(VI a, VI b) {
  return _mm_min_epu32(a, b);
}
MORVIK_INLINE VI CmpGt32(VI a, VI b) {
  return _mm_cmpgt_epi32(a, b);
}
MORVIK_INLINE void LoadLanes(const uint8_t* p, VI& r0, VI& r1, VI& r2) {
  r0 = LoadU(p);
  r1 = LoadU(p + 16);
  r2 = LoadU(p + 32);
}

MORVIK_INLINE void StoreJoined(uint8_t* p, VI v0, VI v1, VI v2) {
  StoreU(p, v0);
  StoreU(p + 16, v1);
  StoreU(p + 32, v2);
}

#endif

// Plane k of three registers of 16 three-byte pixels a lane.
MORVIK_INLINE VI SplitPlane(VI r0, VI r1, VI r2, int k) {
  const VI gathered =
      Blend8(Blend8(r0, r1, MaskVec(kSplitBlend[k][0])), r2, MaskVec(kSplitBlend[k][1]));
  return Shuffle8(gathered, MaskVec(kSplitOrder[k]));
}

// Splits three registers of 16 three-byte pixels a lane into planes a, b and c.
MORVIK_INLINE void SplitLanes(VI r0, VI r1, VI r2, VI& a, VI& b, VI& c) {
  a = SplitPlane(r0, r1, r2, 0);
  b = SplitPlane(r0, r1, r2, 1);
  c = SplitPlane(r0, r1, r2, 2);
}

// Register r of the join of planes placed by JoinOrder.
MORVIK_INLINE VI JoinRegister(VI p0, VI p1, VI p2, int r) {
  return Blend8(Blend8(p0, p1, MaskVec(kJoinBlend[r][0])), p2, MaskVec(kJoinBlend[r][1]));
}

// Joins planes a, b and c into three registers of 16 three-byte pixels a lane.
MORVIK_INLINE void JoinLanes(VI a, VI b, VI c, VI& v0, VI& v1, VI& v2) {
  const VI p0 = Shuffle8(a, MaskVec(kJoinOrder[0])), p1 = Shuffle8(b, MaskVec(kJoinOrder[1])),
           p2 = Shuffle8(c, MaskVec(kJoinOrder[2]));
  v0 = JoinRegister(p0, p1, p2, 0);
  v1 = JoinRegister(p0, p1, p2, 1);
  v2 = JoinRegister(p0, p1, p2, 2);
}

// Splits kLanes8 three-byte pixels at p into planes a, b and c.
MORVIK_INLINE void Load3(const uint8_t* p, VI& a, VI& b, VI& c) {
  VI r0, r1, r2;
  LoadLanes(p, r0, r1, r2);
  SplitLanes(r0, r1, r2, a, b, c);
}

// Joins planes a, b and c into kLanes8 three-byte pixels at p.
MORVIK_INLINE void Store3(uint8_t* p, VI a, VI b, VI c) {
  VI v0, v1, v2;
  JoinLanes(a, b, c, v0, v1, v2);
  StoreJoined(p, v0, v1, v2);
}

// Writes kLanes8 three-byte pixels whose three bytes all equal the plane m.
MORVIK_INLINE void StoreSame3(uint8_t* p, VI m) {
  StoreJoined(p, Shuffle8(m, MaskVec(kSame[0])), Shuffle8(m, MaskVec(kSame[1])),
              Shuffle8(m, MaskVec(kSame[2])));
}

}  // namespace

}  // namespace morvik::fast::MORVIK_SIMD_NS
