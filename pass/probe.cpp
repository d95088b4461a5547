/*
 * Reports one pixel of a pass: its bytes in each image and the explanations of how the color and
 * edge bytes arose. The crosshair is drawn over the source and color images, so the code goes back
 * to the samples kept from under it: the bytes are read from them directly, while the explanations
 * need them exchanged into the images for a moment. Images made without a crosshair take a shorter
 * path to the same explanations. The probe is then turned into text, and the level counts are
 * corrected from the same kept samples.
 */
#include "pass/probe.h"

#include "pixel/marks.h"
#include "pass/settings.h"

namespace morvik {

namespace {

// Gives one value per channel, or an empty list when the image is empty, is not 8-bit or does not
// contain the point, so callers need not check these first.
std::vector<int> BytesAt(const cv::Mat& image, cv::Point at) {
  std::vector<int> bytes;
  if (image.empty() || image.depth() != CV_8U ||
      !cv::Rect(0, 0, image.cols, image.rows).contains(at)) {
    return bytes;
  }
  // Channels are interleaved: in a three-channel image, x = 5 starts 15 bytes into the row.
  const uchar* pixel = image.ptr<uchar>(at.y) + size_t(at.x) * size_t(image.channels());
  for (int k = 0; k < image.channels(); ++k) bytes.push_back(pixel[k]);
  return bytes;
}

// The static empty matrix lets a reference be returned for a null image too; BytesAt then gives no
// bytes for it.
const cv::Mat& MatOf(const ImagePtr& image) {
  static const cv::Mat none;
  return image ? image->mat : none;
}

// Bytes of the area under the crosshair as the pass computed them, if `at` lies in it.
std::vector<int> BytesBefore(const cv::Mat& image, const cv::Rect& bounds, const cv::Mat& under,
                             cv::Point at) {
  // Outside the bounds, or when the kept samples do not match them in size or the image in type,
  // the image's own bytes are used.
  if (!bounds.contains(at) || under.size() != bounds.size() || under.type() != image.type()) {
    return BytesAt(image, at);
  }
  // Kept samples count from the bounds' corner: with the corner at (300, 200), pixel (310, 205) is
  // (10, 5) in them.
  return BytesAt(under, at - bounds.tl());
}

std::string Joined(const std::vector<int>& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(bytes[i]);
  }
  return text;
}

// The color model's and the edge detector's explanations of pixel probe.at, read from images
// that hold what the pass computed there (no crosshair over them).
void Explain(const Image* source, const Image* color, const Image* edge,
             const PassParameters& parameters, Probe& probe) {
  const cv::Point at = probe.at;
  probe.color = ExplainColorModel(source, color, parameters.colorModelCode, at.x, at.y);
  const std::string model = ColorModelName(parameters.colorModelCode);
  // A code missing from the tables has an empty name; the explanation then keeps its own operation
  // text.
  if (!model.empty()) probe.color.operation = model;
  // The choice needs the channel counts of both images, so a missing one goes to the difference
  // explanation.
  if (color != nullptr && edge != nullptr && UsesSobel(color->channels(), edge->channels())) {
    probe.edge = ExplainSobel(color, edge, parameters.sobelX, parameters.sobelY, 3, at.x, at.y);
  } else {
    probe.edge = ExplainDifference(color, edge, parameters.differencePercent, at.x, at.y);
  }
}

}  // namespace

bool ProbeTouchesCrosshair(const WorkingImages& images, cv::Point at) {
  // The explanations read at most three pixels away from the probed one.
  const cv::Rect reach(at.x - 3, at.y - 3, 7, 7);
  // For x = 100 the reach is columns 97 to 103. Empty bounds intersect nothing, so without a
  // crosshair this is false.
  return !(reach & images.underCrosshair.bounds).empty();
}

