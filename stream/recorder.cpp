#include "stream/recorder.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "stream/capture.h"
#include "stream/capture_numbers.h"
#include "stream/sha256.h"

namespace morvik {

namespace {
constexpr int kVideos = 3;
constexpr const char* kVideoNames[kVideos] = {"SOURCE", "COLOR", "EDGE"};

// Makes the calling thread a batch thread: one that, when woken, does not preempt the thread
// running on its core; its share of the processor stays that of its nice value.
void RunAsBatch() {
  sched_param none{};
  (void)sched_setscheduler(0, SCHED_BATCH, &none);
}
}  // namespace

struct Recorder::Impl {
  RecordingSetup setup;
  int64_t number = 0;
  std::vector<std::string> names;  // the three videos, then the record
  std::unique_ptr<FrameWriter> writers[kVideos];
  std::thread threads[kVideos];
  std::thread copier;
  // The images lent by the stream, until the copier has put them into their slot.
  bool lent = false;
  cv::Mat lentImages[kVideos];
  double lentSeconds = 0;

  // The ring of slots: pass p sits in slot p % slots; writer v has written the passes before
  // done[v]. A slot is free when every writer is past it.
  std::vector<std::array<cv::Mat, kVideos>> slots;
  mutable std::mutex mutex;
  std::condition_variable changed;      // the slots, the writers and the record
  std::condition_variable lentChanged;  // a lend given or copied: only the copier and Reclaim wait

  int64_t offered = 0;  // passes put into slots
  int64_t done[kVideos] = {0, 0, 0};
  int64_t dropped = 0;
  bool stopping = false;
  bool writeFailed = false;
  std::string failure;
  double firstSeconds = 0, lastSeconds = 0;

  bool stopped = false;
  RecordingSummary summary;
  // The record, hashed and written by the finisher once the files are closed.
  std::thread finisher;
  bool recordDone = false;
  std::string recordError;

  // Hashes the closed videos into the record and writes it.
  void FinishRecord(CaptureRecord record) {
    for (int v = 0; v < kVideos; ++v) {
      if (!writers[v]) continue;
      const std::filesystem::path path = setup.folder / names[size_t(v)];
      record.files.push_back({names[size_t(v)], setup.hashFile(path)});
    }
    const std::string text = CaptureRecordToJson(record).Dump();
    const bool written = WriteFileOnce(setup.folder / names[kVideos],
                                       std::vector<unsigned char>(text.begin(), text.end()));
    std::lock_guard<std::mutex> lock(mutex);
    if (!written) recordError = "cannot write " + names[kVideos];
    recordDone = true;
    changed.notify_all();
  }

  // Lowers the calling recorder thread below the stream's threads, when the setup asks for it.
  void YieldToStream() const {
    if (!setup.yieldToStream) return;
    RunAsBatch();
    (void)setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
  }

  int64_t SlowestDone() const { return *std::min_element(done, done + kVideos); }

  // Puts a pass into the next slot (the caller holds the lock and has checked that it is free).
  void Keep(double seconds) {
    if (offered == 0) firstSeconds = seconds;
    lastSeconds = seconds;
    ++offered;
    changed.notify_all();
  }

  void Copy() {
    // The stream wakes the copier when it lends its images; as a batch thread the copier waits
    // for the next tick instead of taking the stream's core at once (which cost a pass up to
    // 1.5 ms on a busy machine), and still gets a full share of the time until the next pass.
    RunAsBatch();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      lentChanged.wait(lock, [&] { return lent || stopping; });
      if (!lent) return;  // stopping, with nothing lent
      std::array<cv::Mat, kVideos>& slot = slots[size_t(offered % int64_t(slots.size()))];
      lock.unlock();
      bool ok = true;
      try {
        for (int v = 0; v < kVideos; ++v) lentImages[v].copyTo(slot[size_t(v)]);
      } catch (const cv::Exception&) {
        ok = false;
      } catch (const std::bad_alloc&) {
        ok = false;
      }
      lock.lock();
      for (cv::Mat& image : lentImages) image.release();
      lent = false;
      lentChanged.notify_all();
      if (ok) {
        Keep(lentSeconds);
      } else {
        ++dropped;
        changed.notify_all();
      }
    }
  }

