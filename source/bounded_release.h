#pragma once

#include <chrono>
#include <memory>

#include "source/source.h"

namespace morvik {

// Releases `source` on a thread of its own and waits at most `bound` for the release: a pipeline
// whose element is stuck in a read (a FIFO that went silent) or asleep in a slow stage cannot be
// torn down before that call returns. A release still going on after `bound` is left to finish on
// its own and counted as a thread left behind, so the caller can end at once (FinishProcess).
// Without a thread to be had, the release happens here.
void ReleaseWithin(std::unique_ptr<FrameSource> source, std::chrono::milliseconds bound);

}  // namespace morvik
