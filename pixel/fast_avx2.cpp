// The fast kernels built for AVX2 and FMA.
#define MORVIK_SIMD_NS avx2
#include "pixel/fast_impl.h"

namespace morvik::fast {

const Kernels& Avx2Kernels() {
  return avx2::kKernels;
}

}  // namespace morvik::fast
