#pragma once

#include <opencv2/core.hpp>

#include "pixel/image.h"

namespace morvik {

// The integer code of a color model.
enum ColorModelCode : int {
  kRelativeRgbLevels = 343,
  kMaxOfRgbLevel = 323,
  kMinOfRgbLevel = 313,
};

// Byte offsets of blue, green and red within a pixel.
struct ChannelPositions {
  int blue, green, red;
};

// Blue, green and red positions for an input's channel-sequence text: exactly "BGR" gives
// 0, 1, 2; any other text 2, 1, 0.
ChannelPositions PositionsFor(const Image& input);

// Converts input into the color model `code` (313, 323 or 343) in output. Returns the code, or
// -1 with output untouched when the images or the code are refused. A one-channel input is read
// as gray (blue = green = red = its level).
int ConvertColorModel(const Image* input, Image* output, int code);

// Neighbour-difference edge map of input (1 or 3 channels) into output: 0 for an edge, 255 for
// flat. Returns output's channel count, 0 for an input of another channel count, or -1.
int DetectEdgesDifference(const Image* input, Image* output, int percent);

// Saturated |Sobel(xOrder, yOrder) + Sobel(yOrder, xOrder)| of a one-channel input. Returns 0
// when done or when either image is not 8-bit one-channel; -1 when refused.
int DetectEdgesSobel(const Image* input, Image* output, int xOrder, int yOrder, int aperture);

// Draws the crosshair on colorImage, then on sourceImage, from sourceImage's size. Either may be
// null, in which case its lines are left out.
void DrawCrosshair(Image* sourceImage, Image* colorImage);

// The display size: frameWidth - 10 wide, with the working image's aspect ratio. A working width
// of 0 or less gives a height of 0.
cv::Size DisplaySize(int frameWidth, int imageWidth, int imageHeight);

// The bilinear copy of image at displaySize that a view shows. Returns 0, or -1 (scaled left as
// it was) for a null image or a display size under 8 in either direction. A `scaled` of that
// size and type whose samples no other matrix shares is written in place; one that is shared
// is left to its holders and replaced by a new copy.
int ScaleForDisplay(const Image* image, cv::Size displaySize, cv::Mat& scaled);

// The display copies of several images at once, each as ScaleForDisplay makes it (spread over
// the pixel threads when they are large); results[i] is ScaleForDisplay's result for images[i].
void ScaleForDisplayAll(const Image* const images[], int count, cv::Size displaySize,
                        cv::Mat scaled[], int results[]);

// Copies the samples of `from` into `to`, which must already have the same size and type;
// bottomUp takes the rows last first. `from` and `to` may be the same samples, but must not
// overlap otherwise. Spread over the pixel threads when large. Returns 0, or -1 with `to`
// untouched when the sizes or types differ or either is empty.
int CopySamples(const cv::Mat& from, cv::Mat& to, bool bottomUp);

// What CopyConvertDifference returns when it cannot take the images (nothing written then).
constexpr int kNotFused = -2;

// The pass's first three steps made a band of rows at a time while the band is in the cache:
// copies `frame` (the source's size and type) into the source image, converts that into the
// color model `code` in `color`, and writes the difference edge map of that into `edge`, with the
// same bytes as CopySamples, ConvertColorModel and DetectEdgesDifference one after the other.
// Returns DetectEdgesDifference's result, or kNotFused, with nothing written, when these images
// or arguments need the steps one by one (a refused argument, no fast kernels, a narrow image,
// a frame of another size or type, images sharing samples).
int CopyConvertDifference(const cv::Mat& frame, Image* source, Image* color, int code,
                          Image* edge, int percent);

// The plain scalar versions: the definition every fast path is tested against.
namespace reference {
int ConvertColorModel(const Image* input, Image* output, int code);
int DetectEdgesDifference(const Image* input, Image* output, int percent);
int DetectEdgesSobel(const Image* input, Image* output, int xOrder, int yOrder, int aperture);
}  // namespace reference

}  // namespace morvik
