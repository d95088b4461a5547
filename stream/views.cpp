#include "stream/views.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "pixel/marks.h"
#include "pixel/ops.h"
#include "stream/controls.h"

namespace morvik {

namespace {

const Image* ViewImage(const WorkingImages& images, int index) {
  const Image* all[] = {images.sourceImage.get(), images.colorImage.get(),
                        images.edgeImage.get()};
  return all[index];
}

constexpr const char* kViewNames[] = {control::kSourceView, control::kColorView,
                                      control::kEdgeView};
constexpr int kViewFrames[] = {control::kSourceFrame, control::kColorFrame, control::kEdgeFrame};

}  // namespace

void StreamViews::Embed(cv::Size working) {
  const cv::Size fitted =
      DisplaySize(port_.FrameWindowWidth(control::kSourceFrame), working.width, working.height);
  if (fitted.width >= 8 && fitted.height >= 8) display_ = fitted;
  for (int i = 0; i < kViews; ++i) port_.EmbedView(kViewNames[i], kViewFrames[i], display_);
}

void StreamViews::Scale(const WorkingImages& images) {
  const Image* all[kViews] = {ViewImage(images, 0), ViewImage(images, 1), ViewImage(images, 2)};
  ScaleForDisplayAll(all, kViews, display_, scaled_, scaledResults_);
}

bool StreamViews::Show(int index, const WorkingImages& images) {
  const Image* image = ViewImage(images, index);
  // A command between two displays may have released the image: then nothing is shown.
  if (image == nullptr || scaledResults_[index] != 0) return false;
  cv::Mat scaled = scaled_[index];
  // Views draw one or three channels: four lose their alpha, two (a camera outside the
  // demonstrator's domain) show their first channel as gray; anything else is not shown.
  try {
    if (scaled.channels() == 4) cv::cvtColor(scaled, scaled, cv::COLOR_BGRA2BGR);
    if (scaled.channels() == 2) cv::extractChannel(scaled, scaled, 0);
  } catch (const cv::Exception&) {
    return false;
  }
  if (scaled.channels() != 1 && scaled.channels() != 3) return false;
  if (marker_ && image->width() > 0 && image->height() > 0) {
    // On the display copy only; the working images never carry the marker.
    const auto to = [](int v, int shown, int full) { return int(int64_t(v) * shown / full); };
    const cv::Point at(to(marker_->x, scaled.cols, image->width()),
                       to(marker_->y, scaled.rows, image->height()));
    const cv::Point end(to(marker_->x + 1, scaled.cols, image->width()),
                        to(marker_->y + 1, scaled.rows, image->height()));
    DrawProbeMarker(scaled, at, cv::Size(std::max(1, end.x - at.x), std::max(1, end.y - at.y)));
  }
  port_.ShowView(kViewNames[index], scaled);
  return true;
}

}  // namespace morvik
