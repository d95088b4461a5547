#include "pixel/workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace morvik::fast {

namespace {

// How long a thread polls for the next job or for the end of one before it sleeps. The jobs of
// one frame follow each other within microseconds, while waking a sleeping thread takes tens of
// microseconds, more on a busy or virtual machine; between frames the threads sleep.
constexpr auto kPollTime = std::chrono::microseconds(200);

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Polls ready() until it holds or kPollTime has passed; returns ready().
template <typename Ready>
bool PollFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kPollTime;
  for (int i = 0;; ++i) {
    if (ready()) return true;
    if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until) return ready();
    CpuRelax();
  }
}

// The most threads a job runs on, the calling thread included.
constexpr int kMaxThreads = 64;

// Helper threads that wait between jobs. One job runs at a time; callers queue on jobMutex_.
class Workers {
 public:
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void Run(int rows, int threads, const std::function<void(int, int)>& body) {
    std::lock_guard<std::mutex> job(jobMutex_);
    const int helpers = Grow(threads - 1);
    // Small blocks taken in turn keep the threads busy to the end even when some rows cost
    // much more than others (flat areas against detailed ones).
    const int parts = helpers + 1;
    blockRows_ = std::max(1, rows / (16 * parts));
    parts_ = parts;
    // Each thread starts on a band of its own, the same band for every job of the same size, so
    // that rows one stage writes are mostly read by the same core in the next; a thread whose
    // band is done helps with the others.
    for (int t = 0; t < parts; ++t) {
      bands_[t].next.store(int(int64_t(rows) * t / parts));
      bands_[t].end = int(int64_t(rows) * (t + 1) / parts);
    }
    body_ = &body;
    const uint64_t generation = (job_.load() >> 32) + 1;
    // The job opens with no helper in it; a helper joins while it is open.
    entered_.store(generation << 32);
    {
      // One store announces the job and how many helpers it wants, so that no helper can see
      // the one without the other.
      std::lock_guard<std::mutex> lock(mutex_);
      job_.store(generation << 32 | uint64_t(helpers));
    }
    wake_.notify_all();
    Work(0, body);
    // Every block is taken: no helper joins from now on, and only those still in their blocks
    // are waited for. One that wakes late (descheduled on a busy machine, say) finds the job
    // closed and costs the caller nothing.
    const uint64_t open = entered_.fetch_or(kClosed);
    if ((open & kCount) != 0 && !PollFor([this] { return (entered_.load() & kCount) == 0; })) {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return (entered_.load() & kCount) == 0; });
    }
    body_ = nullptr;
  }

 private:
  // Starts helper threads up to `count`; returns how many there are (fewer if none can start).
  int Grow(int count) {
    count = std::min(count, kMaxThreads - 1);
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

  // Runs blocks of the thread's own band `self`, then of the other bands, until none is left.
  void Work(int self, const std::function<void(int, int)>& body) {
    for (int k = 0; k < parts_; ++k) {
      Band& band = bands_[(self + k) % parts_];
      for (;;) {
        const int y0 = band.next.fetch_add(blockRows_);
        if (y0 >= band.end) break;
        body(y0, std::min(band.end, y0 + blockRows_));
      }
    }
  }

  // Joins job `generation` if it is still open; false when it has closed (or a later one began).
  bool Join(uint64_t generation) {
    uint64_t state = entered_.load();
    while ((state >> 32) == generation && (state & kClosed) == 0) {
      if (entered_.compare_exchange_weak(state, state + 1)) return true;
    }
    return false;
  }

  void Loop(int index) {
    uint64_t seen = 0;
    for (;;) {
      uint64_t job = 0;
      const auto ready = [&] {
        job = job_.load();
        return stop_.load() || ((job >> 32) != seen && uint64_t(index) < (job & 0xFFFFFFFFu));
      };
      if (!PollFor(ready)) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, ready);
      }
      if (stop_.load()) return;
      seen = job >> 32;
      if (!Join(seen)) continue;
      Work(index + 1, *body_);
      // The last helper out of a closed job tells the caller.
      if ((entered_.fetch_sub(1) & (kClosed | kCount)) == (kClosed | 1)) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_one();
      }
    }
  }

  std::mutex jobMutex_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int, int)>* body_ = nullptr;
  // The job's number in the high 32 bits, the helpers it wants in the low 32.
  std::atomic<uint64_t> job_{0};
  // The job's number in the high 32 bits, kClosed once its caller has taken the last block, and
  // the count of helpers in it below.
  std::atomic<uint64_t> entered_{0};
  static constexpr uint64_t kClosed = uint64_t(1) << 31;
  static constexpr uint64_t kCount = kClosed - 1;
  std::atomic<bool> stop_{false};
  // The next row of a band and its end; one cache line each, as the threads take turns on them.
  struct alignas(64) Band {
    std::atomic<int> next{0};
    int end = 0;
  };
  Band bands_[kMaxThreads];
  int parts_ = 1, blockRows_ = 1;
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
