#include "stream/rate_meter.h"

#include <chrono>
#include <cstdio>

namespace morvik {

RateMeter::RateMeter(std::function<double()> clock) : clock_(std::move(clock)) {}

void RateMeter::SetClock(std::function<double()> clock) {
  clock_ = std::move(clock);
}

void RateMeter::Start() {
  held_ = false;
  previous_ = clock_();
  firstReading_ = clock_();
}

std::optional<std::string> RateMeter::BeginPass(bool firstPass, bool step) {
  const double now = firstPass ? firstReading_ : clock_();
  const bool held = held_ || step;
  held_ = step;
  const double interval = now - previous_;
  previous_ = now;
  if (held) return std::nullopt;
  return RateText(interval);
}

void RateMeter::Hold() {
  held_ = true;
}

double RateMeter::WallClock() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return double(ms / 1000) + double(ms % 1000) / 1000.0;
}

std::string RateText(double interval) {
  if (interval == 0) return "inf";
  char text[64];
  std::snprintf(text, sizeof text, "%f", 1.0 / interval);
  return text;
}

}  // namespace morvik
