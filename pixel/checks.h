#pragma once

#include "pixel/image.h"
#include "pixel/ops.h"

// Argument checks shared by the reference and the fast paths, so both refuse alike.
namespace morvik::detail {

// 0 when ConvertColorModel may run, else -1.
int CheckConvert(const Image* input, const Image* output, int code);

// -1 or 0 when DetectEdgesDifference must stop with that result, 1 when it may run.
int CheckDifference(const Image* input, const Image* output);

// -1 or 0 when DetectEdgesSobel must stop with that result, 1 when it may run; on 1 the
// aperture with its sign bit cleared is stored in *apertureOut.
int CheckSobel(const Image* input, const Image* output, int xOrder, int yOrder, int aperture,
               int* apertureOut);

// Blue, green and red read positions of a converted input (all 0 for a one-channel input).
ChannelPositions ReadPositions(const Image& input);

}  // namespace morvik::detail
