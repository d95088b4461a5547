/*
 * Destroys a frame source on a helper thread and bounds only the caller's wait, both sides
 * settling through one mutex-guarded state who finished first.
 */
#include "source/bounded_release.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "pixel/detached.h"

namespace morvik {

void ReleaseWithin(std::unique_ptr<FrameSource> source, std::chrono::milliseconds bound) {
  if (!source) return;
  struct State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool leftBehind = false;
  };
  auto state = std::make_shared<State>();
  // Ownership is shared with the thread, so the source is still at hand here if the thread cannot
  // start.
  auto owned = std::make_shared<std::unique_ptr<FrameSource>>(std::move(source));
  std::thread releaser;
  try {
    releaser = std::thread([owned, state] {
      owned->reset();
      std::lock_guard lock(state->mutex);
      state->done = true;
      state->finished.notify_all();
      if (state->leftBehind) NoteThreadLeftBehindDone();
    });
  } catch (const std::system_error&) {
    owned->reset();
    return;
  }
  std::unique_lock lock(state->mutex);
  if (state->finished.wait_for(lock, bound, [&] { return state->done; })) {
    lock.unlock();
    releaser.join();
    return;
  }
  // Set under the mutex: a releaser finishing later must see it and report its end.
  state->leftBehind = true;
  NoteThreadLeftBehind();
  releaser.detach();
}

}  // namespace morvik
