/*
 * Converts an image one pixel at a time in plain scalar code, used when no fast kernels are
 * active. ConvertColorModel checks the arguments, finds the channel order and passes each row to
 * ConvertRowReference, which picks one pixel function by code: the smallest level, levels
 * stretched to the largest, or arctangent angles. Outputs with four channels keep their fourth
 * sample as it was.
 */
#include <algorithm>
#include <cmath>

#include "pixel/checks.h"
#include "pixel/kernels.h"
#include "pixel/ops.h"

namespace morvik {

ChannelPositions PositionsFor(const Image& input) {
  if (input.channelSeq == MakeHeaderText("BGR")) return {0, 1, 2};
  // Any sequence other than "BGR" is taken as red first.
  return {2, 1, 0};
}

namespace kernel {

uchar AngleByte(double angle) {
  // The product is truncated: an angle of 1.0 gives 162, and the largest, about pi / 2, gives 254,
  // so the byte cannot overflow.
  return uchar(int(angle * 162.0));
}

MaxLevelScale MaxScaleOf(int B, int G, int R) {
  const int m = std::max({B, G, R});
  // 65025 is 255 * 255. Levels 50, 100 and 200 give s = 325 and scale to 63, 127 and 254; the two
  // integer divisions can leave the largest just under 255. A maximum of 10 or less gets s = 0 and
  // turns black.
  if (double(m) > 10.0) return {m, true, 65025 / m};
  return {m, false, 0};
}

int ScaledLevel(int level, int s) {
  return (level * s) / 255;
}

RelativeAngle RelativeAngleOf(double x, double y, double z) {
  if (y > 0 && z > 0) {
    const double quotient = x / (y * z);
    return {AngleCase::kQuotient, quotient, std::atan(quotient)};
  }
  // With a zero divisor the angle is the arctangent's limit, or 0 when x is zero as well.
  if (x > 0) return {AngleCase::kFallback, 0.0, 1.570796};
  return {AngleCase::kZero, 0.0, 0.0};
}

GrayAngle GrayAngleOf(int B, int G, int R) {
  // The zero tests come first so that no quotient below divides by zero. Their 1.0 is an angle,
  // not a quotient, and becomes byte 162.
  if (G == 0) {
    if (B > 0) return {GrayRule::kGreenZeroBlueAbove, 0.0, 1.0};
    return {GrayRule::kGreenZeroBlueZero, 0.0, 0.0};
  }
  if (B == 0) return {GrayRule::kBlueZero, 0.0, 1.0};
  if (R == 0) return {GrayRule::kRedZero, 0.0, 0.0};
  const double b = B / 255.0, g = G / 255.0, r = R / 255.0;
  GrayRule rule;
  double quotient;
  // Green wins its ties, while blue must exceed both others; equal blue and red above green
  // therefore fall to the red rule.
  if (r <= g && b <= g) {
    rule = GrayRule::kGreenLargest;
    quotient = g / (r * b);
  } else if (r < b && g < b) {
    rule = GrayRule::kBlueLargest;
    quotient = b / (r * g);
  } else {
    rule = GrayRule::kRedLargest;
    quotient = r / (g * b);
  }
  return {rule, quotient, std::atan(quotient)};
}

namespace {

void Pixel313(int B, int G, int R, uchar* out, int co, ChannelPositions p) {
  const int m = std::min({B, G, R});
  if (co == 1) {
    out[0] = uchar(m);
  } else {
    out[p.blue] = out[p.green] = out[p.red] = uchar(m);
  }
}

void Pixel323(int B, int G, int R, uchar* out, int co, ChannelPositions p) {
  const MaxLevelScale scale = MaxScaleOf(B, G, R);
  if (co == 1) {
    out[0] = uchar(ScaledLevel(scale.m, scale.s));
  } else {
    out[p.blue] = uchar(ScaledLevel(B, scale.s));
    out[p.green] = uchar(ScaledLevel(G, scale.s));
    out[p.red] = uchar(ScaledLevel(R, scale.s));
  }
}

void Pixel343(int B, int G, int R, uchar* out, int co, ChannelPositions p) {
  if (co != 1) {
    const double b = B / 255.0, g = G / 255.0, r = R / 255.0;
    out[p.blue] = AngleByte(RelativeAngleOf(b, g, r).angle);
    out[p.green] = AngleByte(RelativeAngleOf(g, r, b).angle);
    out[p.red] = AngleByte(RelativeAngleOf(r, g, b).angle);
    return;
  }
  out[0] = AngleByte(GrayAngleOf(B, G, R).angle);
}

}  // namespace

void ConvertRowReference(const uchar* in, int ci, ChannelPositions inPos, uchar* out, int co,
                         ChannelPositions outPos, int width, int code) {
  // Any code but the first two selects Pixel343, so callers must have checked it.
  auto* pixel = code == kMinOfRgbLevel ? Pixel313 : code == kMaxOfRgbLevel ? Pixel323 : Pixel343;
  for (int x = 0; x < width; ++x, in += ci, out += co) {
    pixel(in[inPos.blue], in[inPos.green], in[inPos.red], out, co, outPos);
  }
}

}  // namespace kernel

namespace reference {

int ConvertColorModel(const Image* input, Image* output, int code) {
  if (detail::CheckConvert(input, output, code) != 0) return -1;
  const ChannelPositions inPos = detail::ReadPositions(*input);
  // A gray input is read from position 0 for all three colours, but the output still follows the
  // input's channel sequence.
  const ChannelPositions outPos = PositionsFor(*input);
  const int ci = input->channels(), co = output->channels();
  for (int y = 0; y < input->height(); ++y) {
    kernel::ConvertRowReference(input->row(y), ci, inPos, output->row(y), co, outPos,
                                input->width(), code);
  }
  return code;
}

}  // namespace reference

}  // namespace morvik
