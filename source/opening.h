#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace morvik {

class FrameSource;

// A source being opened on a thread of its own, so that an open that blocks (a pipeline that
// never starts, a FIFO without a writer, a very large picture to decode) never blocks the one
// who asked. An opening that is abandoned unfinished is cancelled where its source allows it
// (see OpenAbandoned); its source, if it ever opens, is released on the opening's thread.
class SourceOpening {
 public:
  // What opens the source: null, with a one-line reason in `error`, when it does not open.
  using Open = std::function<std::unique_ptr<FrameSource>(std::string& error)>;

  // Starts the open; when no thread can be had, opens here and now.
  explicit SourceOpening(Open open);
  // Abandons an open still running (see Abandon).
  ~SourceOpening();
  SourceOpening(const SourceOpening&) = delete;
  SourceOpening& operator=(const SourceOpening&) = delete;

  // Waits up to `wait` for the open to finish; true once it has.
  bool Wait(std::chrono::milliseconds wait);
  // The opened source, or null with the reason in `error`; call once, after Wait gave true.
  std::unique_ptr<FrameSource> Take(std::string& error);
  // Abandons the open. One still running is told so (OpenAbandoned turns true on its thread),
  // releases what it opens there and then calls `released` there; Abandon returns true. One that
  // has finished is left as it is, for Take, and `released` is never called; Abandon returns false.
  bool Abandon(std::function<void()> released = {});

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Whether the open running on this thread has been abandoned by the one who asked for it: an open
// that waits (for a pipeline's first frame, for a release) looks at it and gives up. False on a
// thread that runs no SourceOpening.
bool OpenAbandoned();

}  // namespace morvik
