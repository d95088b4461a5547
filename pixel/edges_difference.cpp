#include <cstdlib>

#include "pixel/checks.h"
#include "pixel/kernels.h"
#include "pixel/ops.h"

namespace morvik {

namespace kernel {

namespace {

// True when channel sample c (with its left and right neighbours c[-step] and c[step]) is an edge.
bool IsEdge(const uchar* u, const uchar* c, const uchar* d, int step, int percent) {
  const int sum = u[-step] + u[0] + u[step] + c[-step] + c[step] + d[-step] + d[0] + d[step];
  const int mean = sum / 8;
  // Formed in 64 bits so that no percent a caller passes can overflow the product.
  const long long tolerance = (static_cast<long long>(percent) * mean) / 100;
  const uchar* samples[9] = {c, u - step, u, u + step, c - step, c + step, d - step, d, d + step};
  for (const uchar* s : samples) {
    if (std::abs(mean - int(*s)) > tolerance) return true;
  }
  return false;
}

}  // namespace

void DifferenceRowReference(const uchar* up, const uchar* mid, const uchar* down, int ci,
                            uchar* out, int co, int width, int percent) {
  for (int x = 1; x < width - 1; ++x) {
    const int at = x * ci;
    uchar* o = out + x * co;
    if (ci == 1) {
      const uchar v = IsEdge(up + at, mid + at, down + at, 1, percent) ? 0 : 255;
      for (int k = 0; k < co; ++k) o[k] = v;
      continue;
    }
    bool edge[3];
    for (int k = 0; k < 3; ++k)
      edge[k] = IsEdge(up + at + k, mid + at + k, down + at + k, 3, percent);
    if (co == 1) {
      o[0] = (edge[0] && edge[1] && edge[2]) ? 0 : 255;
    } else if (co == 3 || co == 4) {
      for (int k = 0; k < 3; ++k) o[k] = edge[k] ? 0 : 255;
    }
  }
}

}  // namespace kernel

namespace reference {

int DetectEdgesDifference(const Image* input, Image* output, int percent) {
  const int check = detail::CheckDifference(input, output);
  if (check != 1) return check;
  if (percent == 0) percent = 5;
  const int ci = input->channels(), co = output->channels(), h = input->height();
  for (int y = 0; y + 1 < h; ++y) {
    const uchar* up = input->row(y == 0 ? 0 : y - 1);
    kernel::DifferenceRowReference(up, input->row(y), input->row(y + 1), ci, output->row(y), co,
                                   input->width(), percent);
  }
  return co;
}

}  // namespace reference

}  // namespace morvik
