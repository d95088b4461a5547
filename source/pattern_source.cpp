/*
 * Draws test frames on the reader thread of ReadAheadSource, then converts each to the channel
 * count, depth and row order that its options ask for. Set and Get run on the caller's thread
 * while frames are being made, so the requested size and rate sit behind a mutex, and ReadNext
 * copies them once per frame. A size or rate fixed in the options wins over a requested one.
 */
#include <mutex>
#include <opencv2/imgproc.hpp>

#include "source/pattern.h"
#include "source/read_ahead.h"
#include "source/source_kinds.h"

namespace morvik {

namespace {

// The built-in test pattern, a camera that needs no hardware.
class PatternSource : public ReadAheadSource {
 public:
  explicit PatternSource(const PatternOptions& options) : options_(options) {}
  ~PatternSource() override { StopReader(); }

  bool Set(SourceProperty property, double value) override {
    std::lock_guard lock(settingsMutex_);
    switch (property) {
      case SourceProperty::FrameWidth:
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        // The fraction is cut off below: 640.9 asks for 640.
        if (!(value >= 1 && value <= kLargestSide)) return false;
        requested_.width = static_cast<int>(value);
        return true;
      case SourceProperty::FrameHeight:
        if (!(value >= 1 && value <= kLargestSide)) return false;
        requested_.height = static_cast<int>(value);
        return true;
      case SourceProperty::FramesPerSecond:
        if (!(value > 0 && value <= kFastestRate)) return false;
        rate_ = value;
        return true;
    }
    return false;
  }

  double Get(SourceProperty property) override {
    std::lock_guard lock(settingsMutex_);
    switch (property) {
      case SourceProperty::FrameWidth:
        return FrameSize().width;
      case SourceProperty::FrameHeight:
        return FrameSize().height;
      case SourceProperty::FramesPerSecond:
        return options_.fixedRate.value_or(rate_);
    }
    return 0;
  }

  int64_t frameCount() const override { return options_.frameLimit.value_or(-1); }

 protected:
  bool ReadNext(Image& out, std::string& reason) override {
    // With a limit of 3, indexes 0, 1 and 2 are drawn and the fourth call ends here; the reason
    // stays empty, which marks a normal end.
    if (options_.frameLimit && index_ >= *options_.frameLimit) return false;
    cv::Size size;
    double rate = 0;
    {
      // Size and rate are copied together, and the lock is dropped before PaceFrame sleeps;
      // otherwise Set and Get would block for up to a frame period.
      std::lock_guard lock(settingsMutex_);
      size = FrameSize();
      rate = options_.fixedRate.value_or(rate_);
    }
    // Frames leave at the rate the pattern reports; a reported 0 is paced as 30.
    if (options_.paced && !PaceFrame(rate > 0 ? rate : 30.0)) return false;
    // The size is valid, so a frame that is not made found no memory.
    cv::Mat samples = RenderPatternFrame(size, index_);
    if (samples.empty()) {
      reason = OutOfMemoryWhile("making a frame");
      return false;
    }
    // The channels are changed while the samples are still 8-bit BGR, as drawn; the depth comes
    // after, so its scaling applies to gray and alpha as well.
    if (options_.channels == 1) cv::cvtColor(samples, samples, cv::COLOR_BGR2GRAY);
    if (options_.channels == 4) cv::cvtColor(samples, samples, cv::COLOR_BGR2BGRA);
    // The factors map full scale to full scale: 255 * 257 = 65535 for 16 bits, and 255 / 255 = 1.0
    // for float.
    if (options_.depth == CV_16U) samples.convertTo(samples, CV_16U, 257.0);
    if (options_.depth == CV_32F) samples.convertTo(samples, CV_32F, 1.0 / 255.0);
    // The rows are reversed in memory and WrapImage is told so below; the two must stay in step or
    // the picture shows upside down.
    if (options_.bottomUp) cv::flip(samples, samples, 0);
    out = std::move(*WrapImage(samples, options_.bottomUp ? 1 : 0));
    if (options_.colorModel) out.colorModel = MakeHeaderText(*options_.colorModel);
    ++index_;
    return true;
  }

 private:
  static constexpr int kLargestSide = 16384;
  static constexpr double kFastestRate = 1000.0;

  // Reads requested_, so the caller must hold settingsMutex_.
  cv::Size FrameSize() const { return options_.fixedSize.value_or(requested_); }

  const PatternOptions options_;
  std::mutex settingsMutex_;
  cv::Size requested_{640, 480};
  double rate_ = 30.0;
  // Touched by the reader thread alone, so it needs no lock.
  int64_t index_ = 0;
};

}  // namespace

std::unique_ptr<FrameSource> MakePatternSource(const PatternOptions& options) {
  return MakeSource<PatternSource>(options);
}

}  // namespace morvik
