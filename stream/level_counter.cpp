#include "stream/level_counter.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace morvik {

struct LevelCounter::Job {
  std::mutex mutex;
  bool done = false;  // the thread has ended its count
  std::atomic<bool> abandoned{false};
  cv::Mat source, color;  // the copy, reused by the next count
  PassCounts counts;
};

namespace {

// Rows counted between two looks at whether the count was abandoned.
constexpr int kBandRows = 64;

// Counts `image` band by band into `counts` (cleared for no image); false when abandoned.
bool CountBands(const cv::Mat& image, LevelCounts& counts, const std::atomic<bool>& abandoned) {
  counts = LevelCounts{};
  if (image.empty()) return true;
  for (int y0 = 0; y0 < image.rows; y0 += kBandRows) {
    if (abandoned.load(std::memory_order_relaxed)) return false;
    LevelCounts band;
    if (!CountLevels(image.rowRange(y0, std::min(image.rows, y0 + kBandRows)), band, true)) {
      counts = LevelCounts{};
      return true;
    }
    counts.channels = band.channels;
    for (int k = 0; k < band.channels; ++k) {
      for (int v = 0; v < 256; ++v) {
        counts.counts[size_t(k)][size_t(v)] += band.counts[size_t(k)][size_t(v)];
      }
    }
  }
  return true;
}

// Puts the calling thread behind every other thread of the program: a batch thread, which a
// waking stream thread is not held up by, at the lowest priority.
void YieldToEveryone() {
  sched_param none{};
  (void)sched_setscheduler(0, SCHED_BATCH, &none);
  (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19);
}

}  // namespace

void LevelCounter::Count(const std::shared_ptr<Job>& job) {
  YieldToEveryone();
  PassCounts counts;
  if (CountBands(job->source, counts.source, job->abandoned) &&
      CountBands(job->color, counts.color, job->abandoned)) {
    job->counts = counts;
  }
  const std::lock_guard<std::mutex> lock(job->mutex);
  job->done = true;
}

LevelCounter::~LevelCounter() {
  Abandon();
}

bool LevelCounter::Start(const WorkingImages& images) {
  if (counting_ || !images.colorImage) return false;
  // A thread still ending an abandoned count keeps its job; this count takes a new one.
  if (job_) {
    const std::lock_guard<std::mutex> lock(job_->mutex);
    if (!job_->done) job_.reset();
  }
  if (!job_) job_ = std::make_shared<Job>();
  try {
    // The copy takes a fraction of the count's time, over the pixel threads.
    ImagesBeforeCrosshair(images, job_->source, job_->color, true);
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  job_->done = false;
  job_->abandoned = false;
  job_->counts = PassCounts{};
  counting_ = true;
  try {
    std::thread([job = job_] { Count(job); }).detach();
  } catch (const std::system_error&) {
    job_->counts = CountPassLevels(images);
    job_->done = true;
  }
  return true;
}

std::optional<PassCounts> LevelCounter::TakeIfDone() {
  if (!counting_) return std::nullopt;
  const std::lock_guard<std::mutex> lock(job_->mutex);
  if (!job_->done) return std::nullopt;
  counting_ = false;
  return job_->counts;
}

void LevelCounter::Abandon() {
  if (!counting_) return;
  job_->abandoned = true;
  counting_ = false;
}

}  // namespace morvik
