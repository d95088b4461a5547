#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <thread>
#include <vector>

#include "source/pattern.h"

namespace morvik::testing {

// A FIFO whose writer sends Motion-JPEG frames of the test pattern until Stall, then stays
// silent with the FIFO open until Finish or until the object goes. A reader that closes the FIFO
// ends the sending: the writer's thread blocks SIGPIPE, so the write fails with EPIPE instead of
// the signal killing the test process.
class StallingFifo {
 public:
  explicit StallingFifo(std::filesystem::path path) : StallingFifo(std::move(path), {}) {}
  // A writer that sends `prefix` (the start of a video file, say) and then stalls, with the FIFO
  // open, as a file source's writer that hangs half way. A reader may open the FIFO and close it
  // again before it reads (GStreamer's filesrc does, at times): the prefix goes again from its
  // start to the next reader. It must be larger than the pipe's buffer (64 KiB), so that the
  // writer is still writing when such a reader closes and learns of it.
  StallingFifo(std::filesystem::path path, std::vector<unsigned char> prefix)
      : path_(std::move(path)), prefix_(std::move(prefix)), stalled_(!prefix_.empty()) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    writer_ = std::thread([this] {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      int fd = ::open(path_.c_str(), O_WRONLY);
      if (fd < 0) return;
      while (!prefix_.empty() && !WriteAll(fd, prefix_)) {
        ::close(fd);
        if (Finished()) return;
        fd = ::open(path_.c_str(), O_WRONLY);
        if (fd < 0) return;
      }
      std::vector<unsigned char> jpeg;
      std::unique_lock lock(mutex_);
      for (int i = 0; !stalled_; ++i) {
        lock.unlock();
        cv::imencode(".jpg", RenderPatternFrame({160, 120}, i), jpeg);
        const bool written = WriteAll(fd, jpeg);
        lock.lock();
        if (!written) {
          readerGone_ = true;
          changed_.notify_all();
          break;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stalled_; });
      }
      changed_.wait(lock, [this] { return finished_; });
      ::close(fd);
    });
  }
  ~StallingFifo() {
    Finish();
    // A writer still waiting for a reader is let go by one that opens and closes at once.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    writer_.join();
  }
  StallingFifo(const StallingFifo&) = delete;
  StallingFifo& operator=(const StallingFifo&) = delete;

  // The writer stops sending and keeps the FIFO open.
  void Stall() { Set(stalled_); }
  // Waits until a write failed because the reader closed the FIFO; false after `safety`.
  bool WaitForReaderGone(std::chrono::milliseconds safety) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, safety, [this] { return readerGone_; });
  }
  // The writer closes the FIFO.
  void Finish() {
    Set(stalled_);
    Set(finished_);
  }

 private:
  // Writes every byte; false once the reader has gone (EPIPE) or on another error.
  static bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

  bool Finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  void Set(bool& flag) {
    std::lock_guard lock(mutex_);
    flag = true;
    changed_.notify_all();
  }

  std::filesystem::path path_;
  std::vector<unsigned char> prefix_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool finished_ = false;
  bool readerGone_ = false;
  std::thread writer_;
};

}  // namespace morvik::testing
