#include <array>
#include <cmath>

#include "pixel/fast.h"

namespace morvik::fast {

int LevelByteNearStep(int n, int numerator, int denominator) {
  // tan(n / 162) for every step. The reference bytes come from any double-precision arc tangent:
  // 162 atan(q) never comes within 3e-8 of an integer for the quotients of 8-bit levels, far
  // more than the rounding of this comparison.
  static const std::array<double, 256> kSteps = [] {
    std::array<double, 256> steps{};
    for (int i = 0; i < 255; ++i) steps[size_t(i)] = std::tan(i / 162.0);
    return steps;
  }();
  if (n <= 0) return 0;
  return double(numerator) >= double(denominator) * kSteps[size_t(n > 254 ? 254 : n)] ? n : n - 1;
}

}  // namespace morvik::fast
