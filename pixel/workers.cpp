#include "pixel/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace morvik::fast {

namespace {

// Helper threads that sleep between jobs. One job runs at a time; callers queue on jobMutex_.
class Workers {
 public:
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void Run(int rows, int threads, const std::function<void(int, int)>& body) {
    std::lock_guard<std::mutex> job(jobMutex_);
    const int helpers = Grow(threads - 1);
    // Small blocks taken in turn keep the threads busy to the end even when some rows cost
    // much more than others (flat areas against detailed ones).
    blockRows_ = std::max(1, rows / (16 * (helpers + 1)));
    rows_ = rows;
    next_.store(0);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body_ = &body;
      active_ = helpers;
      wanted_ = helpers;
      ++generation_;
    }
    wake_.notify_all();
    Work(body);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return active_ == 0; });
    body_ = nullptr;
  }

 private:
  // Starts helper threads up to `count`; returns how many there are (fewer if none can start).
  int Grow(int count) {
    while (int(threads_.size()) < count) {
      try {
        const int index = int(threads_.size());
        threads_.emplace_back([this, index] { Loop(index); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return std::min(count, int(threads_.size()));
  }

  void Work(const std::function<void(int, int)>& body) {
    for (;;) {
      const int y0 = next_.fetch_add(blockRows_);
      if (y0 >= rows_) return;
      body(y0, std::min(rows_, y0 + blockRows_));
    }
  }

  void Loop(int index) {
    unsigned seen = 0;
    for (;;) {
      const std::function<void(int, int)>* body = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || (generation_ != seen && index < wanted_); });
        if (stop_) return;
        seen = generation_;
        body = body_;
      }
      Work(*body);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--active_ == 0) done_.notify_one();
      }
    }
  }

  std::mutex jobMutex_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int, int)>* body_ = nullptr;
  unsigned generation_ = 0;
  int active_ = 0, wanted_ = 0;
  bool stop_ = false;
  int rows_ = 0, blockRows_ = 1;
  std::atomic<int> next_{0};
};

}  // namespace

void RunOnRows(int rows, int threads, const std::function<void(int, int)>& body) {
  if (threads <= 1 || rows <= 1) {
    body(0, rows);
    return;
  }
  static Workers workers;
  workers.Run(rows, threads, body);
}

}  // namespace morvik::fast
