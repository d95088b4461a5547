#pragma once

#include <functional>
#include <optional>

#include "pass/level_counter.h"
#include "pass/pass.h"

namespace morvik {

// Those who read the stream's working images on threads of their own beside it: its level
// counter, which reads them in place, and one more (a recording's writers, through its reclaim).
// Before the stream writes the images, each moves them to samples it does not read.
class ImageHolders {
 public:
  explicit ImageHolders(LevelCounter& counter) : counter_(counter) {}

  // The other holder's reclaim: gives the images other samples of the same sizes and types when
  // it still reads theirs, without waiting (Recorder::Reclaim); none by default.
  void SetReclaim(std::function<void(WorkingImages& images)> reclaim) {
    reclaim_ = std::move(reclaim);
  }

  // What a reclaim came to.
  struct Reclaimed {
    std::optional<LastSamples> last;  // what the images held, when any moved
    bool held = false;  // a count still reads them and no other samples could be had
  };
  // Moves the images off samples a holder still reads. With `keep` (a rerun, a probe: they write
  // in place), the images moved get a copy of what they held. When `held`, the images must not
  // be written now.
  Reclaimed Reclaim(WorkingImages& images, bool keep);

 private:
  LevelCounter& counter_;
  std::function<void(WorkingImages&)> reclaim_;
};

}  // namespace morvik
