#include "pixel/checks.h"

#include <cstdint>

namespace morvik::detail {

namespace {
bool SameSize(const Image& a, const Image& b) {
  return a.height() == b.height() && a.width() == b.width();
}
}  // namespace

int CheckConvert(const Image* input, const Image* output, int code) {
  if (input == nullptr || !input->is8U()) return -1;
  if (output == nullptr || !output->is8U()) return -1;
  if (!SameSize(*input, *output)) return -1;
  if (code != kMinOfRgbLevel && code != kMaxOfRgbLevel && code != kRelativeRgbLevels) return -1;
  if (output->channels() == 2) return -1;
  // Inputs are read three bytes a pixel; a one-channel input is read as gray, a two-channel one
  // has no meaning here.
  if (input->channels() == 2) return -1;
  return 0;
}

int CheckDifference(const Image* input, const Image* output) {
  if (input == nullptr || output == nullptr) return -1;
  if (!input->is8U() || !output->is8U()) return -1;
  if (!SameSize(*input, *output)) return -1;
  if (input->channels() != 1 && input->channels() != 3) return 0;
  return 1;
}

int CheckSobel(const Image* input, const Image* output, int xOrder, int yOrder, int aperture,
               int* apertureOut) {
  if (input == nullptr || output == nullptr) return -1;
  if (xOrder == 0 && yOrder == 0) return -1;
  if (input->mat.type() != CV_8UC1 || output->mat.type() != CV_8UC1) return 0;
  if (!SameSize(*input, *output)) return -1;
  const int size = int(uint32_t(aperture) & 0x7fffffffu);
  if (size % 2 == 0 || size < 3 || size > 7) return -1;
  // Both derivatives take both orders, so each must be one the aperture can compute.
  if (xOrder < 0 || yOrder < 0 || xOrder >= size || yOrder >= size) return -1;
  *apertureOut = size;
  return 1;
}

ChannelPositions ReadPositions(const Image& input) {
  if (input.channels() == 1) return {0, 0, 0};
  return PositionsFor(input);
}

}  // namespace morvik::detail
