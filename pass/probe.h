#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "pixel/explain.h"
#include "pixel/histogram.h"
#include "pass/pass.h"

namespace morvik {

// One pixel of a pass: its bytes in the three images as the pass computed them (before the
// crosshair is drawn) and why the color and edge bytes came out as they did.
struct Probe {
  cv::Point at;
  bool inside = false;           // within the working images
  bool underCrosshair = false;   // the views show the crosshair's bytes here
  std::vector<int> sourceBytes;  // in storage order: blue, green, red; one for a gray image
  std::vector<int> colorBytes;
  std::vector<int> edgeBytes;
  std::vector<int> shownSourceBytes;  // what the views show, crosshair included
  std::vector<int> shownColorBytes;
  Explanation color;
  Explanation edge;
};

// Whether probing `at` exchanges the samples under the crosshair (its explanations read the
// neighbourhood of `at`, and that reaches the area the crosshair covers).
bool ProbeTouchesCrosshair(const WorkingImages& images, cv::Point at);

// Probes pixel `at` of the pass that made `images` with `parameters`. Near the crosshair the
// samples it covers are exchanged with those the pass kept while the explanations read them, and
// exchanged back before it returns: the images are then as they were.
Probe ProbePixel(WorkingImages& images, const PassParameters& parameters, cv::Point at);

// Probes pixel `at` of images a pass made with `parameters` and no crosshair: the source, color
// and edge bytes as they stand, and the same explanations ProbePixel gives.
Probe ProbeImages(const Image* source, const Image* color, const Image* edge,
                  const PassParameters& parameters, cv::Point at);

// The probe as one line of tab-separated fields: x, y, then the source, color and edge bytes,
// each image's bytes comma-separated.
std::string ProbeLine(const Probe& probe);

// The probe's readout as lines of text.
std::vector<std::string> ProbeLines(const Probe& probe);

// The level counts of the source and color images as the pass computed them: the samples the
// crosshair covers are counted as they were before it was drawn.
struct PassCounts {
  LevelCounts source, color;
};
PassCounts CountPassLevels(const WorkingImages& images, bool oneThread = false);

}  // namespace morvik
