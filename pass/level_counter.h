#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "pass/pass.h"
#include "pass/probe.h"

namespace morvik {

// Counts the levels of a pass's source and color images beside the stream. A count reads the
// stream's own samples in place (no copy: only the small area the crosshair covers is kept as
// the pass computed it), so the stream calls Reclaim before it writes its images again: while
// the count may still read them, the stream moves to a spare set of samples. Spares are the
// counter's own: samples its counting threads allocate as they start, or that it allocates
// itself, which no one else has ever held. A thread of its own counts as a batch thread at the lowest priority,
// so that the stream's threads go first and a stream that keeps every core busy delays the
// counts rather than the counts delaying the stream. Start, Reclaim, Holds, TakeIfDone and Abandon
// are called from one thread (the stream's).
class LevelCounter {
 public:
  LevelCounter() = default;
  // Abandons a count under way (see Abandon); its thread, left behind, keeps the samples it reads.
  ~LevelCounter();
  LevelCounter(const LevelCounter&) = delete;
  LevelCounter& operator=(const LevelCounter&) = delete;

  // Starts counting `images` as the pass computed them, reading their samples in place until
  // the count ends, unless a count is under way or there is no color image; returns whether it
  // started. Counts at once on the calling thread when no thread can be started.
  bool Start(const WorkingImages& images);
  // Before the stream writes `images` again: while a count (also an abandoned one) may still read
  // their source or color samples, those images are given other samples of the same sizes and
  // types that no count reads, for the stream to write anew (what they hold is undefined: a
  // pass writes them whole, or keeps its last samples where a step writes nothing); otherwise
  // they keep theirs. Never waits: when no memory can be had for other samples, the count is abandoned and
  // the images keep the samples it still reads (Holds tells). Returns whether any image was
  // given other samples.
  bool Reclaim(WorkingImages& images);
  // Whether a count may still read the samples of `images` (after a Reclaim that found no
  // memory): they must not be written yet.
  bool Holds(const WorkingImages& images) const;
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
  // Whether a count's thread may still read these samples.
  bool MayStillRead(const cv::Mat& samples) const;
  // Other samples for image `i` (0 source, 1 color) of `like`'s size and type that no count
  // reads: the counter's spare, those a count allocated as it started, or new ones; empty when
  // there is no memory for them.
  cv::Mat OtherSamples(size_t i, const cv::Mat& like);

  std::shared_ptr<Job> job_;  // the count started last, shared with its thread
  std::vector<std::shared_ptr<Job>> reading_;  // counts whose threads may still read samples
  std::array<cv::Mat, 2> spare_;  // source and color samples no one else has ever held
  bool counting_ = false;
};

}  // namespace morvik
