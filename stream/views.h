#pragma once

#include <opencv2/core.hpp>
#include <optional>

#include "pass/pass.h"
#include "stream/panel_port.h"

namespace morvik {

// The stream's three views on the panel: the display copies of a pass's images, scaled to the
// display size, with the probed pixel marked on the copies only.
class StreamViews {
 public:
  explicit StreamViews(PanelPort& port) : port_(port) {}

  // The display size of the current or last stream.
  cv::Size displaySize() const { return display_; }
  // Fits the display size to the source view's frame for images of the working size (a fitted
  // size under 8 keeps the last one), and places the three views in their frames at it.
  void Embed(cv::Size working);
  // The probed pixel in working-image coordinates; none without a value.
  void SetMarker(std::optional<cv::Point> at) { marker_ = at; }

  // Makes the three display copies of the images at once; Show then shows them.
  void Scale(const WorkingImages& images);
  // Shows view `index` (0 source, 1 color, 2 edge) from its display copy, unless the image has
  // been released since (a command between two displays) or was not scaled; returns whether it
  // was shown.
  bool Show(int index, const WorkingImages& images);

 private:
  static constexpr int kViews = 3;
  PanelPort& port_;
  cv::Size display_{286, 214};
  std::optional<cv::Point> marker_;
  cv::Mat scaled_[kViews];
  int scaledResults_[kViews] = {-1, -1, -1};
};

}  // namespace morvik
