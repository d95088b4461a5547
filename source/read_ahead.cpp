/*
 * Runs the reader thread behind a source and passes its frames to the consumer through a one-frame
 * mailbox. The first Take starts the reader; from then on ReaderLoop fills the mailbox and Take
 * empties it, each waking the other through changed_. One mutex guards the mailbox and the flags
 * for ending and stopping, while ReadNext runs outside it so that a slow read blocks nobody. On
 * shutdown the reader is either joined or, if its read does not return in time, detached with its
 * own share of the source.
 */
#include "source/read_ahead.h"

#include <new>
#include <opencv2/core.hpp>
#include <system_error>

#include "pixel/detached.h"

namespace morvik {

namespace {

// A wait this long or longer means "until something happens".
constexpr std::chrono::milliseconds kForever = std::chrono::hours(24 * 365);

// How long dropping a source waits for its reader to finish the read in progress before the
// reader is left to finish it on its own.
constexpr std::chrono::milliseconds kReaderStopWait{250};

}  // namespace

FrameStatus ReadAheadSource::Take(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!started_) {
    started_ = true;
    try {
      // The captured share keeps the source alive while the reader runs, which requires the source
      // to be owned by a shared_ptr already.
      reader_ = std::thread([self = shared_from_this()]() mutable {
        self->ReaderLoop();
        const bool leftBehind = self->MarkReaderDone();
        self.reset();  // the source goes here when it was left behind
        if (leftBehind) NoteThreadLeftBehindDone();
      });
    } catch (const std::system_error&) {
      ended_ = true;
      reason_ = "cannot start the frame reader";
    }
  }
  const auto ready = [this] { return mailbox_.has_value() || ended_; };
  // A plain wait, since adding a huge duration to the clock's present time could overflow. A wait
  // of zero takes neither branch and just polls.
  if (wait >= kForever) {
    changed_.wait(lock, ready);
  } else if (wait.count() > 0) {
    changed_.wait_for(lock, wait, ready);
  }
  // Looked at before ended_, so a frame still in the mailbox is delivered before the end is
  // reported.
  if (mailbox_) {
    // Replaces the previous frame, so a pointer from frame() lasts only until a Take that gives
    // Ready or Ended.
    current_ = std::make_unique<Image>(std::move(*mailbox_));
    mailbox_.reset();
    changed_.notify_all();
    return FrameStatus::Ready;
  }
  if (ended_) {
    current_.reset();
    return FrameStatus::Ended;
  }
  return FrameStatus::NotReady;
}

std::string ReadAheadSource::endReason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

void ReadAheadSource::StopOrLeave(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  if (!reader_.joinable()) return;
  if (changed_.wait_for(lock, wait, [this] { return readerDone_; })) {
    lock.unlock();
    reader_.join();
    return;
  }
  // Set under the same lock that MarkReaderDone takes, so the reader cannot finish unnoticed
  // between the timeout and this line.
  leftBehind_ = true;
  NoteThreadLeftBehind();
  reader_.detach();
}

bool ReadAheadSource::PauseUntil(SteadyClock::time_point until) {
  std::unique_lock lock(mutex_);
  // wait_until gives the predicate's value, so a stop yields false and reaching the time yields
  // true; a time already past returns at once.
  return !changed_.wait_until(lock, until, [this] { return stopping_; });
}

bool ReadAheadSource::PaceFrame(double rate) {
  const auto period =
      std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / rate));
  const auto now = SteadyClock::now();
  if (pacedFrames_ == 0) paceStart_ = now;
  auto due = paceStart_ + period * pacedFrames_;
  // At 25 frames a second the period is 40 ms and frame 3 is due at 120 ms. Arriving at 150 it
  // leaves at once and frame 4 stays due at 160; arriving at 200 it moves the start to 80, so
  // frame 4 is due at 240.
  if (now > due + period) {
    paceStart_ = now - period * pacedFrames_;
    due = now;
  }
  ++pacedFrames_;
  return PauseUntil(due);
}

bool ReadAheadSource::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void ReadAheadSource::StopReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The last share may be dropped on the reader thread itself, and a thread cannot join itself.
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

bool ReadAheadSource::MarkReaderDone() {
  std::lock_guard lock(mutex_);
  readerDone_ = true;
  changed_.notify_all();
  return leftBehind_;
}

void ReadAheadSource::ReaderLoop() {
  for (;;) {
    Image next;
    std::string reason;
    bool ok = false;
    try {
      ok = ReadNext(next, reason);
    } catch (const cv::Exception& e) {
      reason = e.code == cv::Error::StsNoMem ? OutOfMemoryWhile("reading a frame") : e.what();
    } catch (const std::bad_alloc&) {
      reason = OutOfMemoryWhile("reading a frame");
    }
    std::unique_lock lock(mutex_);
    if (!ok || stopping_) {
      ended_ = true;
      reason_ = reason;
      changed_.notify_all();
      return;
    }
    // The reader holds one finished frame here while another sits in the mailbox, so it is never
    // further ahead than that.
    changed_.wait(lock, [this] { return !mailbox_.has_value() || stopping_; });
    if (stopping_) return;
    mailbox_ = std::move(next);
    changed_.notify_all();
  }
}

SourceHandle::~SourceHandle() {
  // The handle's share goes after this; a reader left behind then holds its own share until its
  // read returns.
  source_->StopOrLeave(kReaderStopWait);
}

}  // namespace morvik
