#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pixel/image.h"

// Explanations of single pixels: the numbers the pixel operations compute for one pixel, step by
// step, taken from the same per-pixel definitions the operations run.
namespace morvik {

// A number of an explanation and its name ("m", "s", "quotient", "mean", ...).
struct NamedNumber {
  std::string name;
  double value;
};

// One step: what it is about ("blue position", "channel 1", "x derivative"), its numbers in the
// order they are computed, the rule taken in words with this pixel's numbers, and the byte the
// step gives (-1 when it gives none).
struct ExplainedStep {
  std::string subject;
  std::vector<NamedNumber> numbers;
  std::string rule;
  int byte = -1;

  // The number of this name; NaN when the step has none.
  double Number(std::string_view name) const;
};

// What an operation does at one pixel.
struct Explanation {
  int status = -1;        // what the operation returns for these images and arguments
  bool written = false;   // whether it writes this pixel
  std::string operation;  // "color model 323", "Difference", "Sobel"
  std::string formula;    // the rule in general terms
  std::vector<ExplainedStep> steps;
  std::vector<int> bytes;  // the bytes it writes at the pixel, in storage order
  std::string note;        // why nothing is written, when it is not
};

// Explains output pixel (x, y) of ConvertColorModel(input, output, code); only the output's
// channel count and format are read, never its samples.
Explanation ExplainColorModel(const Image* input, const Image* output, int code, int x, int y);

// Explains output pixel (x, y) of DetectEdgesDifference(input, output, percent).
Explanation ExplainDifference(const Image* input, const Image* output, int percent, int x, int y);

// Explains output pixel (x, y) of DetectEdgesSobel(input, output, xOrder, yOrder, aperture).
Explanation ExplainSobel(const Image* input, const Image* output, int xOrder, int yOrder,
                         int aperture, int x, int y);

// The explanation as lines of text: the formula, then one line per step.
std::vector<std::string> ExplanationLines(const Explanation& explanation);

}  // namespace morvik
