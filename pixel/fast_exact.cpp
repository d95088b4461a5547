#include <cmath>

#include "pixel/fast.h"

namespace morvik::fast {

int ExactLevelByte(int x, int product) {
  if (x == 0) return 0;
  if (product == 0) return 254;
  // Any double-precision arc tangent gives the reference bytes: 162 atan(q) never comes within
  // 3e-8 of an integer for the quotients of 8-bit levels.
  return int(162.0 * std::atan(255.0 * x / product));
}

}  // namespace morvik::fast
