#pragma once

#include <memory>
#include <optional>

#include "stream/pass.h"
#include "stream/probe.h"

namespace morvik {

// Counts the levels of a pass's source and color images beside the stream. A count starts with a
// copy of the images as the pass computed them (before the crosshair), made at once, so the
// stream may change them as soon as the count has started; a thread of its own then counts the
// copy as a batch thread at the lowest priority, so that the stream's threads go first and a
// stream that keeps every core busy delays the counts rather than the counts delaying the stream.
class LevelCounter {
 public:
  LevelCounter() = default;
  // Abandons a count under way (see Abandon).
  ~LevelCounter();
  LevelCounter(const LevelCounter&) = delete;
  LevelCounter& operator=(const LevelCounter&) = delete;

  // Copies `images` (over the pixel threads: the caller is the thread that runs the passes) and
  // starts counting the copy, unless a count is under way, there is no color image or the copy
  // cannot be made; returns whether it started. Counts at once on the calling thread when no
  // thread can be started.
  bool Start(const WorkingImages& images);
  // Whether a count was started and neither taken nor abandoned.
  bool busy() const { return counting_; }
  // The counts of a finished count, which is then over; none while it runs or when none was
  // started.
  std::optional<PassCounts> TakeIfDone();
  // Ends the count under way without its counts; its thread stops at its next band of rows,
  // whenever it next runs, without being waited for.
  void Abandon();

 private:
  struct Job;
  // The counting thread's work.
  static void Count(const std::shared_ptr<Job>& job);

  std::shared_ptr<Job> job_;  // shared with the counting thread; kept for its buffers
  bool counting_ = false;
};

}  // namespace morvik
