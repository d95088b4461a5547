#include "source/source_keeper.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "pixel/detached.h"
#include "source/opening.h"
#include "source/release_wait.h"

namespace morvik {

namespace {

// How long the keeper's end waits for sources still being released.
constexpr std::chrono::milliseconds kCloseWait{600};
// How long opening a source waits for an earlier source's release of the same device.
constexpr std::chrono::milliseconds kReleaseWait{3000};

}  // namespace

// An open in progress: its text, the open on its thread, and whether it waits for a release.
struct SourceKeeper::Attempt {
  std::string text;
  std::shared_ptr<std::atomic<bool>> waiting = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<SourceOpening> opening;
};

// Releases sources away from the caller's thread: a camera or pipeline can only stop between two
// frame reads, and a read may take as long as one frame interval (a second at 1 frame/s). What
// is still closing when the keeper goes is waited for a moment, then left to finish alone.
class SourceKeeper::Closer {
 public:
  explicit Closer(std::shared_ptr<PendingReleases> releases) : releases_(std::move(releases)) {}

  ~Closer() {
    const auto giveUp = std::chrono::steady_clock::now() + kCloseWait;
    for (Closing& c : closing_) {
      std::unique_lock lock(c.state->mutex);
      if (c.state->finished.wait_until(lock, giveUp, [&] { return c.state->done; })) {
        lock.unlock();
        c.thread.join();
      } else {
        c.state->leftBehind = true;
        NoteThreadLeftBehind();
        c.thread.detach();
      }
    }
  }

