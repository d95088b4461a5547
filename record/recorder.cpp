#include "record/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "record/capture_numbers.h"
#include "record/digest.h"
#include "record/write_once.h"
#include "pass/thread_priority.h"

namespace morvik {

namespace {
constexpr int kVideos = 3;
constexpr const char* kVideoNames[kVideos] = {"SOURCE", "COLOR", "EDGE"};

// Writes a file of the recorder's own (its provisional record) anew: the bytes go to a side
// name first, which then takes the file's place in one step.
bool ReplaceOwnFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::filesystem::path part = path;
  part += ".part";
  std::error_code ec;
  std::filesystem::remove(part, ec);
  std::FILE* file = std::fopen(part.c_str(), "wbx");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok) std::filesystem::rename(part, path, ec);
  if (!ok || ec) std::filesystem::remove(part, ec);
  return ok && !ec;
}
}  // namespace

struct Recorder::Impl {
  RecordingSetup setup;
  int64_t number = 0;
  std::vector<std::string> names;  // the three videos, then the record
  std::unique_ptr<FrameWriter> writers[kVideos];
  std::thread threads[kVideos];

  // The stream and the writers share no lock: a writer that holds one while the machine is busy
  // may not run again for tens of milliseconds, and a pass would wait for it. They meet in the
  // counters below instead; every slot is written by the stream only while no writer reads it.
  //
  // The ring of slots: pass p sits in slot p % slots; writer v has written the passes before
  // done[v]. A slot is free when every writer is past it (or every writer has ended). A slot
  // filled by Lend holds a stream's own samples (shared); one filled by Offer, copies it reuses.
  struct Slot {
    std::array<cv::Mat, kVideos> images;
    bool shared = false;
  };
  std::vector<Slot> slots;
  // Sets of samples no one reads or writes, for a stream to move to while the writers read the
  // samples it lent: made at the start, then the lent sets the writers are done with.
  std::vector<std::array<cv::Mat, kVideos>> spares;

  std::atomic<int64_t> offered{0};  // passes put into slots (written by the stream)
  std::atomic<int64_t> done[kVideos] = {0, 0, 0};
  std::atomic<int> running{0};      // writers not yet ended
  std::atomic<int> wake{0};         // moves on when a pass is offered or the writers must stop
  std::atomic<int> progress{0};     // moves on when a writer has written a pass or ended
  std::atomic<int64_t> dropped{0};
  std::atomic<bool> stopping{false};
  // The first failing writer claims the failure, writes why, then sets writeFailed; the text is
  // read only once writeFailed is seen.
  std::atomic<bool> failureClaimed{false};
  std::atomic<bool> writeFailed{false};
  std::string failure;
  double firstSeconds = 0, lastSeconds = 0;  // the stream's

  std::atomic<bool> stopped{false};
  RecordingSummary summary;
  // The record, hashed and written by the finisher once the files are closed.
  std::thread finisher;
  mutable std::mutex recordMutex;
  std::condition_variable recordChanged;
  std::atomic<bool> recordDone{false};
  std::string recordError;

  // Whether the record without the digests, marked incomplete, holds the record's name.
  bool provisional = false;

  // Writes the record as it stands before the videos are hashed, marked incomplete, so that a
  // program ended before the digests are made still leaves its record.
  void WriteProvisionalRecord(CaptureRecord record) {
    record.recording->complete = false;
    record.recording->stopReason += "; the videos' digests were not made";
    const std::string text = CaptureRecordText(record);
    provisional = WriteFileOnce(setup.folder / names[kVideos],
                                std::vector<unsigned char>(text.begin(), text.end()));
  }

  // Hashes the closed videos into the record and writes it, in place of the provisional one.
  void FinishRecord(CaptureRecord record) {
    for (int v = 0; v < kVideos; ++v) {
      if (!writers[v]) continue;
      const std::filesystem::path path = setup.folder / names[size_t(v)];
      record.files.push_back({names[size_t(v)], setup.hashFile(path)});
    }
    const std::string text = CaptureRecordText(record);
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    const std::filesystem::path path = setup.folder / names[kVideos];
    const bool written = provisional ? ReplaceOwnFile(path, bytes) : WriteFileOnce(path, bytes);
    std::lock_guard<std::mutex> lock(recordMutex);
    if (!written) recordError = "cannot write " + names[kVideos];
    recordDone = true;
    recordChanged.notify_all();
  }

  // Lowers the calling writer below the stream's threads, when the setup asks for it.
  void WriteBesideStream() const {
    if (setup.yieldToStream) RunAsIdleThread();
  }
  // Lowers the calling finisher below the stream's threads, when the setup asks for it: the
  // program's exit may wait for the record, so the digests still get a share of a busy machine.
  void FinishBesideStream() const {
    if (setup.yieldToStream) RunAsBatchThread(10);
  }

