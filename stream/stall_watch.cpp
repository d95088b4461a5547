#include "stream/stall_watch.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace morvik {

namespace {

// A live source is taken for stalled once no frame has come for this many of its frame intervals,
// and never sooner than kStallAtLeast seconds.
constexpr double kStallIntervals = 3;
constexpr double kStallAtLeast = 2;

}  // namespace

StallWatch::StallWatch(std::function<double()> clock) : clock_(std::move(clock)) {}

void StallWatch::SetClock(std::function<double()> clock) {
  clock_ = std::move(clock);
}

void StallWatch::Start() {
  frameInterval_ = 0;
  WaitFromNow();
}

void StallWatch::FrameCame() {
  const double now = clock_();
  if (sinceFrame_) frameInterval_ = now - waitingSince_;
  waitingSince_ = now;
  sinceFrame_ = true;
}

void StallWatch::WaitFromNow() {
  waitingSince_ = clock_();
  sinceFrame_ = false;
}

std::string StallWatch::Note(double reportedRate) const {
  // The interval the source says it keeps, or the one it kept last if that was longer.
  double interval = frameInterval_;
  if (std::isfinite(reportedRate) && reportedRate > 0) {
    interval = std::max(interval, 1 / reportedRate);
  }
  const double waited = clock_() - waitingSince_;
  if (waited < std::max(kStallAtLeast, kStallIntervals * interval)) return {};
  return "no frame for " + std::to_string(static_cast<long long>(std::floor(waited))) + " s";
}

double StallWatch::SteadyClock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace morvik
