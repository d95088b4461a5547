#include <cmath>

#include "pixel/fast.h"

namespace morvik::fast {

int ExactAngleByte(float a, float b) {
  // Any double-precision arc tangent gives the reference bytes: 162 atan(q) never comes within
  // 3e-8 of an integer for the quotients of 8-bit levels.
  return int(162.0 * std::atan(double(a) / double(b)));
}

}  // namespace morvik::fast