  int64_t SlowestDone() const {
    int64_t slowest = done[0].load();
    for (int v = 1; v < kVideos; ++v) slowest = std::min(slowest, done[v].load());
    return slowest;
  }

  // Whether every slot is taken by a pass not yet written.
  bool Full() const { return offered.load() - SlowestDone() >= int64_t(slots.size()); }

  // Puts the pass just placed in the next slot into the ring and wakes a writer (the stream).
  // One: threads woken together are queued on the stream's core too, and once the pass has used
  // up the stream's time slice the scheduler gives the core to one of them, whatever its
  // priority, until the next tick (up to 4 ms); a single idle-priority thread woken never takes
  // it. The writer woken wakes the others (Write). No system call when every writer is busy.
  void Keep(double seconds) {
    const int64_t pass = offered.load();
    if (pass == 0) firstSeconds = seconds;
    lastSeconds = seconds;
    offered.store(pass + 1);
    wake.fetch_add(1);
    wake.notify_one();
  }

  // Waits until `ready` holds, woken by the writers' progress.
  template <typename Ready>
  void WaitForWriters(Ready ready) {
    for (;;) {
      const int seen = progress.load();
      if (ready()) return;
      progress.wait(seen);
    }
  }

  // Whether a writer may still read slot i: one has still to write its pass and has not ended.
  bool Pending(size_t i) const {
    if (running.load() == 0) return false;
    const int64_t count = int64_t(slots.size());
    const int64_t first = SlowestDone();
    const int64_t behind = ((int64_t(i) - first) % count + count) % count;
    return behind < offered.load() - first;
  }

