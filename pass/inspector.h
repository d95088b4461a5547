#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pixel/histogram.h"
#include "pass/pass.h"
#include "pass/probe.h"

// What the inspector shows of a stream, apart from how it is drawn: the stage, the probed pixel
// and what is computed from the pass for it (the probe, the level counts, all three models).
namespace morvik {

// The stages the inspector shows one at a time, in the order of its tabs and keys 1, 2, 3.
enum class Stage { Source = 0, Color = 1, Edges = 2, AllModels = 3 };

// The tabs' titles and their tooltips.
const char* StageTitle(Stage stage);
const char* StageTip(Stage stage);

// The three models and the edge maps they give on one frame: the color image of each model (in
// the stream's color format) and its edge map under the same detector settings, computed from
// the source image as the pass made it, before the crosshair.
struct AllModelImages {
  int codes[3] = {0, 0, 0};
  // The source image the models met (the pass's, without the crosshair) and the settings they
  // ran with besides their own model.
  ImagePtr source;
  PassParameters parameters;
  ImagePtr color[3], edges[3];
  // The six images side by side: the models left to right, their edge maps below, each tile at
  // the working size; 8-bit, three channels (gray images as gray).
  cv::Mat tiled;
};

// Runs each model and the detector that the stream's format uses on the pass's source image,
// into the buffers `out` holds from its last run when they fit. Returns false (images cleared)
// when there is no pass to work from.
bool RunAllModels(const WorkingImages& images, const PassParameters& parameters,
                  AllModelImages& out);

// Probes pixel `at` of the model in tile column `model` (0 to 2, left to right) as its tiles
// show it: the source pixel, that model's color bytes and edge byte, and their explanations.
// Not inside when there are no such images.
Probe ProbeModel(const AllModelImages& models, int model, cv::Point at);

// What the readout calls the tile at column, row: "the Relative RGB Levels tile", "the edge map
// of Relative RGB Levels"; empty when there is no such tile.
std::string TileTitle(const AllModelImages& models, cv::Point tile);

// The probed pixel: pinned by a click and moved by the arrow keys and Home, else the pixel under
// the mouse. Coordinates are in the working image; where the stage shows several tiles, the
// tile (column, row) the pixel was pointed at in goes with it.
class ProbePoint {
 public:
  // The working image's size; a pinned pixel outside it moves to the nearest one inside.
  void SetImageSize(cv::Size size);
  // The pixel under the mouse and its tile, or none when the mouse left the image.
  void Hover(std::optional<cv::Point> pixel, cv::Point tile = {});
  // A click: pins the pixel of that tile.
  void Pin(cv::Point pixel, cv::Point tile = {});
  // Lets the probe follow the mouse again.
  void Unpin();
  bool pinned() const { return pinned_.has_value(); }
  // An arrow key: moves the pinned pixel (or pins the probed one) by (dx, dy), within the image.
  void Move(int dx, int dy);
  // Home: pins the pixel at 0,0.
  void Home();
  // The probed pixel, if any.
  std::optional<cv::Point> at() const;
  // The tile of the probed pixel: the pinned one's, else the one under the mouse.
  cv::Point tile() const { return pinned_ ? pinnedTile_ : hoveredTile_; }

 private:
  cv::Point Inside(cv::Point p) const;

  cv::Size size_;
  std::optional<cv::Point> pinned_, hovered_;
  cv::Point pinnedTile_, hoveredTile_;
};

// The probe's readout as the inspector shows it, with a first line saying whether the pixel is
// pinned or under the mouse, in which tile when `tile` names one, and whether the stream is
// paused.
std::vector<std::string> ProbeReadout(const Probe& probe, bool pinned, bool paused,
                                      const std::string& tile = {});

// Bar heights of a 256-bin histogram drawn `height` pixels high: linear (the largest count is
// the full height) or logarithmic (log(1 + count) against log(1 + largest)).
std::vector<int> HistogramHeights(const std::array<uint32_t, 256>& counts, bool logarithmic,
                                  int height);

}  // namespace morvik
