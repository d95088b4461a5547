#pragma once

#include <opencv2/core.hpp>

#include "pixel/ops.h"

// Row kernels: free functions over source and destination rows, allocating nothing. The
// per-pixel definitions they are made of are public, so that what explains a pixel computes it
// with the same code.
namespace morvik::kernel {

// Converts one row of width pixels (ci input channels, co output channels) into model `code`.
void ConvertRowReference(const uchar* in, int ci, ChannelPositions inPos, uchar* out, int co,
                         ChannelPositions outPos, int width, int code);

// Writes the difference edge map of output row pixels 1 .. width-2 from the rows above, at and
// below them (ci 1 or 3 input channels, co output channels, percent already mapped from 0 to 5).
void DifferenceRowReference(const uchar* up, const uchar* mid, const uchar* down, int ci,
                            uchar* out, int co, int width, int percent);

// "Max. of RGB Level": the largest level, whether it is bright enough to be rescaled, and the
// scale s (0 when it is not).
struct MaxLevelScale {
  int m;
  bool rescaled;
  int s;
};
MaxLevelScale MaxScaleOf(int B, int G, int R);
// A level rescaled by s: (level * s) div 255.
int ScaledLevel(int level, int s);

// How a relative angle came about.
enum class AngleCase {
  kQuotient,  // both other levels above 0: the arc tangent of the quotient
  kFallback,  // a divisor is 0 but the level is not: the fixed angle 1.570796
  kZero,      // the level and a divisor are 0
};

// The angle of one position of "Relative RGB Levels" on three channels: x the normalized level,
// y and z the normalized levels that divide it.
struct RelativeAngle {
  AngleCase angleCase;
  double quotient;  // x / (y * z) when angleCase is kQuotient, else 0
  double angle;
};
RelativeAngle RelativeAngleOf(double x, double y, double z);

// The rows of the one-channel rule of "Relative RGB Levels", in the order they are tried.
enum class GrayRule {
  kGreenZeroBlueAbove,  // G = 0, B > 0: 1.0
  kGreenZeroBlueZero,   // G = 0, B = 0: 0.0
  kBlueZero,            // G > 0, B = 0: 1.0
  kRedZero,             // G, B > 0, R = 0: 0.0
  kGreenLargest,        // r <= g and b <= g: atan(g / (r b))
  kBlueLargest,         // r < b and g < b: atan(b / (r g))
  kRedLargest,          // otherwise: atan(r / (g b))
};

// The angle of the one-channel rule of "Relative RGB Levels".
struct GrayAngle {
  GrayRule rule;
  double quotient;  // the largest level over the product of the other two; 0 in the zero rows
  double angle;
};
GrayAngle GrayAngleOf(int B, int G, int R);

// The byte of an angle: 162 times it, truncated.
uchar AngleByte(double angle);

// One channel's test of the difference detector. The nine samples are numbered centre first,
// then the row above, the centre row's left and right and the row below, each left to right.
struct DifferenceTest {
  int sum;              // of the eight neighbours
  int mean;             // sum / 8
  long long tolerance;  // (percent * mean) / 100
  int farthest;         // index 0 .. 8 of the first sample farthest from the mean
  int deviation;        // |mean - that sample|
  bool edge;            // deviation > tolerance
};
// Tests sample c of one channel, whose neighbours lie `step` bytes to either side in the rows
// u (above, or the centre row itself in row 0), c and d (below).
DifferenceTest TestDifference(const uchar* u, const uchar* c, const uchar* d, int step,
                              int percent);
// The address of sample i (numbered as in DifferenceTest) around c.
const uchar* DifferenceSample(const uchar* u, const uchar* c, const uchar* d, int step, int i);
// The percent the test uses: 0 stands for 5.
int PercentUsed(int percent);
// The row that stands above row y: y - 1, or row 0 itself for row 0.
int RowAbove(int y);
// Writes output pixel o (co channels) from the edge marks of ci input channels (1 or 3).
void WriteDifferencePixel(const bool edge[], int ci, uchar* o, int co);

// The Sobel map of the samples in `area` of a one-channel 8-bit input: d1 and d2 the derivatives
// with the orders (xOrder, yOrder) and swapped, sum their saturated sum (all CV_16SC1) and out
// the saturated absolute sum (CV_8UC1), each the size of the area. Samples beyond the image's
// border are supplied by the image itself, never by a larger buffer the header may view. Returns
// false when the image library refuses.
bool SobelArea(const cv::Mat& input, cv::Rect area, int xOrder, int yOrder, int aperture,
               cv::Mat& d1, cv::Mat& d2, cv::Mat& sum, cv::Mat& out);

}  // namespace morvik::kernel