  // Whether a writer may still read these samples.
  bool WriterMayRead(const cv::Mat* const images[kVideos]) const {
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].shared && Pending(i) && Shares(slots[i], images)) return true;
    }
    return false;
  }

  // Whether the slot holds any of these samples.
  static bool Shares(const Slot& slot, const cv::Mat* const images[kVideos]) {
    for (const cv::Mat& held : slot.images) {
      for (int v = 0; v < kVideos; ++v) {
        if (!held.empty() && held.datastart == images[v]->datastart) return true;
      }
    }
    return false;
  }

  // Whether every image matches its spare in size and type.
  static bool Fits(const std::array<cv::Mat, kVideos>& spare, const cv::Mat* const images[kVideos]) {
    for (int v = 0; v < kVideos; ++v) {
      if (spare[size_t(v)].size() != images[v]->size() ||
          spare[size_t(v)].type() != images[v]->type()) {
        return false;
      }
    }
    return true;
  }

  // The oldest spare set that matches the images in size and type, taken from the spares; empty
  // when none does.
  std::array<cv::Mat, kVideos> TakeSpare(const cv::Mat* const images[kVideos]) {
    for (auto it = spares.begin(); it != spares.end(); ++it) {
      if (Fits(*it, images)) {
        std::array<cv::Mat, kVideos> spare = std::move(*it);
        spares.erase(it);
        return spare;
      }
    }
    return {};
  }

  // Empties a slot no writer reads any more: lent samples the stream has moved away from become
  // a spare set; the stream's own (`current`) stay the stream's alone.
  void Recycle(Slot& slot, const cv::Mat* const current[kVideos]) {
    if (slot.shared && !Shares(slot, current) && !slot.images[0].empty()) {
      spares.push_back(slot.images);
    }
    slot.images = {};
    slot.shared = false;
  }

  void Write(int v) {
    // Beside a live stream the encoders take only the time its threads leave: on cores the
    // stream keeps busy they get little, and the passes they cannot take are dropped and counted.
    WriteBesideStream();
    const int64_t count = int64_t(slots.size());
    while (!writeFailed.load()) {
      const int seen = wake.load();
      const int64_t pass = done[v].load();
      if (pass >= offered.load()) {
        if (stopping.load()) break;  // stopping with nothing left
        wake.wait(seen);
        // The stream wakes one writer; it wakes the others, from a thread that may wait.
        wake.notify_all();
        continue;
      }
      // The slot stays put while this writer is before it: the stream only fills free slots, and
      // a stream that lent it its samples moves to other samples before it writes again.
      const cv::Mat image = slots[size_t(pass % count)].images[size_t(v)];
      std::string error;
      if (!writers[v]->Write(image, error)) {
        if (!failureClaimed.exchange(true)) {
          failure = names[size_t(v)] + ": " + error;
          writeFailed.store(true);
          // The other writers stop too.
          wake.fetch_add(1);
          wake.notify_all();
        }
        break;
      }
      done[v].store(pass + 1);
      progress.fetch_add(1);
      progress.notify_all();
    }
    running.fetch_sub(1);
    progress.fetch_add(1);
    progress.notify_all();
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
  // A start that fails leaves none of the set behind: the files created so far are empty videos.
  const auto removeOpened = [&impl, &s] {
    for (int u = 0; u < kVideos && impl->writers[u]; ++u) {
      std::string ignored;
      impl->writers[u]->Close(ignored);
      std::error_code ec;
      std::filesystem::remove(s.folder / impl->names[size_t(u)], ec);
    }
  };
  for (int v = 0; v < kVideos; ++v) {
    impl->writers[v] = s.openVideo(s.folder / impl->names[size_t(v)], s.size, openRate, error);
    if (!impl->writers[v]) {
      removeOpened();
      return nullptr;
    }
  }
  try {
    impl->slots.resize(s.queued);
    // Room for every set of samples a stream's images of one type can have (its own and one per
    // slot), so that a pass does not allocate to keep a spare.
    impl->spares.reserve(s.queued + 1);
    // Copies, so that samples no pass writes (an edge map's border) are the stream's own.
    if (!s.streamImages[0].empty()) {
      impl->spares.resize(s.queued);
      for (auto& spare : impl->spares) {
        for (int v = 0; v < kVideos; ++v) s.streamImages[size_t(v)].copyTo(spare[size_t(v)]);
      }
    }
    s.streamImages = {};
  } catch (const cv::Exception&) {
    error = "no memory for the recording";
    removeOpened();
    return nullptr;
  } catch (const std::bad_alloc&) {
    error = "no memory for the recording";
    removeOpened();
    return nullptr;
  }
  std::unique_ptr<Recorder> recorder(new Recorder(std::move(impl)));
  Impl& r = *recorder->impl_;
  try {
    for (int v = 0; v < kVideos; ++v) {
      r.running.fetch_add(1);
      try {
        r.threads[v] = std::thread([&r, v] { r.Write(v); });
      } catch (const std::system_error&) {
        r.running.fetch_sub(1);
        throw;
      }
    }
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

namespace {
// Whether the images can be recorded at `size`.
bool Recordable(const cv::Mat* const images[], cv::Size size) {
  for (int v = 0; v < kVideos; ++v) {
    const cv::Mat& image = *images[v];
    if (image.size() != size || image.depth() != CV_8U ||
        (image.channels() != 1 && image.channels() != 3)) {
      return false;
    }
  }
  return true;
}
}  // namespace

bool Recorder::Offer(const cv::Mat& source, const cv::Mat& color, const cv::Mat& edge,
                     double seconds, bool wait) {
  Impl& r = *impl_;
  const cv::Mat* images[kVideos] = {&source, &color, &edge};
  if (r.stopping || r.writeFailed) return false;
  if (!Recordable(images, r.setup.size)) {
    ++r.dropped;
    return false;
  }
  if (wait) {
    r.WaitForWriters([&] { return !r.Full() || r.writeFailed || r.running == 0; });
    if (r.writeFailed || r.running == 0) return false;
  } else if (r.Full()) {
    ++r.dropped;
    return false;
  }
  // No writer reads this slot now: all of them are past it, and none reaches it before `offered`
  // moves on. The copies reuse the slot's own buffers, so a pass allocates nothing; samples a
  // stream lent are its own, never written here.
  Impl::Slot& slot = r.slots[size_t(r.offered % int64_t(r.slots.size()))];
  if (slot.shared) {
    slot.images = {};
    slot.shared = false;
  }
  try {
    for (int v = 0; v < kVideos; ++v) images[v]->copyTo(slot.images[size_t(v)]);
  } catch (const cv::Exception&) {
    ++r.dropped;
    return false;
  } catch (const std::bad_alloc&) {
    ++r.dropped;
    return false;
  }
  r.Keep(seconds);
  return true;
}

bool Recorder::Lend(const cv::Mat& source, const cv::Mat& color, const cv::Mat& edge,
                    double seconds) {
  Impl& r = *impl_;
  const cv::Mat* images[kVideos] = {&source, &color, &edge};
  if (r.stopping || r.writeFailed) return false;
  if (!Recordable(images, r.setup.size) || r.Full()) {
    ++r.dropped;
    return false;
  }
  Impl::Slot& slot = r.slots[size_t(r.offered % int64_t(r.slots.size()))];
  r.Recycle(slot, images);
  for (int v = 0; v < kVideos; ++v) slot.images[size_t(v)] = *images[v];  // shares the samples
  slot.shared = true;
  r.Keep(seconds);
  return true;
}

bool Recorder::Reclaim(cv::Mat& source, cv::Mat& color, cv::Mat& edge) {
  Impl& r = *impl_;
  cv::Mat* images[kVideos] = {&source, &color, &edge};
  const cv::Mat* current[kVideos] = {&source, &color, &edge};
  // Lent samples are not written again while a spare set fits, even once the writers are done:
  // the writers read them on other cores, and a pass that writes what other cores have just read
  // waits on their caches (on two cores it was up to a quarter slower). The oldest spare was
  // last read passes ago.
  std::array<cv::Mat, kVideos> spare;
  const bool lent = std::any_of(r.slots.begin(), r.slots.end(), [&](const Impl::Slot& slot) {
    return slot.shared && Impl::Shares(slot, current);
  });
  if (lent) spare = r.TakeSpare(current);
  if (!spare[0].empty()) {
    for (int v = 0; v < kVideos; ++v) *images[v] = spare[size_t(v)];
  }
  // Slots the writers are done with give up their samples; those the stream has just left
  // become spares, after the older ones.
  for (size_t i = 0; i < r.slots.size(); ++i) {
    if (r.slots[i].shared && !r.Pending(i)) r.Recycle(r.slots[i], current);
  }
  if (!spare[0].empty()) return true;
  if (!r.WriterMayRead(current)) return false;
  // No spare fits while a writer may still read the samples: a copy, made beside the writers,
  // which only read the samples too.
  try {
    for (int v = 0; v < kVideos; ++v) images[v]->copyTo(spare[size_t(v)]);
  } catch (const cv::Exception&) {
    spare = {};
  } catch (const std::bad_alloc&) {
    spare = {};
  }
  if (spare[0].empty()) {
    // No memory for a copy either: the images are written only once the writers are done.
    r.WaitForWriters([&] { return !r.WriterMayRead(current); });
    return false;
  }
  // The lent samples stay with their slot until the writers are done with them.
  for (int v = 0; v < kVideos; ++v) *images[v] = spare[size_t(v)];
  return true;
}

namespace {
// The rate of the videos: the reported one, unless the passes came at a rate more than 10 % off
// it (or none is reported), which is then measured from the passes kept.
void ChooseRate(const RecordingSetup& setup, int64_t kept, double span, RecordingSummary& summary) {
  const double measured = kept > 1 && span > 0 ? double(kept - 1) / span : 0.0;
  const double reported = setup.rate > 0 ? setup.rate : 0.0;
  if (reported > 0 && (!setup.measureRate || measured <= 0 ||
                       std::abs(measured - reported) <= 0.1 * reported)) {
    summary.rate = reported;
    summary.rateOrigin = "reported";
  } else {
    summary.rate = measured > 0 ? measured : 30.0;  // one frame and no rate: any will do
    summary.rateOrigin = "measured";
  }
}
}  // namespace

RecordingSummary Recorder::Stop(const std::string& reason, bool cutShort) {
  Impl& r = *impl_;
  if (r.stopped) return r.summary;
  r.stopping = true;
  r.wake.fetch_add(1);
  r.wake.notify_all();
  // The writers write what the slots hold first.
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
  ChooseRate(r.setup, r.offered, r.lastSeconds - r.firstSeconds, summary);
  summary.complete = !r.writeFailed && !cutShort;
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
    // A full disk can leave a video's last frames to make room for its index.
    summary.framesWritten = std::min(summary.framesWritten, r.writers[v]->frames());
  }
  record.recording = summary;
  r.WriteProvisionalRecord(record);
  // The digests read every byte of the videos: that is the finisher's work, not the caller's.
  try {
    r.finisher = std::thread([&r, record] {
      r.FinishBesideStream();
      r.FinishRecord(record);
    });
  } catch (const std::system_error&) {
    r.FinishRecord(record);
  }
  return summary;
}

bool Recorder::recordFinished() const {
  return impl_->recordDone;
}

bool Recorder::failed() const {
  return impl_->writeFailed;
}
std::string Recorder::failure() const {
  // Written once, before the failure is told.
  return impl_->writeFailed ? impl_->failure : std::string();
}
int64_t Recorder::framesWritten() const {
  return impl_->SlowestDone();
}
int64_t Recorder::framesDropped() const {
  return impl_->dropped;
}
int64_t Recorder::number() const {
  return impl_->number;
}
std::vector<std::string> Recorder::fileNames() const {
  return impl_->names;
}
std::string Recorder::recordError() const {
  if (!impl_->stopped) return {};
  std::unique_lock<std::mutex> lock(impl_->recordMutex);
  impl_->recordChanged.wait(lock, [&] { return impl_->recordDone.load(); });
  return impl_->recordError;
}

std::string RecordingNote(int64_t written, int64_t dropped) {
  std::string note = "REC " + std::to_string(written);
  if (dropped > 0) note += ", dropped " + std::to_string(dropped);
  return note;
}

}  // namespace morvik
