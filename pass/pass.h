// The pass library: one frame through a color model and an edge detector into the working
// images, the pass's parameters, the probe and its explanations, the settings tables and the
// histogram counting. It needs only the pixel library. This header is its face: the working
// images and the pass.
#pragma once

#include <string>

#include "pixel/image.h"
#include "pass/settings.h"

namespace morvik {

// The samples under the crosshair as the pass computed them: the crosshair's bounds in the
// source and color images, copied just before it is drawn. Empty when no crosshair is drawn.
struct UnderCrosshair {
  cv::Rect bounds;
  cv::Mat source, color;
};

// The working images of a stream. sourceImage outlives a stream; the other two do not.
struct WorkingImages {
  ImagePtr sourceImage;
  ImagePtr colorImage;
  ImagePtr edgeImage;
  UnderCrosshair underCrosshair;
};

// Allocates the working images at the working size: the source with the frame's channel count,
// the color and edge images with the counts the color format gives. The edge image starts white.
// Returns false (images left as they were) when the size or a channel count cannot be allocated.
bool AllocateWorkingImages(WorkingImages& images, cv::Size workingSize, int frameChannels,
                           ChannelCounts counts);
// Sets the color and edge images' samples as new ones' (allocating those that do not have the
// size and channel counts yet), for images no view or other reader shares: a pass into them
// then gives what it gives into new images. False when an image cannot be allocated.
bool RefillColorAndEdgeImages(WorkingImages& images, cv::Size workingSize, ChannelCounts counts);

// Normalizes a frame into the source image: a bottom-up frame is flipped (and resized by nearest
// neighbour if its size differs), any other is resized by nearest neighbour. A frame whose
// channel count differs is converted to the source's; a frame that is not 8-bit, or empty, is
// refused with -1 and the source keeps its samples. Returns 0 when the source was written.
int NormalizeFrame(const Image& frame, Image& source);

// What one pass reads besides the images.
struct PassParameters {
  int colorModelCode = 343;
  int differencePercent = 4;
  int sobelX = 1;
  int sobelY = 0;
  bool crosshair = true;
};

// Seconds spent in each stage of one pass, and what the edge detector returned (-1 when it
// refused its arguments). A fused pass makes the normalize, the color model and the edges
// together a band of rows at a time: their time is all in `color` then.
struct PassTimes {
  double normalize = 0, color = 0, edges = 0, crosshair = 0;
  int edgeResult = 0;
  bool fused = false;
};

// The message for a pass whose edge detector refused its arguments (edgeResult -1). Only the
// Sobel orders can be refused: with aperture 3 each must be 0, 1 or 2, and not both 0.
std::string DetectorRefusal(const PassParameters& parameters);

// The samples the working images held before a pass, when the pass writes into other samples of
// the same sizes and types (the stream moved to them while a recording still reads its last ones).
struct LastSamples {
  cv::Mat source, color, edge;
};

// One pass after the frame has been taken: normalize, color model, the edge detector the channel
// counts choose, crosshair. Results of the pixel operations are not acted on. With `last`, an
// image whose step writes nothing (a refused frame, color model or detector) takes last's samples,
// so the images come out as a pass in place leaves them. A frame already at the working size and
// type, on the difference detector, is made a band of rows at a time (the same bytes).
PassTimes RunPass(const Image& frame, WorkingImages& images, const PassParameters& parameters,
                  const LastSamples* last = nullptr);

// The same pass again on the frame the source image holds: the samples under the crosshair are
// put back first, then the color model, the edges and the crosshair run with `parameters`.
// Returns false (nothing changed) when there is no source image or nothing to put back.
bool RerunPass(WorkingImages& images, const PassParameters& parameters);

// Exchanges the samples the crosshair covers in the source and color images with those the pass
// kept from before it was drawn: once, and the images are as the pass computed them; twice, and
// they are as they were. Nothing happens without a crosshair.
void SwapUnderCrosshair(WorkingImages& images);

// Puts the samples under the crosshair back into copies of the source and color images: the
// images exactly as the pass computed them. Either may be empty when there is no such image.
// A copy that already has its image's size and type is written in place (not reallocated).
// `overPixelThreads` spreads large copies over the pixel threads: for a caller on the thread that
// runs the passes.
void ImagesBeforeCrosshair(const WorkingImages& images, cv::Mat& source, cv::Mat& color,
                           bool overPixelThreads = false);
// The same for the source image alone.
void SourceBeforeCrosshair(const WorkingImages& images, cv::Mat& source);

}  // namespace morvik