Probe ProbePixel(WorkingImages& images, const PassParameters& parameters, cv::Point at) {
  Probe probe;
  probe.at = at;
  const Image* source = images.sourceImage.get();
  if (source == nullptr || !cv::Rect(0, 0, source->width(), source->height()).contains(at)) {
    return probe;
  }
  probe.inside = true;
  const UnderCrosshair& under = images.underCrosshair;
  const cv::Mat& color = MatOf(images.colorImage);
  // These bytes must be read before the exchange below. After it the images hold the pass's
  // samples and the kept ones hold the crosshair's, so the shown and computed bytes would trade
  // places.
  probe.shownSourceBytes = BytesAt(source->mat, at);
  probe.shownColorBytes = BytesAt(color, at);
  probe.sourceBytes = BytesBefore(source->mat, under.bounds, under.source, at);
  probe.colorBytes = BytesBefore(color, under.bounds, under.color, at);
  probe.edgeBytes = BytesAt(MatOf(images.edgeImage), at);
  if (!under.bounds.empty() && under.bounds.contains(at)) {
    // The bounds are a rectangle, but the crosshair marks only pixels whose mask value is not 0.
    // The mask is indexed from the rectangle's corner.
    const cv::Mat mask = CrosshairMask(source->mat.size());
    probe.underCrosshair = mask.at<uchar>(at - under.bounds.tl()) != 0;
  }
  // The explanations read a neighbourhood; near the crosshair they read the images without it,
  // which the samples the pass kept give back for as long as they explain.
  const bool near = ProbeTouchesCrosshair(images, at);
  // The second exchange undoes the first, so both depend on the same `near`; one alone would leave
  // the images without their crosshair.
  if (near) SwapUnderCrosshair(images);
  Explain(source, images.colorImage.get(), images.edgeImage.get(), parameters, probe);
  if (near) SwapUnderCrosshair(images);
  return probe;
}

Probe ProbeImages(const Image* source, const Image* color, const Image* edge,
                  const PassParameters& parameters, cv::Point at) {
  Probe probe;
  probe.at = at;
  // Only the source's size decides whether the pixel is inside; BytesAt checks the color and edge
  // images against their own sizes.
  if (source == nullptr || !cv::Rect(0, 0, source->width(), source->height()).contains(at)) {
    return probe;
  }
  probe.inside = true;
  probe.sourceBytes = probe.shownSourceBytes = BytesAt(source->mat, at);
  if (color != nullptr) probe.colorBytes = probe.shownColorBytes = BytesAt(color->mat, at);
  if (edge != nullptr) probe.edgeBytes = BytesAt(edge->mat, at);
  Explain(source, color, edge, parameters, probe);
  return probe;
}

// A pixel outside the images still gives five fields, the last three empty.
std::string ProbeLine(const Probe& probe) {
  return std::to_string(probe.at.x) + "\t" + std::to_string(probe.at.y) + "\t" +
         Joined(probe.sourceBytes) + "\t" + Joined(probe.colorBytes) + "\t" +
         Joined(probe.edgeBytes);
}

std::vector<std::string> ProbeLines(const Probe& probe) {
  std::vector<std::string> lines;
  lines.push_back("x " + std::to_string(probe.at.x) + ", y " + std::to_string(probe.at.y));
  if (!probe.inside) {
    lines.push_back("outside the image");
    return lines;
  }
  lines.push_back("source bytes (B,G,R): " + Joined(probe.sourceBytes));
  lines.push_back("color bytes: " + Joined(probe.colorBytes));
  lines.push_back("edge bytes: " + Joined(probe.edgeBytes));
  if (probe.underCrosshair) {
    lines.push_back("under the crosshair: the views show " + Joined(probe.shownSourceBytes) +
                    " and " + Joined(probe.shownColorBytes) +
                    ", the crosshair's bytes; these are the pass's bytes before it was drawn");
  }
  lines.push_back("");
  for (const std::string& line : ExplanationLines(probe.color)) lines.push_back(line);
  lines.push_back("");
  for (const std::string& line : ExplanationLines(probe.edge)) lines.push_back(line);
  return lines;
}

PassCounts CountPassLevels(const WorkingImages& images, bool oneThread) {
  PassCounts counts;
  const UnderCrosshair& under = images.underCrosshair;
  const auto count = [&](const ImagePtr& image, const cv::Mat& before, LevelCounts& into) {
    if (!image || !CountLevels(image->mat, into, oneThread)) return;
    // Without matching kept samples the plain counts stand. Otherwise a covered sample that shows
    // 255 and was 90 moves one count from level 255 to level 90.
    if (under.bounds.empty() || before.size() != under.bounds.size()) return;
    // The counts took the crosshair's samples; give the pass's own back.
    ReplaceCounts(into, image->mat(under.bounds), before);
  };
  count(images.sourceImage, under.source, counts.source);
  count(images.colorImage, under.color, counts.color);
  return counts;
}

}  // namespace morvik
