#include <algorithm>
#include <cmath>

#include "pixel/checks.h"
#include "pixel/kernels.h"
#include "pixel/ops.h"

namespace morvik {

ChannelPositions PositionsFor(const Image& input) {
  if (input.channelSeq == MakeHeaderText("BGR")) return {0, 1, 2};
  return {2, 1, 0};
}

namespace kernel {

namespace {

uchar AngleByte(double a) {
  return uchar(int(a * 162.0));
}

void Pixel313(int B, int G, int R, uchar* out, int co, ChannelPositions p) {
  const int m = std::min({B, G, R});
  if (co == 1) {
    out[0] = uchar(m);
  } else {
    out[p.blue] = out[p.green] = out[p.red] = uchar(m);
  }
}

void Pixel323(int B, int G, int R, uchar* out, int co, ChannelPositions p) {
  const int m = std::max({B, G, R});
  int s = 0;
  if (double(m) > 10.0) s = 65025 / m;
  if (co == 1) {
    out[0] = uchar((m * s) / 255);
  } else {
    out[p.blue] = uchar((B * s) / 255);
    out[p.green] = uchar((G * s) / 255);
    out[p.red] = uchar((R * s) / 255);
  }
}

double RelativeAngle(double x, double y, double z) {
  if (y > 0 && z > 0) return std::atan(x / (y * z));
  if (x > 0) return 1.570796;
  return 0.0;
}

void Pixel343(int B, int G, int R, uchar* out, int co, ChannelPositions p) {
  const double b = B / 255.0, g = G / 255.0, r = R / 255.0;
  if (co != 1) {
    out[p.blue] = AngleByte(RelativeAngle(b, g, r));
    out[p.green] = AngleByte(RelativeAngle(g, r, b));
    out[p.red] = AngleByte(RelativeAngle(r, g, b));
    return;
  }
  double a;
  if (G == 0) {
    a = B > 0 ? 1.0 : 0.0;
  } else if (B == 0) {
    a = 1.0;
  } else if (R == 0) {
    a = 0.0;
  } else if (r <= g && b <= g) {
    a = std::atan(g / (r * b));
  } else if (r < b && g < b) {
    a = std::atan(b / (r * g));
  } else {
    a = std::atan(r / (g * b));
  }
  out[0] = AngleByte(a);
}

}  // namespace

void ConvertRowReference(const uchar* in, int ci, ChannelPositions inPos, uchar* out, int co,
                         ChannelPositions outPos, int width, int code) {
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
