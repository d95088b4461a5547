// The base of every kind of source: frames read ahead on a thread of the source's own, and the
// handle that OpenSource gives out for it. Inside the source library only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "pixel/image.h"
#include "source/source.h"

namespace morvik {

// Reads frames ahead on a thread of its own into a one-frame mailbox. The reader starts with the
// first request, so the size and rate are settled before any frame is read. The reader shares
// the ownership of its source, so that a reader stuck in a read can be left behind with it.
class ReadAheadSource : public FrameSource, public std::enable_shared_from_this<ReadAheadSource> {
 public:
  using SteadyClock = std::chrono::steady_clock;

  FrameStatus Take(std::chrono::milliseconds wait) override;
  const Image* frame() const override { return current_.get(); }
  std::string endReason() const override;

  // Stops the reader, waiting up to `wait` for the read in progress; a reader still inside its
  // read then is left behind, and releases the source itself once the read returns.
  void StopOrLeave(std::chrono::milliseconds wait);

 protected:
  // Reads the next frame on the reader thread; false at the end, with `reason` set when the
  // end came early.
  virtual bool ReadNext(Image& out, std::string& reason) = 0;

  // Waits until `until`; false when the reader is being stopped.
  bool PauseUntil(SteadyClock::time_point until);

  // On the reader thread: holds the next frame back until it is due at `rate` frames a second,
  // counted from the first frame. A reader more than one period late (a consumer that paused)
  // counts on from now, so it never rushes to catch up. False when the reader is being stopped.
  bool PaceFrame(double rate);

  // True once the reader is being stopped; a read that waits in slices ends early on it.
  bool Stopping() const;

  // Stops and joins the reader; every derived destructor calls it before its members go.
  void StopReader();

 private:
  // Called by the reader as it ends; true when it had been left behind.
  bool MarkReaderDone();

  void ReaderLoop();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Image> mailbox_;
  bool started_ = false;
  bool ended_ = false;
  bool stopping_ = false;
  bool readerDone_ = false;
  bool leftBehind_ = false;
  std::string reason_;
  std::thread reader_;
  std::unique_ptr<Image> current_;
  int64_t pacedFrames_ = 0;  // the reader's own: frames held back by PaceFrame so far
  SteadyClock::time_point paceStart_;
};

// What OpenSource hands out: the owner of a source. Dropping it stops the reader without waiting
// for a read that does not return.
class SourceHandle final : public FrameSource {
 public:
  explicit SourceHandle(std::shared_ptr<ReadAheadSource> source) : source_(std::move(source)) {}
  ~SourceHandle() override;

  bool Set(SourceProperty property, double value) override { return source_->Set(property, value); }
  double Get(SourceProperty property) override { return source_->Get(property); }
  FrameStatus Take(std::chrono::milliseconds wait) override { return source_->Take(wait); }
  const Image* frame() const override { return source_->frame(); }
  std::string endReason() const override { return source_->endReason(); }
  int64_t frameCount() const override { return source_->frameCount(); }
  int64_t droppedFrames() const override { return source_->droppedFrames(); }

 private:
  std::shared_ptr<ReadAheadSource> source_;
};

// Makes a source of kind T from `args` and hands it out in its handle.
template <typename T, typename... Args>
std::unique_ptr<FrameSource> MakeSource(Args&&... args) {
  return std::make_unique<SourceHandle>(std::make_shared<T>(std::forward<Args>(args)...));
}

}  // namespace morvik
