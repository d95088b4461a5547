// The fast kernels built for SSE4.1.
#define MORVIK_SIMD_NS sse41
#include "pixel/fast_impl.h"

namespace morvik::fast {

const Kernels& Sse41Kernels() {
  return sse41::kKernels;
}

}  // namespace morvik::fast
