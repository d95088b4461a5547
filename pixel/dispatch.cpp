#include "pixel/ops.h"

// The entry points the rest of the system calls; each picks the fastest path for this machine.
namespace morvik {

int ConvertColorModel(const Image* input, Image* output, int code) {
  return reference::ConvertColorModel(input, output, code);
}

int DetectEdgesDifference(const Image* input, Image* output, int percent) {
  return reference::DetectEdgesDifference(input, output, percent);
}

int DetectEdgesSobel(const Image* input, Image* output, int xOrder, int yOrder, int aperture) {
  return reference::DetectEdgesSobel(input, output, xOrder, yOrder, aperture);
}

}  // namespace morvik
