#pragma once

#include <opencv2/core.hpp>

#include "pixel/ops.h"

// Row kernels: free functions over source and destination rows, allocating nothing.
namespace morvik::kernel {

// Converts one row of width pixels (ci input channels, co output channels) into model `code`.
void ConvertRowReference(const uchar* in, int ci, ChannelPositions inPos, uchar* out, int co,
                         ChannelPositions outPos, int width, int code);

// Writes the difference edge map of output row pixels 1 .. width-2 from the rows above, at and
// below them (ci 1 or 3 input channels, co output channels, percent already mapped from 0 to 5).
void DifferenceRowReference(const uchar* up, const uchar* mid, const uchar* down, int ci,
                            uchar* out, int co, int width, int percent);

}  // namespace morvik::kernel