  void Write(int v) {
    // Beside a live stream the encoders give way to its threads, yet still get a share of a
    // busy machine (idle priority would starve them there); woken by the copier, they do not
    // take a core from the stream before the next tick.
    YieldToStream();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock,
                   [&] { return done[v] < offered || (stopping && !lent) || writeFailed; });
      if (writeFailed || done[v] >= offered) return;  // failed, or stopping with nothing left
      const cv::Mat& image = slots[size_t(done[v] % int64_t(slots.size()))][v];
      lock.unlock();
      // The slot stays put while this writer is before it: the producer only reuses free slots.
      std::string error;
      const bool ok = writers[v]->Write(image, error);
      lock.lock();
      if (!ok) {
        if (!writeFailed) failure = names[size_t(v)] + ": " + error;
        writeFailed = true;
        changed.notify_all();
        return;
      }
      ++done[v];
      changed.notify_all();
    }
  }
};

Recorder::Recorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Recorder> Recorder::Start(RecordingSetup setup, std::string& error) {
  if (setup.size.width <= 0 || setup.size.height <= 0) {
    error = "no working size to record";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->setup = std::move(setup);
  RecordingSetup& s = impl->setup;
  s.queued = std::max<size_t>(s.queued, 1);
  impl->number = FreeSetNumber(s.folder, CaptureSetPatterns(), s.clockNumber);
  const std::string n = std::to_string(impl->number);
  for (const char* name : kVideoNames) impl->names.push_back(std::string(name) + n + ".avi");
  impl->names.push_back("MORVIK" + n + ".json");
  // A measured rate is not known yet; the files get it when they are closed.
  const double openRate = s.rate > 0 ? s.rate : 30.0;
  for (int v = 0; v < kVideos; ++v) {
    impl->writers[v] = s.openVideo(s.folder / impl->names[size_t(v)], s.size, openRate, error);
    if (!impl->writers[v]) {
      // None of the set is left behind: the files created so far were empty videos.
      for (int u = 0; u < v; ++u) {
        std::string ignored;
        impl->writers[u]->Close(ignored);
        std::error_code ec;
        std::filesystem::remove(s.folder / impl->names[size_t(u)], ec);
      }
      return nullptr;
    }
  }
  try {
    impl->slots.resize(s.queued);
  } catch (const std::bad_alloc&) {
    error = "no memory for the recording";
    return nullptr;
  }
  std::unique_ptr<Recorder> recorder(new Recorder(std::move(impl)));
  Impl& r = *recorder->impl_;
  try {
    for (int v = 0; v < kVideos; ++v) r.threads[v] = std::thread([&r, v] { r.Write(v); });
    r.copier = std::thread([&r] { r.Copy(); });
  } catch (const std::system_error&) {
    error = "no thread for the recording";
    recorder->Stop("no thread for the recording");
    return nullptr;
  }
  return recorder;
}

Recorder::~Recorder() {
  if (!impl_) return;
  Stop("program ended");
  if (impl_->finisher.joinable()) impl_->finisher.join();
}

bool Recorder::Offer(const cv::Mat& source, const cv::Mat& color, const cv::Mat& edge,
                     double seconds, bool wait) {
  Impl& r = *impl_;
  const cv::Mat* images[kVideos] = {&source, &color, &edge};
  std::unique_lock<std::mutex> lock(r.mutex);
  if (r.stopping || r.writeFailed) return false;
  for (const cv::Mat* image : images) {
    if (image->size() != r.setup.size || image->depth() != CV_8U ||
        (image->channels() != 1 && image->channels() != 3)) {
      ++r.dropped;
      return false;
    }
  }
  const int64_t slotCount = int64_t(r.slots.size());
  if (wait) {
    r.changed.wait(lock, [&] { return r.offered - r.SlowestDone() < slotCount || r.writeFailed; });
    if (r.writeFailed) return false;
  } else if (r.offered - r.SlowestDone() >= slotCount) {
    ++r.dropped;
    return false;
  }
  // No writer reads this slot now: all of them are past it, and none reaches it before `offered`
  // moves on. The copies reuse the slot's own buffers, so a pass allocates nothing.
  std::array<cv::Mat, kVideos>& slot = r.slots[size_t(r.offered % slotCount)];
  lock.unlock();
  try {
    for (int v = 0; v < kVideos; ++v) images[v]->copyTo(slot[size_t(v)]);
  } catch (const cv::Exception&) {
    lock.lock();
    ++r.dropped;
    return false;
  } catch (const std::bad_alloc&) {
    lock.lock();
    ++r.dropped;
    return false;
  }
  lock.lock();
  r.Keep(seconds);
  return true;
}

bool Recorder::Lend(const cv::Mat& source, const cv::Mat& color, const cv::Mat& edge,
                    double seconds) {
  Impl& r = *impl_;
  const cv::Mat* images[kVideos] = {&source, &color, &edge};
  std::unique_lock<std::mutex> lock(r.mutex);
  if (r.stopping || r.writeFailed) return false;
  // A lend not yet reclaimed holds the slot; one pass at a time.
  r.lentChanged.wait(lock, [&] { return !r.lent; });
  for (const cv::Mat* image : images) {
    if (image->size() != r.setup.size || image->depth() != CV_8U ||
        (image->channels() != 1 && image->channels() != 3)) {
      ++r.dropped;
      return false;
    }
  }
  if (r.offered - r.SlowestDone() >= int64_t(r.slots.size())) {
    ++r.dropped;
    return false;
  }
  for (int v = 0; v < kVideos; ++v) r.lentImages[v] = *images[v];  // shares the samples
  r.lentSeconds = seconds;
  r.lent = true;
  // Only the copier is woken, after the lock is given back, so it need not wait for the stream.
  lock.unlock();
  r.lentChanged.notify_all();
  return true;
}

void Recorder::Reclaim() {
  Impl& r = *impl_;
  std::unique_lock<std::mutex> lock(r.mutex);
  r.lentChanged.wait(lock, [&] { return !r.lent; });
}

RecordingSummary Recorder::Stop(const std::string& reason) {
  Impl& r = *impl_;
  if (r.stopped) return r.summary;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.stopping = true;
    r.changed.notify_all();
    r.lentChanged.notify_all();
  }
  // The copier finishes a lent pass first; the writers then write what the slots hold.
  if (r.copier.joinable()) r.copier.join();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.changed.notify_all();
  }
  for (std::thread& t : r.threads) {
    if (t.joinable()) t.join();
  }
  r.stopped = true;
  RecordingSummary& summary = r.summary;
  summary.framesWritten = r.writers[0] ? r.writers[0]->frames() : 0;
  for (const auto& writer : r.writers) {
    if (writer) summary.framesWritten = std::min(summary.framesWritten, writer->frames());
  }
  summary.framesDropped = r.dropped;
  if (r.setup.rate > 0) {
    summary.rate = r.setup.rate;
    summary.rateOrigin = "reported";
  } else {
    const double span = r.lastSeconds - r.firstSeconds;
    summary.rate = r.offered > 1 && span > 0 ? double(r.offered - 1) / span : 30.0;
    summary.rateOrigin = "measured";
  }
  summary.complete = !r.writeFailed;
  summary.stopReason = r.writeFailed ? "write failed: " + r.failure : reason;

  CaptureRecord record = r.setup.facts;
  record.kind = "recording";
  record.number = r.number;
  record.time = RecordTimeNow();
  for (int v = 0; v < kVideos; ++v) {
    if (!r.writers[v]) continue;
    r.writers[v]->SetRate(summary.rate);
    std::string error;
    if (!r.writers[v]->Close(error) && summary.complete) {
      summary.complete = false;
      summary.stopReason = "write failed: " + r.names[size_t(v)] + ": " + error;
    }
  }
  record.recording = summary;
  // The digests read every byte of the videos: that is the finisher's work, not the caller's.
  try {
    r.finisher = std::thread([&r, record] {
      r.YieldToStream();
      r.FinishRecord(record);
    });
  } catch (const std::system_error&) {
    r.FinishRecord(record);
  }
  return summary;
}

bool Recorder::recordFinished() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->recordDone;
}

bool Recorder::failed() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->writeFailed;
}
std::string Recorder::failure() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->failure;
}
int64_t Recorder::framesWritten() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->SlowestDone();
}
int64_t Recorder::framesDropped() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->dropped;
}
int64_t Recorder::number() const {
  return impl_->number;
}
std::vector<std::string> Recorder::fileNames() const {
  return impl_->names;
}
std::string Recorder::recordError() const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  if (!impl_->stopped) return {};
  impl_->changed.wait(lock, [&] { return impl_->recordDone; });
  return impl_->recordError;
}

std::string RecordingNote(int64_t written, int64_t dropped) {
  std::string note = "REC " + std::to_string(written);
  if (dropped > 0) note += ", dropped " + std::to_string(dropped);
  return note;
}

}  // namespace morvik
