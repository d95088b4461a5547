#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "source/source.h"

namespace morvik {

// A source that starts again from its first frame when it ends normally, while `loop` is on:
// it opens its text again with `opener` and asks the new source for what the old one was asked.
// A camera is never reopened (its end is an unplugged device), nor a source that ended on an
// error. `loop` may change at any time.
std::unique_ptr<FrameSource> MakeLoopingSource(std::unique_ptr<FrameSource> source,
                                               std::string sourceText, SourceOpener opener,
                                               std::shared_ptr<const std::atomic<bool>> loop);

// An opener whose sources loop while `loop` is on, over the sources `opener` gives.
SourceOpener LoopingOpener(SourceOpener opener, std::shared_ptr<const std::atomic<bool>> loop);

}  // namespace morvik
