#pragma once

#include <functional>
#include <optional>
#include <string>

namespace morvik {

// The measured frame rate of a stream: each pass takes a reading of a clock as it begins, and the
// rate of the interval since the last reading is its field's text, 1 / interval with six decimals
// ("inf" for no interval). A step while paused, and the pass after a pause, show no rate: their
// intervals hold the pause.
class RateMeter {
 public:
  // `clock` gives seconds (default: the wall clock in milliseconds).
  explicit RateMeter(std::function<double()> clock = WallClock);

  // Replaces the clock.
  void SetClock(std::function<double()> clock);
  // A stream starts: the start's reading and the first pass's are taken one after the other,
  // right before the first frame request, so the first rate covers no time.
  void Start();
  // A pass begins and takes its reading (the first pass uses the one the start took). A step
  // shows no rate, nor does the pass after it. Returns the rate text to show, none to keep the
  // field as it is.
  std::optional<std::string> BeginPass(bool firstPass, bool step);
  // The next pass shows no rate (the first after a pause).
  void Hold();

  // The wall clock in seconds, cut to whole milliseconds.
  static double WallClock();

 private:
  std::function<double()> clock_;
  double previous_ = 0;      // the reading of the last pass's start
  double firstReading_ = 0;  // the first pass's reading, taken at the start
  bool held_ = false;        // the next pass takes its reading without showing a rate
};

// The frame-rate text of one interval in seconds: 1 / interval with six decimals, "inf" for none.
std::string RateText(double interval);

}  // namespace morvik
