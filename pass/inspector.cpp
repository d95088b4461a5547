/*
 * Computes what an inspector view shows of a processed frame, without drawing it: stage texts, a
 * run of three color models, pixel probing and histogram bar heights. RunAllModels comes first;
 * ProbeModel and TileTitle work on the images it leaves and give an empty answer where those are
 * absent. ProbePoint separately keeps the chosen pixel and needs an image size before it reports
 * one. ProbeReadout turns a finished probe into text lines.
 */
#include "pass/inspector.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <opencv2/imgproc.hpp>

#include "pixel/ops.h"
#include "pass/settings.h"

namespace morvik {

const char* StageTitle(Stage stage) {
  switch (stage) {
    case Stage::Source:
      return "Source";
    case Stage::Color:
      return "Color model";
    case Stage::Edges:
      return "Edges";
    case Stage::AllModels:
      return "All models";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; callers get an empty
  // string, not null.
  return "";
}

const char* StageTip(Stage stage) {
  switch (stage) {
    case Stage::Source:
      return "The camera frame at the working size: flipped when it arrives bottom row first, "
             "else resized by nearest neighbour. Key 1.";
    case Stage::Color:
      return "The source through the chosen color model, in the chosen color format. Key 2.";
    case Stage::Edges:
      return "The edge map: the difference test (0 = edge, 255 = flat) on three channels, "
             "Sobel (bright = edge) when color and edge images are gray. Key 3.";
    case Stage::AllModels:
      return "This frame through all three models side by side, each above the edge map it "
             "gives with the current detector settings; the readout explains the pixel in the "
             "model of the tile it is in.";
  }
  return "";
}

bool RunAllModels(const WorkingImages& images, const PassParameters& parameters,
                  AllModelImages& out) {
  const Image* source = images.sourceImage.get();
  // The color and edge images are needed only for their channel counts, which decide the format
  // and the detector of the run.
  if (source == nullptr || source->mat.empty() || !images.colorImage || !images.edgeImage) {
    out = AllModelImages{};
    return false;
  }
  const cv::Size size = source->mat.size();
  const ChannelCounts counts{images.colorImage->channels(), images.edgeImage->channels()};
  const int codes[3] = {kRelativeRgbLevels, kMaxOfRgbLevel, kMinOfRgbLevel};
  try {
    // One copy of the source as the pass made it, before the crosshair: each model's pass (which
    // draws no crosshair) only reads it, and the probe reads it after them.
    if (!out.source) out.source = std::make_unique<Image>();
    SourceBeforeCrosshair(images, out.source->mat);
    // The copy above fills the samples only, so the fields that describe them are carried over by
    // hand.
    out.source->colorModel = source->colorModel;
    out.source->channelSeq = source->channelSeq;
    out.source->origin = source->origin;
    // Every tile is written below.
    out.tiled.create(size.height * 2, size.width * 3, CV_8UC3);
    for (int i = 0; i < 3; ++i) {
      // A stream of its own on that source: color and edge images as new ones start, then the
      // pass without a crosshair, so each model meets exactly what the stream's pass meets.
      WorkingImages w;
      // The one source copy is lent to this run and taken back after it. `w` has no kept crosshair
      // area, so RerunPass uses the source as it stands.
      w.sourceImage = std::move(out.source);
      w.colorImage = std::move(out.color[i]);
      w.edgeImage = std::move(out.edges[i]);
      if (!RefillColorAndEdgeImages(w, size, counts)) {
        // The source and this model's buffers sit in `w` by now, so `out` is cleared whole instead
        // of being left half moved out.
        out = AllModelImages{};
        return false;
      }
      PassParameters p = parameters;
      p.colorModelCode = codes[i];
      // A crosshair would be drawn into the shared source, and the next model would read its
      // pixels.
      p.crosshair = false;
      RerunPass(w, p);
      out.source = std::move(w.sourceImage);
      out.codes[i] = codes[i];
      if (i == 0) out.parameters = p;
      const cv::Mat* tiles[2] = {&w.colorImage->mat, &w.edgeImage->mat};
      for (int row = 0; row < 2; ++row) {
        // A view into the tiled image: OpenCV keeps a destination that already has the right size
        // and type, so the writes below land in the tile. At 320x240 the third model's edge map
        // starts at (640, 240).
        cv::Mat into = out.tiled(cv::Rect(i * size.width, row * size.height, size.width,
                                          size.height));
        if (tiles[row]->channels() == 1) {
          cv::cvtColor(*tiles[row], into, cv::COLOR_GRAY2BGR);
        } else {
          tiles[row]->copyTo(into);
        }
      }
      out.color[i] = std::move(w.colorImage);
      out.edges[i] = std::move(w.edgeImage);
    }
  } catch (const cv::Exception&) {
    out = AllModelImages{};
    return false;
  } catch (const std::bad_alloc&) {
    out = AllModelImages{};
    return false;
  }
  return true;
}

Probe ProbeModel(const AllModelImages& models, int model, cv::Point at) {
  if (model < 0 || model > 2 || !models.source || !models.color[model] || !models.edges[model]) {
    Probe none;
    none.at = at;
    return none;
  }
  PassParameters p = models.parameters;
  // The stored settings carry the first model's code, so the probed model's own code replaces it.
  p.colorModelCode = models.codes[model];
  return ProbeImages(models.source.get(), models.color[model].get(), models.edges[model].get(), p,
                     at);
}

std::string TileTitle(const AllModelImages& models, cv::Point tile) {
  if (tile.x < 0 || tile.x > 2 || tile.y < 0 || tile.y > 1 || !models.color[tile.x]) return {};
  const std::string name = ColorModelName(models.codes[tile.x]);
  return tile.y == 0 ? "the " + name + " tile" : "the edge map of " + name;
}

void ProbePoint::SetImageSize(cv::Size size) {
  size_ = size;
  // A pin at (500, 100) moves to (319, 100) in a 320x240 image, while a hovered pixel there is
  // dropped.
  if (pinned_) pinned_ = Inside(*pinned_);
  if (hovered_ && !cv::Rect(cv::Point(), size_).contains(*hovered_)) hovered_.reset();
}

void ProbePoint::Hover(std::optional<cv::Point> pixel, cv::Point tile) {
  hovered_ = pixel;
  // The last tile is kept when the mouse leaves, so a later key press still pins in it.
  if (pixel) hoveredTile_ = tile;
}

void ProbePoint::Pin(cv::Point pixel, cv::Point tile) {
  pinned_ = Inside(pixel);
  pinnedTile_ = tile;
}

void ProbePoint::Unpin() {
  pinned_.reset();
}

void ProbePoint::Move(int dx, int dy) {
  // Starts from the pin, else the hovered pixel, else 0,0: hovering at (10, 5), a step of (1, 0)
  // pins (11, 5).
  const cv::Point from = pinned_ ? *pinned_ : hovered_.value_or(cv::Point(0, 0));
  // The pixel stays in its tile.
  if (!pinned_) pinnedTile_ = hoveredTile_;
  pinned_ = Inside(from + cv::Point(dx, dy));
}

void ProbePoint::Home() {
  // Must come before the pin is set, since an existing pin keeps its own tile.
  if (!pinned_) pinnedTile_ = hoveredTile_;
  pinned_ = Inside({0, 0});
}

std::optional<cv::Point> ProbePoint::at() const {
  // Without a size even a pin is withheld.
  if (size_.width <= 0 || size_.height <= 0) return std::nullopt;
  if (pinned_) return pinned_;
  return hovered_;
}

cv::Point ProbePoint::Inside(cv::Point p) const {
  // The inner max keeps the upper bound at 0 or more for an empty size; std::clamp is undefined
  // when the upper bound is below the lower.
  return {std::clamp(p.x, 0, std::max(0, size_.width - 1)),
          std::clamp(p.y, 0, std::max(0, size_.height - 1))};
}

std::vector<std::string> ProbeReadout(const Probe& probe, bool pinned, bool paused,
                                      const std::string& tile) {
  std::vector<std::string> lines;
  std::string head = pinned ? "pinned pixel" : "pixel under the mouse";
  if (!tile.empty()) head += " in " + tile;
  if (paused) head += " (paused)";
  lines.push_back(head);
  for (std::string& line : ProbeLines(probe)) lines.push_back(std::move(line));
  return lines;
}

std::vector<int> HistogramHeights(const std::array<uint32_t, 256>& counts, bool logarithmic,
                                  int height) {
  std::vector<int> heights(256, 0);
  const uint32_t largest = *std::max_element(counts.begin(), counts.end());
  // Leaves all bars at 0 and avoids dividing by zero below.
  if (largest == 0 || height <= 0) return heights;
  for (size_t v = 0; v < 256; ++v) {
    // With a largest count of 1000 and a height of 100, a count of 10 gives 1 pixel linear and 35
    // logarithmic.
    const double part = logarithmic ? std::log1p(double(counts[v])) / std::log1p(double(largest))
                                    : double(counts[v]) / double(largest);
    // Any count at all shows as at least one pixel.
    int h = int(std::lround(part * height));
    if (counts[v] > 0) h = std::max(h, 1);
    heights[v] = h;
  }
  return heights;
}

}  // namespace morvik
