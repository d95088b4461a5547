#include "source/opening.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "source/detached.h"
#include "source/source.h"

namespace morvik {

struct SourceOpening::Shared {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  std::unique_ptr<FrameSource> source;
  std::string error;
};

SourceOpening::SourceOpening(Open open) : shared_(std::make_shared<Shared>()) {
  const auto run = [](const std::shared_ptr<Shared>& shared, const Open& opener) {
    std::string error;
    std::unique_ptr<FrameSource> source;
    try {
      source = opener(error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::unique_lock lock(shared->mutex);
    shared->finished = true;
    if (shared->abandoned) {
      // Nobody takes it any more: it is released here, on this thread.
      lock.unlock();
      source.reset();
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
  std::unique_lock lock(shared_->mutex);
  if (!shared_->finished) {
    shared_->abandoned = true;
    NoteThreadLeftBehind();
    return;
  }
  // A finished source that was never taken goes here.
  std::unique_ptr<FrameSource> untaken = std::move(shared_->source);
  lock.unlock();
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
