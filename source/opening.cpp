#include "source/opening.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "pixel/detached.h"
#include "source/source.h"

namespace morvik {

namespace {
// The abandon flag of the open that runs on this thread, if any.
thread_local const std::atomic<bool>* runningOpen = nullptr;
}  // namespace

struct SourceOpening::Shared {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::atomic<bool> abandoned{false};  // written under the mutex, read by the open without it
  std::function<void()> released;      // called once an abandoned open has released its source
  std::unique_ptr<FrameSource> source;
  std::string error;
};

bool OpenAbandoned() {
  return runningOpen != nullptr && runningOpen->load();
}

SourceOpening::SourceOpening(Open open) : shared_(std::make_shared<Shared>()) {
  const auto run = [](const std::shared_ptr<Shared>& shared, const Open& opener) {
    std::string error;
    std::unique_ptr<FrameSource> source;
    const std::atomic<bool>* outer = runningOpen;
    runningOpen = &shared->abandoned;
    try {
      source = opener(error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    runningOpen = outer;
    std::unique_lock lock(shared->mutex);
    shared->finished = true;
    if (shared->abandoned.load()) {
      // Nobody takes it any more: it is released here, on this thread.
      const std::function<void()> released = std::move(shared->released);
      lock.unlock();
      source.reset();
      if (released) released();
      NoteThreadLeftBehindDone();
      return;
    }
    shared->source = std::move(source);
    shared->error = std::move(error);
    shared->done.notify_all();
  };
  try {
    std::thread(run, shared_, open).detach();
  } catch (const std::system_error&) {
    run(shared_, open);
  }
}

SourceOpening::~SourceOpening() {
  if (Abandon()) return;
  // A finished source that was never taken goes here.
  std::unique_ptr<FrameSource> untaken;
  std::lock_guard lock(shared_->mutex);
  untaken = std::move(shared_->source);
}

bool SourceOpening::Abandon(std::function<void()> released) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->finished) return false;
  if (shared_->abandoned.load()) return true;
  shared_->released = std::move(released);
  NoteThreadLeftBehind();
  shared_->abandoned.store(true);
  return true;
}

bool SourceOpening::Wait(std::chrono::milliseconds wait) {
  std::unique_lock lock(shared_->mutex);
  return shared_->done.wait_for(lock, wait, [this] { return shared_->finished; });
}

std::unique_ptr<FrameSource> SourceOpening::Take(std::string& error) {
  std::lock_guard lock(shared_->mutex);
  error = shared_->error;
  return std::move(shared_->source);
}

}  // namespace morvik
