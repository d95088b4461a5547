#include "pass/pass.h"

#include <algorithm>

#include <chrono>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pixel/marks.h"
#include "pixel/ops.h"

namespace morvik {

namespace {

// Makes `image` an 8-bit image of `size` with `channels` channels whose samples are all `value`;
// one that already has that size and type keeps its buffer. False when it cannot be allocated.
bool Prepare(ImagePtr& image, cv::Size size, int channels, int value) {
  if (!image || image->mat.size() != size || image->mat.type() != CV_8UC(channels)) {
    image = CreateImage(size, CV_8U, channels);
    if (!image) return false;
  }
  image->mat.setTo(cv::Scalar::all(value));
  return true;
}

}  // namespace

bool AllocateWorkingImages(WorkingImages& images, cv::Size workingSize, int frameChannels,
                           ChannelCounts counts) {
  WorkingImages fresh;
  // A new source has no defined samples; the views then start black.
  if (!Prepare(fresh.sourceImage, workingSize, frameChannels, 0) ||
      !RefillColorAndEdgeImages(fresh, workingSize, counts)) {
    return false;
  }
  images.sourceImage = std::move(fresh.sourceImage);
  images.colorImage = std::move(fresh.colorImage);
  images.edgeImage = std::move(fresh.edgeImage);
  return true;
}

bool RefillColorAndEdgeImages(WorkingImages& images, cv::Size workingSize, ChannelCounts counts) {
  // The color image starts black, the edge map flat: 0 (no edge) in the Sobel detector's
  // polarity, 255 in the difference detector's.
  return Prepare(images.colorImage, workingSize, counts.color, 0) &&
         Prepare(images.edgeImage, workingSize, counts.edge,
                 UsesSobel(counts.color, counts.edge) ? 0 : 255);
}

namespace {

// Converts a frame's samples to `channels` channels; false when there is no such conversion.
bool ConvertChannels(const cv::Mat& in, int channels, cv::Mat& out) {
  const int from = in.channels();
  int code = -1;
  if (from == 1 && channels == 3) code = cv::COLOR_GRAY2BGR;
  if (from == 1 && channels == 4) code = cv::COLOR_GRAY2BGRA;
  if (from == 3 && channels == 1) code = cv::COLOR_BGR2GRAY;
  if (from == 3 && channels == 4) code = cv::COLOR_BGR2BGRA;
  if (from == 4 && channels == 1) code = cv::COLOR_BGRA2GRAY;
  if (from == 4 && channels == 3) code = cv::COLOR_BGRA2BGR;
  if (code < 0) return false;
  cv::cvtColor(in, out, code);
  return true;
}

}  // namespace

int NormalizeFrame(const Image& frame, Image& source) {
  if (frame.mat.empty() || !frame.is8U() || !source.is8U() || source.mat.empty()) return -1;
  try {
    cv::Mat samples = frame.mat;
    if (samples.channels() != source.channels()) {
      cv::Mat converted;
      if (!ConvertChannels(samples, source.channels(), converted)) return -1;
      samples = converted;
    }
    const bool bottomUp = frame.origin != 0;
    // At the same size (nearest neighbour then is a copy) the rows go straight into the
    // source's own samples, split over the pixel threads.
    if (samples.size() == source.mat.size()) return CopySamples(samples, source.mat, bottomUp);
    if (bottomUp) {
      cv::Mat flipped;
      cv::flip(samples, flipped, 0);
      samples = flipped;
    }
    cv::resize(samples, source.mat, source.mat.size(), 0, 0, cv::INTER_NEAREST);
  } catch (const cv::Exception&) {
    return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

namespace {
using Clock = std::chrono::steady_clock;

// Copies what the crosshair is about to cover; the copies are small and reused from pass to pass.
void KeepUnderCrosshair(WorkingImages& images, bool crosshair) {
  UnderCrosshair& under = images.underCrosshair;
  const Image* source = images.sourceImage.get();
  if (!crosshair || source == nullptr || source->mat.empty()) {
    under = UnderCrosshair{};
    return;
  }
  under.bounds = CrosshairBounds(source->mat.size());
  source->mat(under.bounds).copyTo(under.source);
  const Image* color = images.colorImage.get();
  if (color != nullptr && color->mat.size() == source->mat.size()) {
    color->mat(under.bounds).copyTo(under.color);
  } else {
    under.color.release();
  }
}
double Since(Clock::time_point& mark) {
  const auto now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return seconds;
}

// Gives an image whose step wrote nothing the samples it held before the pass, when the pass
// writes into other samples than those.
void KeepLast(const cv::Mat& last, const ImagePtr& image) {
  if (image && !last.empty() && last.size() == image->mat.size() &&
      last.type() == image->mat.type() && last.data != image->mat.data) {
    last.copyTo(image->mat);
  }
}

// Keeps what the crosshair covers and draws it.
void DrawPassCrosshair(WorkingImages& images, const PassParameters& parameters, PassTimes& times,
                       Clock::time_point& mark) {
  KeepUnderCrosshair(images, parameters.crosshair);
  if (parameters.crosshair) DrawCrosshair(images.sourceImage.get(), images.colorImage.get());
  times.crosshair = Since(mark);
}

// The color model, the edges and the crosshair of a pass whose source image is ready.
void ProcessSource(WorkingImages& images, const PassParameters& parameters, PassTimes& times,
                   Clock::time_point& mark, const LastSamples* last = nullptr) {
  const int model = ConvertColorModel(images.sourceImage.get(), images.colorImage.get(),
                                      parameters.colorModelCode);
  if (model < 0 && last) KeepLast(last->color, images.colorImage);
  times.color = Since(mark);
  const bool sobel = images.colorImage && images.edgeImage &&
                     UsesSobel(images.colorImage->channels(), images.edgeImage->channels());
  if (sobel) {
    times.edgeResult = DetectEdgesSobel(images.colorImage.get(), images.edgeImage.get(),
                                        parameters.sobelX, parameters.sobelY, 3);
  } else {
    times.edgeResult = DetectEdgesDifference(images.colorImage.get(), images.edgeImage.get(),
                                             parameters.differencePercent);
  }
  if (times.edgeResult < 0 && last) KeepLast(last->edge, images.edgeImage);
  times.edges = Since(mark);
  DrawPassCrosshair(images, parameters, times, mark);
}

// Normalize, color model and difference edges a band of rows at a time, for a frame that needs
// no more than a copy into the source and arguments none of the steps refuses. False, with
// nothing written, when the steps must run one by one.
bool RunFusedSteps(const Image& frame, WorkingImages& images, const PassParameters& parameters,
                   PassTimes& times, Clock::time_point& mark) {
  Image* source = images.sourceImage.get();
  Image* color = images.colorImage.get();
  Image* edge = images.edgeImage.get();
  if (source == nullptr || color == nullptr || edge == nullptr || frame.origin != 0 ||
      UsesSobel(color->channels(), edge->channels())) {
    return false;
  }
  const int result = CopyConvertDifference(frame.mat, source, color, parameters.colorModelCode,
                                           edge, parameters.differencePercent);
  if (result == kNotFused) return false;
  times.edgeResult = result;
  times.fused = true;
  times.color = Since(mark);
  return true;
}

}  // namespace

PassTimes RunPass(const Image& frame, WorkingImages& images, const PassParameters& parameters,
                  const LastSamples* last) {
  PassTimes times;
  auto mark = Clock::now();
  if (RunFusedSteps(frame, images, parameters, times, mark)) {
    DrawPassCrosshair(images, parameters, times, mark);
    return times;
  }
  if (images.sourceImage && NormalizeFrame(frame, *images.sourceImage) != 0 && last) {
    KeepLast(last->source, images.sourceImage);
  }
  times.normalize = Since(mark);
  ProcessSource(images, parameters, times, mark, last);
  return times;
}

bool RerunPass(WorkingImages& images, const PassParameters& parameters) {
  if (!images.sourceImage || images.sourceImage->mat.empty()) return false;
  UnderCrosshair& under = images.underCrosshair;
  if (!under.bounds.empty()) {
    if (under.source.empty()) return false;
    under.source.copyTo(images.sourceImage->mat(under.bounds));
  }
  PassTimes times;
  auto mark = Clock::now();
  ProcessSource(images, parameters, times, mark);
  return true;
}

namespace {
// A copy of an image with the area under the crosshair put back.
void Restore(const Image* image, const cv::Rect& bounds, const cv::Mat& under, cv::Mat& copy,
             bool overPixelThreads) {
  if (image == nullptr || image->mat.empty()) {
    copy.release();
    return;
  }
  copy.create(image->mat.size(), image->mat.type());
  if (!overPixelThreads || CopySamples(image->mat, copy, false) != 0) image->mat.copyTo(copy);
  if (!bounds.empty() && under.size() == bounds.size() && under.type() == copy.type()) {
    under.copyTo(copy(bounds));
  }
}
}  // namespace

void SwapUnderCrosshair(WorkingImages& images) {
  UnderCrosshair& under = images.underCrosshair;
  if (under.bounds.empty()) return;
  const auto swap = [&](const ImagePtr& image, cv::Mat& kept) {
    if (!image || kept.size() != under.bounds.size() || kept.type() != image->mat.type()) return;
    cv::Mat area = image->mat(under.bounds);
    const size_t rowBytes = size_t(area.cols) * area.elemSize();
    for (int y = 0; y < area.rows; ++y) {
      std::swap_ranges(area.ptr<uchar>(y), area.ptr<uchar>(y) + rowBytes, kept.ptr<uchar>(y));
    }
  };
  swap(images.sourceImage, under.source);
  swap(images.colorImage, under.color);
}

void ImagesBeforeCrosshair(const WorkingImages& images, cv::Mat& source, cv::Mat& color,
                           bool overPixelThreads) {
  const UnderCrosshair& under = images.underCrosshair;
  Restore(images.sourceImage.get(), under.bounds, under.source, source, overPixelThreads);
  Restore(images.colorImage.get(), under.bounds, under.color, color, overPixelThreads);
}

void SourceBeforeCrosshair(const WorkingImages& images, cv::Mat& source) {
  const UnderCrosshair& under = images.underCrosshair;
  Restore(images.sourceImage.get(), under.bounds, under.source, source, false);
}

std::string DetectorRefusal(const PassParameters& parameters) {
  return "the Sobel detector cannot take the orders X " + std::to_string(parameters.sobelX) +
         ", Y " + std::to_string(parameters.sobelY) +
         " with aperture 3: each must be 0, 1 or 2, and not both 0";
}

}  // namespace morvik
