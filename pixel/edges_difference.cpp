/*
 * Marks a pixel as an edge when a sample of its 3×3 neighbourhood strays too far from the mean of
 * the eight outer ones. DetectEdgesDifference walks the rows, DifferenceRowReference tests the
 * channels of the inner pixels, and WriteDifferencePixel turns up to three verdicts into output
 * bytes.
 */
#include <cstdlib>

#include "pixel/checks.h"
#include "pixel/kernels.h"
#include "pixel/ops.h"

namespace morvik {

namespace kernel {

// Index 0 is the centre, 1 to 3 the row above, 4 and 5 the sides, 6 to 8 the row below. step is
// the pixel size in samples, so neighbours stay in the same channel.
const uchar* DifferenceSample(const uchar* u, const uchar* c, const uchar* d, int step, int i) {
  switch (i) {
    case 0:
      return c;
    case 1:
      return u - step;
    case 2:
      return u;
    case 3:
      return u + step;
    case 4:
      return c - step;
    case 5:
      return c + step;
    case 6:
      return d - step;
    case 7:
      return d;
    default:
      return d + step;
  }
}

DifferenceTest TestDifference(const uchar* u, const uchar* c, const uchar* d, int step,
                              int percent) {
  DifferenceTest t{};
  t.sum = u[-step] + u[0] + u[step] + c[-step] + c[step] + d[-step] + d[0] + d[step];
  // Both divisions truncate: a sum of 159 gives mean 19, and 5% of that gives tolerance 0, so a
  // deviation of 1 already counts.
  t.mean = t.sum / 8;
  // Formed in 64 bits so that no percent a caller passes can overflow the product.
  t.tolerance = (static_cast<long long>(percent) * t.mean) / 100;
  // Starting below zero lets the centre set farthest even on a flat patch; ties keep the lower
  // index.
  t.deviation = -1;
  for (int i = 0; i < 9; ++i) {
    const int deviation = std::abs(t.mean - int(*DifferenceSample(u, c, d, step, i)));
    if (deviation > t.deviation) {
      t.deviation = deviation;
      t.farthest = i;
    }
  }
  // One sample farther from the mean than the tolerance is enough.
  t.edge = t.deviation > t.tolerance;
  return t;
}

int PercentUsed(int percent) {
  return percent == 0 ? 5 : percent;
}

// Row 0 serves as its own upper neighbour.
int RowAbove(int y) {
  return y == 0 ? 0 : y - 1;
}

void WriteDifferencePixel(const bool edge[], int ci, uchar* o, int co) {
  if (ci == 1) {
    const uchar v = edge[0] ? 0 : 255;
    for (int k = 0; k < co; ++k) o[k] = v;
  } else if (co == 1) {
    o[0] = (edge[0] && edge[1] && edge[2]) ? 0 : 255;
  } else if (co == 3 || co == 4) {
    // A fourth output byte is left as it was.
    for (int k = 0; k < 3; ++k) o[k] = edge[k] ? 0 : 255;
  }
}

void DifferenceRowReference(const uchar* up, const uchar* mid, const uchar* down, int ci,
                            uchar* out, int co, int width, int percent) {
  // The border columns lack a neighbour on one side, so they are skipped.
  for (int x = 1; x < width - 1; ++x) {
    const int at = x * ci;
    bool edge[3] = {false, false, false};
    for (int k = 0; k < ci; ++k)
      edge[k] = TestDifference(up + at + k, mid + at + k, down + at + k, ci, percent).edge;
    WriteDifferencePixel(edge, ci, out + x * co, co);
  }
}

}  // namespace kernel

namespace reference {

int DetectEdgesDifference(const Image* input, Image* output, int percent) {
  const int check = detail::CheckDifference(input, output);
  if (check != 1) return check;
  percent = kernel::PercentUsed(percent);
  const int ci = input->channels(), co = output->channels(), h = input->height();
  // Stops before the last row, which has no row below.
  for (int y = 0; y + 1 < h; ++y) {
    const uchar* up = input->row(kernel::RowAbove(y));
    kernel::DifferenceRowReference(up, input->row(y), input->row(y + 1), ci, output->row(y), co,
                                   input->width(), percent);
  }
  return co;
}

}  // namespace reference

}  // namespace morvik
