#pragma once

#include <functional>
#include <string>

namespace morvik {

// The wait of a live stream for its frames. Once no frame has come for three frame intervals
// (the longer of the one the source reports and the last one measured), and at least 2 s, the
// wait is a stall, told as "no frame for N s" with N in whole seconds.
class StallWatch {
 public:
  // `clock` gives seconds (default: the steady clock).
  explicit StallWatch(std::function<double()> clock = SteadyClock);

  // Replaces the clock.
  void SetClock(std::function<double()> clock);
  // A stream starts: no interval is known yet, and the wait begins now.
  void Start();
  // A frame has come: the wait for the next one begins, and the interval since the last frame
  // is measured when the wait began with one.
  void FrameCame();
  // The wait for a frame begins now without one (the end of a pause, a step): the time before it
  // is no stall, and no frame interval is measured across it.
  void WaitFromNow();
  // The note for the wait as it stands, for a source that reports `reportedRate` frames a second
  // (any value); empty while the wait is no stall.
  std::string Note(double reportedRate) const;

  // The steady clock in seconds.
  static double SteadyClock();

 private:
  std::function<double()> clock_;
  // Since when the stream has waited: the last frame, or the start of the wait when it began
  // without one.
  double waitingSince_ = 0;
  bool sinceFrame_ = false;   // waitingSince_ is the last frame's arrival
  double frameInterval_ = 0;  // between the last two frames; 0 until two came one after the other
};

}  // namespace morvik
