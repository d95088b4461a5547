#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pixel/image.h"
#include "source/source.h"

namespace morvik::testing {

// What a faulty source does differently from the source it wraps.
struct Fault {
  std::optional<double> reportedWidth, reportedHeight, reportedRate;  // reported instead
  int64_t unplugAfter = -1;  // frames handed out before the source ends (unplugged); -1: never
  int64_t changeFrom = -1;   // from this frame (0 is the first) on, frames go through `change`
  std::function<cv::Mat(const cv::Mat&)> change;
  int changedOrigin = 0;        // the row order flag of a changed frame
  int stallsBetweenFrames = 0;  // "not ready" answers before each frame after the first
};

// Wraps a working source (the test pattern) and injects a fault: odd reported properties, a
// source that is unplugged mid-run, frames that change form mid-run, frames that come late.
class FaultySource : public FrameSource {
 public:
  FaultySource(std::unique_ptr<FrameSource> inner, Fault fault)
      : inner_(std::move(inner)), fault_(std::move(fault)) {}

  bool Set(SourceProperty property, double value) override { return inner_->Set(property, value); }
  double Get(SourceProperty property) override {
    std::optional<double> reported;
    switch (property) {
      case SourceProperty::FrameWidth:
        reported = fault_.reportedWidth;
        break;
      case SourceProperty::FrameHeight:
        reported = fault_.reportedHeight;
        break;
      case SourceProperty::FramesPerSecond:
        reported = fault_.reportedRate;
        break;
    }
    return reported ? *reported : inner_->Get(property);
  }
  FrameStatus Take(std::chrono::milliseconds wait) override {
    changed_.reset();
    if (fault_.unplugAfter >= 0 && handed_ >= fault_.unplugAfter) {
      unplugged_ = true;
      return FrameStatus::Ended;
    }
    if (handed_ > 0 && stalls_ < fault_.stallsBetweenFrames) {
      ++stalls_;
      return FrameStatus::NotReady;
    }
    const FrameStatus status = inner_->Take(wait);
    if (status != FrameStatus::Ready) return status;
    stalls_ = 0;
    if (fault_.change && fault_.changeFrom >= 0 && handed_ >= fault_.changeFrom) {
      changed_ = WrapImage(fault_.change(inner_->frame()->mat), fault_.changedOrigin);
    }
    ++handed_;
    return FrameStatus::Ready;
  }
  const Image* frame() const override {
    if (unplugged_) return nullptr;
    return changed_ ? changed_.get() : inner_->frame();
  }
  std::string endReason() const override { return unplugged_ ? "unplugged" : inner_->endReason(); }

  // Frames handed out so far.
  int64_t handed() const { return handed_; }

 private:
  std::unique_ptr<FrameSource> inner_;
  Fault fault_;
  ImagePtr changed_;
  int64_t handed_ = 0;
  int stalls_ = 0;
  bool unplugged_ = false;
};

// Opens the test pattern (fast, unpaced) with extra options and wraps it in a fault.
inline std::unique_ptr<FrameSource> FaultyPattern(const std::string& options, Fault fault) {
  std::string error;
  std::unique_ptr<FrameSource> pattern =
      OpenSource(options.empty() ? "pattern:fast" : "pattern:fast," + options, error);
  if (!pattern) return nullptr;
  return std::make_unique<FaultySource>(std::move(pattern), std::move(fault));
}

}  // namespace morvik::testing
