#include "pass/level_counter.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "pass/thread_priority.h"

namespace morvik {

struct LevelCounter::Job {
  // Set by the thread once it reads neither the samples nor `counts` any more (release): the
  // stream may then write the samples and read the counts.
  std::atomic<bool> done{false};
  std::atomic<bool> abandoned{false};
  cv::Mat source, color;  // the stream's own samples, read in place
  UnderCrosshair under;   // a copy of what the crosshair covers, as the pass computed it
  PassCounts counts;
};

namespace {

// Rows counted between two looks at whether the count was abandoned.
constexpr int kBandRows = 64;

// Counts `image` band by band into `counts` (cleared for no image), with the samples `before`
// in place of those the crosshair covers (`bounds`); false when abandoned.
bool CountBands(const cv::Mat& image, const cv::Rect& bounds, const cv::Mat& before,
                LevelCounts& counts, const std::atomic<bool>& abandoned) {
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
  // The counts took the crosshair's samples; give the pass's own back.
  if (!bounds.empty() && before.size() == bounds.size() && before.type() == image.type() &&
      (bounds & cv::Rect(0, 0, image.cols, image.rows)) == bounds) {
    ReplaceCounts(counts, image(bounds), before);
  }
  return true;
}

bool SameSamples(const cv::Mat& a, const cv::Mat& b) {
  return !a.empty() && !b.empty() && a.datastart == b.datastart;
}

// Whether `m` is the only holder of its samples: no image, recording or spare list of another
// holder has them, so no one else can write them or hand them to the stream.
bool OnlyHolder(const cv::Mat& m) {
  return m.u != nullptr && __atomic_load_n(&m.u->refcount, __ATOMIC_ACQUIRE) == 1;
}

}  // namespace

void LevelCounter::Count(const std::shared_ptr<Job>& job) {
  // Behind every other thread of the program: a batch thread at the lowest priority.
  RunAsBatchThread(19);
  PassCounts counts;
  const UnderCrosshair& under = job->under;
  if (CountBands(job->source, under.bounds, under.source, counts.source, job->abandoned) &&
      CountBands(job->color, under.bounds, under.color, counts.color, job->abandoned)) {
    job->counts = counts;
  }
  job->done.store(true, std::memory_order_release);
}

LevelCounter::~LevelCounter() {
  Abandon();
}

bool LevelCounter::Read(const cv::Mat& samples) const {
  for (const std::shared_ptr<Job>& job : reading_) {
    if (job->done.load(std::memory_order_acquire)) continue;
    if (SameSamples(job->source, samples) || SameSamples(job->color, samples)) return true;
  }
  return false;
}

bool LevelCounter::Start(const WorkingImages& images) {
  if (counting_ || !images.colorImage || !images.sourceImage) return false;
  auto job = std::make_shared<Job>();
  try {
    job->source = images.sourceImage->mat;  // shares the samples
    job->color = images.colorImage->mat;
    const UnderCrosshair& under = images.underCrosshair;
    job->under.bounds = under.bounds;
    job->under.source = under.source.clone();
    job->under.color = under.color.clone();
    reading_.push_back(job);
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  job_ = job;
  counting_ = true;
  try {
    std::thread([job] { Count(job); }).detach();
  } catch (const std::system_error&) {
    job->counts = CountPassLevels(images);
    job->done.store(true, std::memory_order_release);
  }
  return true;
}

bool LevelCounter::Reclaim(WorkingImages& images) {
  cv::Mat* own[2] = {images.sourceImage ? &images.sourceImage->mat : nullptr,
                     images.colorImage ? &images.colorImage->mat : nullptr};
  // Counts that have ended give up their samples: those the stream has left, and no one else
  // holds, become the spare set.
  for (auto it = reading_.begin(); it != reading_.end();) {
    Job& job = **it;
    if (!job.done.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    const bool left = !(own[0] && SameSamples(job.source, *own[0])) &&
                      !(own[1] && SameSamples(job.color, *own[1]));
    if (left && OnlyHolder(job.source) && OnlyHolder(job.color)) spare_ = {job.source, job.color};
    job.source.release();
    job.color.release();
    it = reading_.erase(it);
  }
  bool moved = false;
  for (size_t i = 0; i < 2; ++i) {
    if (own[i] == nullptr || !Read(*own[i])) continue;
    cv::Mat& spare = spare_[i];
    if (spare.size() != own[i]->size() || spare.type() != own[i]->type() || Read(spare)) {
      spare = cv::Mat();
    }
    try {
      // What a pass leaves unwritten then holds what it held, as in place.
      if (spare.empty()) own[i]->copyTo(spare);
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    if (spare.empty()) {
      // No memory for other samples: the count that reads them is dropped and its thread is
      // left to end; the images keep their samples only once no count reads them.
      for (const std::shared_ptr<Job>& job : reading_) job->abandoned = true;
      while (Read(*own[i])) std::this_thread::yield();
      continue;
    }
    // The count keeps the samples it reads until it ends.
    *own[i] = spare;
    spare = cv::Mat();
    moved = true;
  }
  return moved;
}

std::optional<PassCounts> LevelCounter::TakeIfDone() {
  if (!counting_ || !job_->done.load(std::memory_order_acquire)) return std::nullopt;
  counting_ = false;
  return job_->counts;
}

void LevelCounter::Abandon() {
  if (!counting_) return;
  job_->abandoned = true;
  counting_ = false;
}

}  // namespace morvik
