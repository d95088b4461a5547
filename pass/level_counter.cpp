#include "pass/level_counter.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "pass/thread_priority.h"
#include "pixel/detached.h"

namespace morvik {

struct LevelCounter::Job {
  // Where the count's thread stands. Done is stored (release) once it reads neither the samples
  // nor `counts` any more: the stream may then write the samples and read the counts. LeftBehind
  // is stored by the counter's end while the thread still runs: the thread then counts itself out.
  enum Stage : int { Counting, Done, LeftBehind };
  std::atomic<int> stage{Counting};
  std::atomic<bool> abandoned{false};
  cv::Mat source, color;  // the stream's own samples, read in place
  UnderCrosshair under;   // a copy of what the crosshair covers, as the pass computed it
  PassCounts counts;
  // Samples the thread allocates before it counts, for the stream to move to; stored (release)
  // once made. Never held by anyone but the job until the counter hands them out.
  std::atomic<bool> copiesMade{false};
  std::array<cv::Mat, 2> copies;

  bool done() const { return stage.load(std::memory_order_acquire) != Counting; }
  // Called by the thread as it ends.
  void Finish() {
    int counting = Counting;
    if (!stage.compare_exchange_strong(counting, Done, std::memory_order_acq_rel)) {
      NoteThreadLeftBehindDone();
    }
  }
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

}  // namespace

void LevelCounter::Count(const std::shared_ptr<Job>& job) {
  // Behind every other thread of the program: a batch thread at the lowest priority.
  RunAsBatchThread(19);
  // The samples the stream may move to while the count reads its own; none without memory.
  try {
    job->copies[0].create(job->source.size(), job->source.type());
    job->copies[1].create(job->color.size(), job->color.type());
  } catch (const cv::Exception&) {
    job->copies = {};
  } catch (const std::bad_alloc&) {
    job->copies = {};
  }
  job->copiesMade.store(true, std::memory_order_release);
  PassCounts counts;
  const UnderCrosshair& under = job->under;
  if (CountBands(job->source, under.bounds, under.source, counts.source, job->abandoned) &&
      CountBands(job->color, under.bounds, under.color, counts.color, job->abandoned)) {
    job->counts = counts;
  }
  job->Finish();
}

LevelCounter::~LevelCounter() {
  Abandon();
  // Counts still running are left to end on their own, and counted as left behind until then.
  for (const std::shared_ptr<Job>& job : reading_) {
    NoteThreadLeftBehind();
    int counting = Job::Counting;
    if (!job->stage.compare_exchange_strong(counting, Job::LeftBehind,
                                            std::memory_order_acq_rel)) {
      NoteThreadLeftBehindDone();  // it had just finished
    }
  }
}

bool LevelCounter::MayStillRead(const cv::Mat& samples) const {
  for (const std::shared_ptr<Job>& job : reading_) {
    if (job->done()) continue;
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
    job->copiesMade.store(true, std::memory_order_release);
    job->stage.store(Job::Done, std::memory_order_release);
  }
  return true;
}

cv::Mat LevelCounter::OtherSamples(size_t i, const cv::Mat& like) {
  const auto fits = [&](const cv::Mat& m) {
    return !m.empty() && m.size() == like.size() && m.type() == like.type();
  };
  cv::Mat other;
  if (fits(spare_[i])) {
    std::swap(other, spare_[i]);
    return other;
  }
  for (const std::shared_ptr<Job>& job : reading_) {
    if (job->copiesMade.load(std::memory_order_acquire) && fits(job->copies[i])) {
      std::swap(other, job->copies[i]);
      return other;
    }
  }
  try {
    other.create(like.size(), like.type());
  } catch (const cv::Exception&) {
    other.release();
  } catch (const std::bad_alloc&) {
    other.release();
  }
  return other;
}

bool LevelCounter::Reclaim(WorkingImages& images) {
  cv::Mat* own[2] = {images.sourceImage ? &images.sourceImage->mat : nullptr,
                     images.colorImage ? &images.colorImage->mat : nullptr};
  // Counts that have ended let go of the stream's samples; samples they made and nobody took are
  // kept as the spare set.
  for (auto it = reading_.begin(); it != reading_.end();) {
    Job& job = **it;
    if (!job.done()) {
      ++it;
      continue;
    }
    for (size_t i = 0; i < 2; ++i) {
      if (!job.copies[i].empty()) spare_[i] = job.copies[i];
    }
    it = reading_.erase(it);
  }
  bool moved = false;
  for (size_t i = 0; i < 2; ++i) {
    if (own[i] == nullptr || !MayStillRead(*own[i])) continue;
    cv::Mat other = OtherSamples(i, *own[i]);
    if (other.empty()) {
      // No memory for other samples: the counts that read them are dropped, and end at their
      // next band of rows; until then the images keep their samples and are not written.
      for (const std::shared_ptr<Job>& job : reading_) job->abandoned = true;
      counting_ = false;
      continue;
    }
    // The count keeps the samples it reads until it ends.
    *own[i] = other;
    moved = true;
  }
  return moved;
}

bool LevelCounter::Holds(const WorkingImages& images) const {
  return (images.sourceImage && MayStillRead(images.sourceImage->mat)) ||
         (images.colorImage && MayStillRead(images.colorImage->mat));
}

std::optional<PassCounts> LevelCounter::TakeIfDone() {
  if (!counting_ || !job_->done()) return std::nullopt;
  counting_ = false;
  return job_->counts;
}

void LevelCounter::Abandon() {
  if (!counting_) return;
  job_->abandoned = true;
  counting_ = false;
}

}  // namespace morvik