  // Takes the source and releases it on a thread of its own (here, if no thread can be had);
  // its device counts as being released, under `sourceText`, until it is.
  void Close(std::unique_ptr<FrameSource> source, const std::string& sourceText) {
    if (!source) return;
    JoinFinished();
    auto state = std::make_shared<State>();
    auto owned = std::make_shared<std::unique_ptr<FrameSource>>(std::move(source));
    const uint64_t ticket = releases_->Begin(sourceText);
    try {
      closing_.push_back({std::thread([owned, state, releases = releases_, ticket] {
                            owned->reset();
                            releases->End(ticket);
                            std::lock_guard lock(state->mutex);
                            state->done = true;
                            state->finished.notify_all();
                            if (state->leftBehind) NoteThreadLeftBehindDone();
                          }),
                          state});
    } catch (const std::system_error&) {
      owned->reset();
      releases_->End(ticket);
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool leftBehind = false;
  };
  struct Closing {
    std::thread thread;
    std::shared_ptr<State> state;
  };

  void JoinFinished() {
    for (auto it = closing_.begin(); it != closing_.end();) {
      bool done = false;
      {
        std::lock_guard lock(it->state->mutex);
        done = it->state->done;
      }
      if (done) {
        it->thread.join();
        it = closing_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::shared_ptr<PendingReleases> releases_;
  std::vector<Closing> closing_;
};

SourceKeeper::SourceKeeper()
    : releases_(std::make_shared<PendingReleases>()),
      closer_(std::make_unique<Closer>(releases_)),
      // The panel plays files in real time and shows a still picture as a live source.
      opener_([](const std::string& text, std::string& error) {
        return OpenSource(text, error, kDefaultOpenTimeout, SourcePacing::RealTime);
      }),
      releaseWait_(kReleaseWait) {}

SourceKeeper::~SourceKeeper() {
  // Abandoned opens release what they open on their own threads; the source in use goes with
  // the others being released.
  open_.reset();
  switch_.reset();
  reopen_.reset();
  closer_->Close(std::move(source_), sourceText_);
}

void SourceKeeper::SetOpener(SourceOpener opener) {
  opener_ = std::move(opener);
}
const SourceOpener& SourceKeeper::opener() const {
  return opener_;
}
void SourceKeeper::SetReleaseWait(std::chrono::milliseconds bound) {
  releaseWait_ = bound;
}
void SourceKeeper::SetLoop(bool on) {
  loop_ = on;
}
bool SourceKeeper::loop() const {
  return loop_;
}

std::unique_ptr<SourceKeeper::Attempt> SourceKeeper::Begin(const std::string& text) {
  auto attempt = std::make_unique<Attempt>();
  attempt->text = text;
  // The wait for a release is the open's, off the caller's thread, and ends when the open is
  // abandoned; after the bound the source is opened all the same.
  attempt->opening = std::make_unique<SourceOpening>(
      [opener = opener_, text, releases = releases_, bound = releaseWait_,
       waiting = attempt->waiting](std::string& error) -> std::unique_ptr<FrameSource> {
        PendingReleases::Wait waited = PendingReleases::Wait::Released;
        if (releases->Pending(text)) {
          waiting->store(true);
          waited = releases->WaitFor(text, bound, OpenAbandoned);
          waiting->store(false);
        }
        if (waited == PendingReleases::Wait::Cancelled) {
          error = "the open of " + text + " was cancelled";
          return nullptr;
        }
        std::unique_ptr<FrameSource> source = opener(text, error);
        if (!source && waited == PendingReleases::Wait::TimedOut) {
          error += "; the last stream's release of it had not finished after " +
                   SecondsText(bound);
        }
        return source;
      });
  return attempt;
}

SourceKeeper::Outcome SourceKeeper::Finish(std::unique_ptr<Attempt>& attempt,
                                           std::chrono::milliseconds wait,
                                           std::unique_ptr<FrameSource>& source) {
  if (!attempt) return Outcome::None;
  if (!attempt->opening->Wait(wait)) return Outcome::Pending;
  source = attempt->opening->Take(error_);
  attempt.reset();
  if (source) error_.clear();
  return source ? Outcome::Opened : Outcome::Failed;
}

void SourceKeeper::Drop(std::unique_ptr<Attempt>& attempt) {
  if (!attempt) return;
  // An open still running may hold its device (a pipeline that listens on a port) until it
  // notices: a new open of the same device waits for it as for a release.
  const uint64_t ticket = releases_->Begin(attempt->text);
  if (!attempt->opening->Abandon([releases = releases_, ticket] { releases->End(ticket); })) {
    releases_->End(ticket);
    std::string ignored;
    closer_->Close(attempt->opening->Take(ignored), attempt->text);
  }
  attempt.reset();
}

std::string SourceKeeper::NoteOf(const std::unique_ptr<Attempt>& attempt) {
  if (!attempt) return {};
  if (attempt->waiting->load()) return "waiting for the release of " + attempt->text;
  return "opening " + attempt->text;
}

void SourceKeeper::Open(const std::string& sourceText) {
  if (inUse() || open_) return;
  error_.clear();
  open_ = Begin(sourceText);
}

SourceKeeper::Outcome SourceKeeper::FinishOpen(std::chrono::milliseconds wait) {
  std::unique_ptr<FrameSource> source;
  const std::string text = open_ ? open_->text : std::string();
  const Outcome outcome = Finish(open_, wait, source);
  if (outcome == Outcome::Opened) {
    source_ = std::move(source);
    sourceText_ = text;
    requests_.clear();
    tookFrame_ = false;
  }
  return outcome;
}

void SourceKeeper::Switch(const std::string& sourceText) {
  if (!inUse()) return;
  Drop(switch_);
  error_.clear();
  switch_ = Begin(sourceText);
}

SourceKeeper::Outcome SourceKeeper::FinishSwitch(std::chrono::milliseconds wait) {
  std::unique_ptr<FrameSource> source;
  const std::string text = switch_ ? switch_->text : std::string();
  const Outcome outcome = Finish(switch_, wait, source);
  if (outcome == Outcome::Opened) {
    Release();
    source_ = std::move(source);
    sourceText_ = text;
  }
  return outcome;
}

bool SourceKeeper::opening() const {
  return open_ != nullptr;
}
bool SourceKeeper::switching() const {
  return switch_ != nullptr;
}
std::string SourceKeeper::OpenNote() const {
  return NoteOf(open_);
}
std::string SourceKeeper::SwitchNote() const {
  return NoteOf(switch_);
}
bool SourceKeeper::AbandonOpen() {
  const bool any = open_ != nullptr;
  Drop(open_);
  return any;
}
bool SourceKeeper::AbandonSwitch() {
  const bool any = switch_ != nullptr;
  Drop(switch_);
  return any;
}
const std::string& SourceKeeper::error() const {
  return error_;
}

bool SourceKeeper::inUse() const {
  return source_ != nullptr || reopen_ != nullptr || ended_;
}
const FrameSource* SourceKeeper::source() const {
  return source_.get();
}
const std::string& SourceKeeper::sourceText() const {
  return sourceText_;
}

void SourceKeeper::Release() {
  Drop(reopen_);
  closer_->Close(std::move(source_), sourceText_);
  requests_.clear();
  tookFrame_ = false;
  ended_ = false;
}

bool SourceKeeper::Set(SourceProperty property, double value) {
  requests_.emplace_back(property, value);
  return source_ && source_->Set(property, value);
}

double SourceKeeper::Get(SourceProperty property) {
  return source_ ? source_->Get(property) : 0;
}

bool SourceKeeper::Reopens() const {
  if (!loop_ || !tookFrame_ || !source_->endReason().empty()) return false;
  // A camera's end is an unplugged device.
  const ParsedSource parsed = ParseSourceText(sourceText_);
  return parsed.description && parsed.description->kind != SourceKind::Camera;
}

FrameStatus SourceKeeper::Take(std::chrono::milliseconds wait) {
  if (reopen_) {
    std::unique_ptr<FrameSource> again;
    std::string error;
    if (!reopen_->opening->Wait(wait)) return FrameStatus::NotReady;
    again = reopen_->opening->Take(error);
    reopen_.reset();
    // A source that does not open again (the file has gone) ends the stream as without a loop.
    if (!again) {
      ended_ = true;
      return FrameStatus::Ended;
    }
    source_ = std::move(again);
    tookFrame_ = false;
    for (const auto& [property, value] : requests_) source_->Set(property, value);
  }
  if (!source_) return FrameStatus::Ended;
  const FrameStatus status = source_->Take(wait);
  if (status == FrameStatus::Ready) tookFrame_ = true;
  if (status != FrameStatus::Ended || !Reopens()) return status;
  // The source goes as any other, and opens again as any other: off this thread, after its
  // release.
  closer_->Close(std::move(source_), sourceText_);
  reopen_ = Begin(sourceText_);
  return Take(wait);
}

const Image* SourceKeeper::frame() const {
  return source_ ? source_->frame() : nullptr;
}

std::string SourceKeeper::endReason() const {
  return source_ ? source_->endReason() : std::string();
}

}  // namespace morvik
