// The fast row kernels, written once over a small vector layer and built once per instruction
// set: fast_sse41.cpp and fast_avx2.cpp include this file with their own compiler flags and
// namespace name (MORVIK_SIMD_NS). Each operation's kernels live in a header of their own;
// everything has internal linkage, so the two builds never share a symbol.
#include "pixel/fast_bilinear.h"
#include "pixel/fast_color_model.h"
#include "pixel/fast_edges_difference.h"
#include "pixel/fast_edges_sobel.h"
#include "pixel/fast_simd.h"

namespace morvik::fast::MORVIK_SIMD_NS {

namespace {

const Kernels kKernels = {ConvertRows, DifferenceRows, Sobel3Rows, BlendAcross,
                           BlendAcrossPair, BlendDown};

}  // namespace

}  // namespace morvik::fast::MORVIK_SIMD_NS
