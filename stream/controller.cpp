#include "stream/controller.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "pixel/marks.h"
#include "pixel/ops.h"
#include "record/capture.h"
#include "source/source_list.h"
#include "stream/controls.h"
#include "source/detached.h"
#include "source/opening.h"
#include "source/release_wait.h"
#include "source/source.h"

namespace morvik {

namespace {

constexpr std::chrono::milliseconds kBlocking = std::chrono::hours(24 * 365 * 10);
constexpr int kDisplayWait = 10;
// How long "Open Video" waits for its source before it returns and lets the open finish later.
constexpr std::chrono::milliseconds kOpenGrace{30};
// How long the controller's end waits for sources still being released.
constexpr std::chrono::milliseconds kCloseWait{600};
// How long opening a source waits for the last stream's release of the same source.
constexpr std::chrono::milliseconds kReleaseWait{3000};
constexpr const char* kDepthMessage = "This camera depth is not supported";
constexpr const char* kSavedMessage = "Saved in same directory that applicaion";
constexpr const char* kNotSavedMessage = "ERROR, Not saved";

// The controls a stream start disables, in order.
constexpr int kStartDisabled[] = {control::kCameraHeight,    control::kCameraWidth,
                                  control::kFramesPerSecond, control::kImageHeight,
                                  control::kImageWidth,      control::kColorFormatList};

// The controls "Close Video" enables, in order.
constexpr int kCloseEnabled[] = {
    control::kCameraHeight,      control::kCameraWidth, control::kFramesPerSecond,
    control::kImageHeight,       control::kImageWidth,  control::kColorFormatList,
    control::kDifferencePercent, control::kSobelX,      control::kSobelY};

double WallClockSeconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return double(ms / 1000) + double(ms % 1000) / 1000.0;
}

// The frame-rate text of one interval: 1 / interval with six decimals, "inf" for no interval.
std::string RateText(double interval) {
  if (interval == 0) return "inf";
  char text[64];
  std::snprintf(text, sizeof text, "%f", 1.0 / interval);
  return text;
}

// Releases sources away from the panel's thread: a camera or pipeline can only stop between two
// frame reads, and a read may take as long as one frame interval (a second at 1 frame/s). What
// is still closing when the controller goes is waited for a moment, then left to finish alone.
class SourceCloser {
 public:
  ~SourceCloser() {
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
  // `releases` knows it as pending, under `sourceText`, until it is released.
  void Close(std::unique_ptr<FrameSource> source, const std::shared_ptr<PendingReleases>& releases,
             const std::string& sourceText) {
    JoinFinished();
    auto state = std::make_shared<State>();
    auto owned = std::make_shared<std::unique_ptr<FrameSource>>(std::move(source));
    const uint64_t ticket = releases->Begin(sourceText);
    try {
      closing_.push_back({std::thread([owned, state, releases, ticket] {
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
      releases->End(ticket);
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

  std::vector<Closing> closing_;
};

}  // namespace

struct StreamController::Impl {
  Impl(StreamSettings& s, PanelPort& p, std::string text)
      : settings(s), port(p), sourceText(std::move(text)) {}

  enum class PassStep { Frame, Color, Edge };

  StreamSettings& settings;
  PanelPort& port;
  std::string sourceText;
  StreamState state;
  static constexpr int kViews = 3;
  cv::Mat scaledViews[kViews];
  int scaledResults[kViews] = {-1, -1, -1};
  // Sources whose release is going on, shared with the threads that release and open them.
  std::shared_ptr<PendingReleases> releases = std::make_shared<PendingReleases>();
  SourceCloser closer;  // sources being released; waited for when the controller goes
  std::unique_ptr<SourceOpening> opening;  // the open in progress, if any
  // A source opening beside the running stream to take its place, and its text.
  std::unique_ptr<SourceOpening> switching;
  std::string switchingText;
  std::shared_ptr<std::atomic<bool>> switchCancelled;
  std::string openingText;  // the source text of the open in progress, then of the open source
  // Set to cancel the open in progress while it waits for a release.
  std::shared_ptr<std::atomic<bool>> openCancelled;
  // Set by the open in progress while it waits for the last release of its source.
  std::shared_ptr<std::atomic<bool>> openWaiting;
  std::chrono::milliseconds releaseWait = kReleaseWait;
  std::chrono::milliseconds openGrace = kOpenGrace;
  std::string note;                        // the status note the stream shows now
  std::string refusalNote;                 // the detector's refusal, while it is the note

  bool loopActive = false;  // inside the command: starting or in the frame loop
  bool starting = false;    // waiting for the first frame
  bool firstFrameHeld = false;  // the first-frame check's frame is the first pass's frame
  bool passBegun = false;       // the rate reading of the pass in progress has been taken
  PassStep next = PassStep::Frame;
  double previous = 0;      // the clock reading of the last pass's start
  double firstReading = 0;  // the first pass's reading, taken at the start's frame request
  int lastValidCode = kRelativeRgbLevels;
  // The last sizes a stream could use; unusable settings fall back to them.
  cv::Size working{640, 480};
  cv::Size display{286, 214};
  std::string lastOpenError;
  // What the record of a capture says about the stream and the pass whose images it holds.
  std::string sourceName;
  std::string streamFormat;  // the color format the stream started with
  PassParameters lastPass;
  bool passRan = false;
  bool losslessCopies = false;
  bool paused = false;
  bool stepRequested = false;
  bool rateHeld = false;  // the next pass takes its reading without showing a rate
  std::function<void()> passObserver;
  std::function<void(WorkingImages&)> reclaim;
  LevelCounter levelCounter;
  std::optional<cv::Point> marker;

  // The panel plays files in real time and shows a still picture as a live source.
  SourceOpener opener = [](const std::string& text, std::string& error) {
    return OpenSource(text, error, kDefaultOpenTimeout, SourcePacing::RealTime);
  };
  StreamObserver observer;
  std::filesystem::path snapshotFolder;
  std::function<int64_t()> snapshotClock = [] { return int64_t(std::time(nullptr)); };
  std::function<double()> rateClock = WallClockSeconds;

  // Shows a status note after the status text (empty: none), unless it is already shown.
  void SetNote(const std::string& text) {
    if (text == note) return;
    note = text;
    port.SetStatusNote(note);
  }
  // Ends an open in progress; its source, if it ever opens, is released on the open's thread.
  void AbandonOpening() {
    if (openCancelled) openCancelled->store(true);
    opening.reset();
    SetNote("");
    EndLoop();
  }
  // Ends the open and the switch in progress for a command that closes the stream, and tells
  // the observer when there was one.
  void AbandonOpens() {
    const bool any = opening || switching;
    AbandonSwitch();
    if (opening) AbandonOpening();
    if (any && observer) observer(StreamEvent::Abandoned, state.images);
  }
  // Ends a switch in progress; its source, if it ever opens, is released on the open's thread.
  void AbandonSwitch() {
    if (!switching) return;
    switchCancelled->store(true);
    switching.reset();
    if (note == "opening " + switchingText) SetNote("");
  }
  // The open of `text` off the panel's thread, after the last stream's release of it.
  SourceOpening::Open OpenAfterRelease(const std::string& text,
                                       const std::shared_ptr<std::atomic<bool>>& cancelled,
                                       const std::shared_ptr<std::atomic<bool>>& waiting) const;
  // Goes on with the start once the open has finished.
  LoopStatus FinishOpen();
  // Starts the stream on an opened source.
  LoopStatus StartOn(std::unique_ptr<FrameSource> source);
  // Puts the switched-to source in place of the running one, or tells why it did not open.
  LoopStatus FinishSwitch();
  // The note of an open in progress: what it waits for.
  std::string OpeningNote() const {
    if (openWaiting && openWaiting->load()) return "waiting for the release of " + openingText;
    return "opening " + openingText;
  }
  // Tells why a source ended early, if it did.
  void NoteEnd();
  // One step of the start or the loop; `displayed` tells whether a view was shown.
  LoopStatus Step(std::chrono::milliseconds wait, bool& displayed);
  LoopStatus FinishStart(FrameStatus status);
  LoopStatus FrameStep(std::chrono::milliseconds wait, bool& displayed);
  // Shows the rate of the interval from the previous reading to `now`.
  void UpdateRate(double now);
  // The stream's facts for a record of its last pass.
  CaptureRecord StreamFacts() const;
  // Makes the three display copies of the pass at once; the displays then show them.
  void ScaleViews();
  bool Show(int index, const Image* image, const char* view);
  // Leaves the loop; returns Ended for the step that ends it.
  LoopStatus EndLoop() {
    if (loopActive && observer) observer(StreamEvent::LoopEnded, state.images);
    loopActive = false;
    starting = false;
    firstFrameHeld = false;
    passBegun = false;
    return LoopStatus::Ended;
  }
  // What a pass reads besides the images; disables the fields of the detector not in use.
  PassParameters CurrentParameters();
  void NotifyPass() {
    if (passObserver) passObserver();
  }
  // Lets a holder of the images' samples move the images to other samples before they are
  // written; returns what they held when any moved. With `keep` (a rerun, a probe: they write
  // in place), the images moved get a copy of what they held.
  std::optional<LastSamples> Reclaim(bool keep) {
    Image* images[kViews] = {state.images.sourceImage.get(), state.images.colorImage.get(),
                             state.images.edgeImage.get()};
    cv::Mat before[kViews];
    for (int i = 0; i < kViews; ++i) {
      if (images[i]) before[i] = images[i]->mat;
    }
    // Each holder moves the images off the samples it reads, to samples it does not read; as
    // those may be samples the other holder reads, each is asked again after the other moved
    // them, until one leaves them. Copies of their own, which no holder reads, end a long round.
    if (reclaim) reclaim(state.images);
    bool settled = false;
    for (int round = 0; round < 4 && !settled; ++round) {
      if (!levelCounter.Reclaim(state.images) || !reclaim) {
        settled = true;
        break;
      }
      const uchar* was[kViews];
      for (int i = 0; i < kViews; ++i) was[i] = images[i] ? images[i]->mat.datastart : nullptr;
      reclaim(state.images);
      settled = true;
      for (int i = 0; i < kViews; ++i) {
        if (images[i] && images[i]->mat.datastart != was[i]) settled = false;
      }
    }
    if (!settled) {
      for (int i = 0; i < kViews; ++i) {
        if (images[i] && images[i]->mat.data != before[i].data) images[i]->mat = before[i].clone();
      }
    }
    bool moved = false;
    for (int i = 0; i < kViews; ++i) {
      if (!images[i] || images[i]->mat.data == before[i].data) continue;
      moved = true;
      if (keep) before[i].copyTo(images[i]->mat);
    }
    if (!moved) return std::nullopt;
    return LastSamples{before[0], before[1], before[2]};
  }
};

CaptureRecord StreamController::Impl::StreamFacts() const {
  CaptureRecord r;
  r.sourceText = sourceText;
  r.sourceName = sourceName.empty() ? DefaultSourceName(sourceText) : sourceName;
  r.reportedWidth = settings.cameraWidth;
  r.reportedHeight = settings.cameraHeight;
  r.reportedRate = settings.framesPerSecond;
  r.reportedFormat = StatusTextFor(state.frameColorModel);
  r.frameColorModel = state.frameColorModel;
  r.colorFormat = streamFormat;
  SetPassFacts(r, lastPass, state.images);
  return r;
}

void StreamController::Impl::UpdateRate(double now) {
  settings.measuredFpsText = RateText(now - previous);
  port.SetControlText(control::kMeasuredFps, settings.measuredFpsText);
  previous = now;
}

void StreamController::Impl::ScaleViews() {
  const Image* images[kViews] = {state.images.sourceImage.get(), state.images.colorImage.get(),
                                 state.images.edgeImage.get()};
  ScaleForDisplayAll(images, kViews, display, scaledViews, scaledResults);
}

bool StreamController::Impl::Show(int index, const Image* image, const char* view) {
  // A command between two displays may have released the image: then nothing is shown.
  if (image == nullptr || scaledResults[index] != 0) return false;
  cv::Mat scaled = scaledViews[index];
  // Views draw one or three channels: four lose their alpha, two (a camera outside the
  // demonstrator's domain) show their first channel as gray; anything else is not shown.
  try {
    if (scaled.channels() == 4) cv::cvtColor(scaled, scaled, cv::COLOR_BGRA2BGR);
    if (scaled.channels() == 2) cv::extractChannel(scaled, scaled, 0);
  } catch (const cv::Exception&) {
    return false;
  }
  if (scaled.channels() != 1 && scaled.channels() != 3) return false;
  if (marker && image->width() > 0 && image->height() > 0) {
    // On the display copy only; the working images never carry the marker.
    const auto to = [](int v, int shown, int full) { return int(int64_t(v) * shown / full); };
    const cv::Point at(to(marker->x, scaled.cols, image->width()),
                       to(marker->y, scaled.rows, image->height()));
    const cv::Point end(to(marker->x + 1, scaled.cols, image->width()),
                        to(marker->y + 1, scaled.rows, image->height()));
    DrawProbeMarker(scaled, at, cv::Size(std::max(1, end.x - at.x), std::max(1, end.y - at.y)));
  }
  port.ShowView(view, scaled);
  return true;
}

void StreamController::Impl::NoteEnd() {
  if (!state.capture) return;
  const std::string reason = state.capture->endReason();
  if (!reason.empty()) SetNote(reason);
}

LoopStatus StreamController::Impl::FinishStart(FrameStatus status) {
  if (status == FrameStatus::Ended) {
    state.cameraFrame = nullptr;
    NoteEnd();
    return EndLoop();
  }
  const Image* frame = state.capture->frame();
  state.cameraFrame = frame;
  if (frame == nullptr || frame->mat.empty()) {
    return EndLoop();
  }
  if (!frame->is8U()) {
    port.ShowMessage(kDepthMessage);
    return EndLoop();
  }
  state.frameColorModel = HeaderString(frame->colorModel);
  settings.statusText = StatusTextFor(state.frameColorModel);
  port.SetControlText(control::kStatus, settings.statusText);
  port.Transfer(false);
  const ChannelCounts counts = ChannelsForFormat(settings.colorFormatText, frame->channels());
  if (!AllocateWorkingImages(state.images, working, frame->channels(), counts)) {
    // No memory for the working images: the stream stays open but runs no pass.
    return EndLoop();
  }
  streamFormat = settings.colorFormatText;
  passRan = false;
  starting = false;
  firstFrameHeld = true;
  passBegun = false;
  next = PassStep::Frame;
  return LoopStatus::Stepped;
}

PassParameters StreamController::Impl::CurrentParameters() {
  PassParameters parameters;
  parameters.colorModelCode = ColorModelCodeAt(settings, port.ColorModelSelection(), lastValidCode);
  lastValidCode = parameters.colorModelCode;
  const WorkingImages& images = state.images;
  const bool sobel = images.colorImage && images.edgeImage &&
                     UsesSobel(images.colorImage->channels(), images.edgeImage->channels());
  if (sobel) {
    port.EnableControl(control::kDifferencePercent, false);
  } else {
    port.EnableControl(control::kSobelX, false);
    port.EnableControl(control::kSobelY, false);
  }
  parameters.differencePercent = settings.differencePercent;
  parameters.sobelX = settings.sobelX;
  parameters.sobelY = settings.sobelY;
  return parameters;
}

LoopStatus StreamController::Impl::FrameStep(std::chrono::milliseconds wait, bool& displayed) {
  if (!passBegun) {
    // The reading comes before the frame request, so the rate covers the whole previous pass
    // with its wait for this frame, and a source that ends leaves the rate of its last frames.
    const double now = firstFrameHeld ? firstReading : rateClock();
    if (rateHeld || stepRequested) {
      // A step, or the first pass after a pause: the field keeps the rate of the last passes.
      previous = now;
    } else {
      UpdateRate(now);
    }
    rateHeld = stepRequested;
    stepRequested = false;
    passBegun = true;
  }
  // Released by a command since the last pass: the loop ends at the frame request.
  if (!state.capture) return EndLoop();
  if (!firstFrameHeld) {
    const FrameStatus status = state.capture->Take(wait);
    if (status == FrameStatus::NotReady) return LoopStatus::Waiting;
    if (status == FrameStatus::Ended) {
      state.cameraFrame = nullptr;
      NoteEnd();
      return EndLoop();
    }
  }
  firstFrameHeld = false;
  passBegun = false;
  const Image* frame = state.capture->frame();
  state.cameraFrame = frame;

  const PassParameters parameters = CurrentParameters();
  if (frame != nullptr) {
    if (observer) observer(StreamEvent::PassStarts, state.images);
    // Images a recording still reads are not written: the pass writes into others.
    const std::optional<LastSamples> last = Reclaim(false);
    const PassTimes times = RunPass(*frame, state.images, parameters, last ? &*last : nullptr);
    lastPass = parameters;
    passRan = true;
    // A refusal of the detector's arguments is told while it lasts; the loop goes on.
    if (times.edgeResult == -1) {
      refusalNote = DetectorRefusal(parameters);
      SetNote(refusalNote);
    } else if (!refusalNote.empty()) {
      if (note == refusalNote) SetNote("");
      refusalNote.clear();
    }
  }
  NotifyPass();
  ScaleViews();
  // After the display copies: a recording reads the images while they are shown.
  if (frame != nullptr && observer) observer(StreamEvent::PassDone, state.images);
  displayed = Show(0, state.images.sourceImage.get(), control::kSourceView);
  next = PassStep::Color;
  return LoopStatus::Stepped;
}

LoopStatus StreamController::Impl::Step(std::chrono::milliseconds wait, bool& displayed) {
  displayed = false;
  if (switching) {
    if (switching->Wait(std::chrono::milliseconds(0))) return FinishSwitch();
    // The panel keeps calling while the new source opens, even with the loop ended or paused.
    if (!loopActive || (paused && !stepRequested && state.capture)) return LoopStatus::Waiting;
  }
  if (!loopActive) return LoopStatus::Idle;
  if (opening) {
    if (!opening->Wait(wait)) {
      SetNote(OpeningNote());
      return LoopStatus::Waiting;
    }
    return FinishOpen();
  }
  if (starting) {
    if (!state.capture) {
      // Released before the first frame came: the start ends here.
      return EndLoop();
    }
    const FrameStatus status = state.capture->Take(wait);
    if (status == FrameStatus::NotReady) return LoopStatus::Waiting;
    return FinishStart(status);
  }
  switch (next) {
    case PassStep::Frame:
      // Paused: the frozen frame stays until a step or the end of the pause; a released stream
      // still ends its loop at its frame request.
      if (paused && !stepRequested && state.capture) return LoopStatus::Paused;
      return FrameStep(wait, displayed);
    case PassStep::Color:
      displayed = Show(1, state.images.colorImage.get(), control::kColorView);
      next = PassStep::Edge;
      return LoopStatus::Stepped;
    case PassStep::Edge:
      displayed = Show(2, state.images.edgeImage.get(), control::kEdgeView);
      next = PassStep::Frame;
      return LoopStatus::Stepped;
  }
  return LoopStatus::Idle;
}

StreamController::StreamController(StreamSettings& settings, PanelPort& port,
                                   std::string sourceText)
    : impl_(std::make_unique<Impl>(settings, port, std::move(sourceText))) {}

StreamController::~StreamController() = default;

SourceOpening::Open StreamController::Impl::OpenAfterRelease(
    const std::string& text, const std::shared_ptr<std::atomic<bool>>& cancelled,
    const std::shared_ptr<std::atomic<bool>>& waiting) const {
  return [opener = opener, text, releases = releases, bound = releaseWait, cancelled,
          waiting](std::string& error) {
    PendingReleases::Wait waited = PendingReleases::Wait::Released;
    if (releases->Pending(text)) {
      waiting->store(true);
      waited = releases->WaitFor(text, bound, *cancelled);
      waiting->store(false);
    }
    if (waited == PendingReleases::Wait::Cancelled) {
      error = "the open of " + text + " was cancelled";
      return std::unique_ptr<FrameSource>();
    }
    std::unique_ptr<FrameSource> source = opener(text, error);
    if (!source && waited == PendingReleases::Wait::TimedOut) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", double(bound.count()) / 1000.0);
      error += "; the last stream's release of it had not finished after " +
               std::string(seconds) + " s";
    }
    return source;
  };
}

void StreamController::OnOpenVideo() {
  Impl& s = *impl_;
  // A second press while a source is open or opening is ignored: the open stream keeps its
  // source and images.
  if (s.state.capture || s.opening) return;
  s.port.Transfer(true);
  s.lastOpenError.clear();
  s.refusalNote.clear();
  s.openingText = s.sourceText;
  s.openCancelled = std::make_shared<std::atomic<bool>>(false);
  s.openWaiting = std::make_shared<std::atomic<bool>>(false);
  // A source that the last stream is still releasing (a camera closes between two frame reads)
  // is opened once the release is done, or after releaseWait all the same; the wait is the
  // open's, off the panel's thread, and ends when the open is abandoned.
  s.opening = std::make_unique<SourceOpening>(
      s.OpenAfterRelease(s.sourceText, s.openCancelled, s.openWaiting));
  s.loopActive = true;
  if (!s.opening->Wait(s.openGrace)) {
    // The panel stays usable while the source opens; Advance finishes the start.
    s.SetNote(s.OpeningNote());
    return;
  }
  s.FinishOpen();
}

LoopStatus StreamController::Impl::FinishOpen() {
  Impl& s = *this;
  std::unique_ptr<FrameSource> source = s.opening->Take(s.lastOpenError);
  s.opening.reset();
  if (!source) {
    s.SetNote(s.lastOpenError);
    s.EndLoop();
    if (s.observer) s.observer(StreamEvent::OpenFailed, s.state.images);
    return LoopStatus::Ended;
  }
  return s.StartOn(std::move(source));
}

LoopStatus StreamController::Impl::FinishSwitch() {
  std::unique_ptr<FrameSource> source = switching->Take(lastOpenError);
  switching.reset();
  if (!source) {
    if (note == "opening " + switchingText) SetNote("");
    if (observer) observer(StreamEvent::SwitchFailed, state.images);
    return loopActive ? LoopStatus::Stepped : LoopStatus::Ended;
  }
  // The running source goes as "Close Video" would release it, then the stream starts on the new
  // one as "Open Video" would, with the panel's fields read again.
  state.cameraFrame = nullptr;
  closer.Close(std::move(state.capture), releases, openingText);
  port.DestroyViews();
  if (observer) observer(StreamEvent::Released, state.images);
  state.images.colorImage.reset();
  state.images.edgeImage.reset();
  NotifyPass();
  sourceText = switchingText;
  openingText = switchingText;
  port.Transfer(true);
  lastOpenError.clear();
  refusalNote.clear();
  const LoopStatus status = StartOn(std::move(source));
  if (observer) observer(StreamEvent::Switched, state.images);
  return status;
}

LoopStatus StreamController::Impl::StartOn(std::unique_ptr<FrameSource> source) {
  Impl& s = *this;
  s.SetNote("");
  s.state.capture = std::move(source);
  s.state.cameraFrame = nullptr;

  FrameSource& capture = *s.state.capture;
  capture.Set(SourceProperty::FrameWidth, settings.cameraWidth);
  capture.Set(SourceProperty::FrameHeight, settings.cameraHeight);
  capture.Set(SourceProperty::FramesPerSecond, settings.framesPerSecond);
  const double width = capture.Get(SourceProperty::FrameWidth);
  const double height = capture.Get(SourceProperty::FrameHeight);
  const double rate = capture.Get(SourceProperty::FramesPerSecond);
  WriteBackCameraReport(settings, width, height, rate);

  for (int id : kStartDisabled) s.port.EnableControl(id, false);

  // A working size that allocates nothing, or a display size under 8, keeps the last usable one.
  // A size above the largest the panel admits (a failed range check leaves it in the settings)
  // would cost memory and time without bound, so it is held back too.
  if (settings.imageWidth > 0 && settings.imageHeight > 0 &&
      settings.imageWidth <= kImageWidthRange.high &&
      settings.imageHeight <= kImageHeightRange.high) {
    s.working = cv::Size(settings.imageWidth, settings.imageHeight);
  }
  const cv::Size fitted = DisplaySize(s.port.FrameWindowWidth(control::kSourceFrame),
                                      s.working.width, s.working.height);
  if (fitted.width >= 8 && fitted.height >= 8) s.display = fitted;
  s.port.EmbedView(control::kSourceView, control::kSourceFrame, s.display);
  s.port.EmbedView(control::kColorView, control::kColorFrame, s.display);
  s.port.EmbedView(control::kEdgeView, control::kEdgeFrame, s.display);

  s.loopActive = true;
  s.starting = true;
  s.paused = false;
  s.stepRequested = false;
  s.rateHeld = false;
  s.firstFrameHeld = false;
  s.passBegun = false;
  s.next = Impl::PassStep::Frame;
  // The frame the start takes is the first pass's frame, so the start's clock reading and the
  // first pass's reading come right before this request, one after the other: the first rate
  // covers no time, and the second pass's covers the wait for the first frame with the first pass.
  s.previous = s.rateClock();
  s.firstReading = s.rateClock();
  // The first frame may already be there; otherwise Advance finishes the start.
  const FrameStatus first = s.state.capture->Take(std::chrono::milliseconds(0));
  if (first != FrameStatus::NotReady) return s.FinishStart(first);
  return LoopStatus::Stepped;
}

void StreamController::ReleaseStream() {
  Impl& s = *impl_;
  s.state.cameraFrame = nullptr;
  s.closer.Close(std::move(s.state.capture), s.releases, s.openingText);
  s.port.DestroyViews();
  if (s.observer) s.observer(StreamEvent::Released, s.state.images);
  s.state.images.colorImage.reset();
  s.state.images.edgeImage.reset();
  // A paused loop goes on to its end at its frame request.
  s.paused = false;
  s.stepRequested = false;
  s.NotifyPass();
}

void StreamController::SetPaused(bool paused) {
  Impl& s = *impl_;
  // The first pass after a pause shows no rate: its interval would hold the pause.
  if (s.paused && !paused) s.rateHeld = true;
  s.paused = paused && s.state.capture != nullptr;
  if (!s.paused) s.stepRequested = false;
}

bool StreamController::paused() const {
  return impl_->paused;
}

void StreamController::StepFrame() {
  if (impl_->paused) impl_->stepRequested = true;
}

bool StreamController::RerunFrozen() {
  Impl& s = *impl_;
  if (!s.paused || !s.passRan || !s.state.capture || !s.state.images.colorImage) return false;
  const PassParameters parameters = s.CurrentParameters();
  if (s.observer) s.observer(StreamEvent::PassStarts, s.state.images);
  s.Reclaim(true);
  if (!RerunPass(s.state.images, parameters)) return false;
  // A capture now holds the rerun's images, and its record says how they were made.
  s.lastPass = parameters;
  s.NotifyPass();
  s.ScaleViews();
  s.Show(0, s.state.images.sourceImage.get(), control::kSourceView);
  s.Show(1, s.state.images.colorImage.get(), control::kColorView);
  s.Show(2, s.state.images.edgeImage.get(), control::kEdgeView);
  // A pass whose displays were still to come has shown them all now.
  s.next = Impl::PassStep::Frame;
  return true;
}

const PassParameters& StreamController::lastParameters() const {
  return impl_->lastPass;
}

void StreamController::SetPassObserver(std::function<void()> observer) {
  impl_->passObserver = std::move(observer);
}

Probe StreamController::ProbeAt(cv::Point at) {
  Impl& s = *impl_;
  // The probe near the crosshair exchanges samples in place: readers finish first.
  if (ProbeTouchesCrosshair(s.state.images, at)) {
    if (s.observer) s.observer(StreamEvent::PassStarts, s.state.images);
    s.Reclaim(true);
  }
  return ProbePixel(s.state.images, s.lastPass, at);
}

LevelCounter& StreamController::levelCounter() {
  return impl_->levelCounter;
}

void StreamController::SetImagesReclaim(std::function<void(WorkingImages& images)> reclaim) {
  impl_->reclaim = std::move(reclaim);
}

void StreamController::SetMarker(std::optional<cv::Point> at) {
  impl_->marker = at;
}

bool StreamController::SwitchSource(std::string sourceText) {
  Impl& s = *impl_;
  if (!s.state.capture || s.opening) return false;
  s.AbandonSwitch();
  s.switchingText = std::move(sourceText);
  s.switchCancelled = std::make_shared<std::atomic<bool>>(false);
  s.switching = std::make_unique<SourceOpening>(s.OpenAfterRelease(
      s.switchingText, s.switchCancelled, std::make_shared<std::atomic<bool>>(false)));
  // A source that opens at once switches here; otherwise Advance finishes the switch.
  if (s.switching->Wait(s.openGrace)) {
    s.FinishSwitch();
  } else {
    s.SetNote("opening " + s.switchingText);
  }
  return true;
}

bool StreamController::switching() const {
  return impl_->switching != nullptr;
}

void StreamController::OnCloseVideo() {
  Impl& s = *impl_;
  s.AbandonOpens();
  if (s.state.capture) {
    s.SetNote("");
    ReleaseStream();
    s.settings.statusText = kClosedText;
    s.port.Transfer(false);
  }
  for (int id : kCloseEnabled) s.port.EnableControl(id, true);
}

void StreamController::OnExit() {
  impl_->AbandonOpens();
  if (impl_->state.capture) ReleaseStream();
  if (impl_->port.Transfer(true)) impl_->port.EndPanel(control::kExit);
}

void StreamController::OnCancelButton() {
  impl_->AbandonOpens();
  if (impl_->state.capture) ReleaseStream();
  impl_->port.EndPanel(control::kCancel);
}

void StreamController::OnCaptureImages() {
  Impl& s = *impl_;
  CaptureRequest request;
  request.folder = s.snapshotFolder;
  // Seconds since 1970 cut to a signed 32-bit number, as the names have always carried.
  request.clockNumber = static_cast<int32_t>(static_cast<uint32_t>(s.snapshotClock()));
  request.losslessCopies = s.losslessCopies;
  request.images = &s.state.images;
  request.passRan = s.passRan;
  request.record = s.StreamFacts();
  const CaptureResult result = WriteCapture(request);
  s.SetNote(CaptureNote(result));
  s.port.ShowMessage(result.snapshotsSaved ? kSavedMessage : kNotSavedMessage);
}

LoopStatus StreamController::Advance(std::chrono::milliseconds frameWait) {
  bool displayed = false;
  return impl_->Step(frameWait, displayed);
}

void StreamController::RunOpenVideo() {
  OnOpenVideo();
  while (impl_->loopActive) {
    bool displayed = false;
    const LoopStatus status = impl_->Step(kBlocking, displayed);
    // A paused loop lets the commands run until the pause ends.
    if (displayed || status == LoopStatus::Paused) impl_->port.WaitKey(kDisplayWait);
  }
}

void StreamController::SetSourceOpener(SourceOpener opener) {
  impl_->opener = std::move(opener);
}
void StreamController::SetReleaseWait(std::chrono::milliseconds bound) {
  impl_->releaseWait = bound;
}
void StreamController::SetOpenGrace(std::chrono::milliseconds grace) {
  impl_->openGrace = grace;
}
const StreamController::SourceOpener& StreamController::sourceOpener() const {
  return impl_->opener;
}
void StreamController::SetStreamObserver(StreamObserver observer) {
  impl_->observer = std::move(observer);
}
CaptureRecord StreamController::StreamFacts() const {
  return impl_->StreamFacts();
}
const std::string& StreamController::sourceText() const {
  return impl_->sourceText;
}
void StreamController::SetSourceText(std::string sourceText) {
  impl_->sourceText = std::move(sourceText);
}
void StreamController::SetSnapshotFolder(std::filesystem::path folder) {
  impl_->snapshotFolder = std::move(folder);
}
void StreamController::SetLosslessCopies(bool on) {
  impl_->losslessCopies = on;
}
void StreamController::SetSourceName(std::string name) {
  impl_->sourceName = std::move(name);
}
void StreamController::SetSnapshotClock(std::function<int64_t()> clock) {
  impl_->snapshotClock = std::move(clock);
}
void StreamController::SetRateClock(std::function<double()> clock) {
  impl_->rateClock = std::move(clock);
}

const std::string& StreamController::lastOpenError() const {
  return impl_->lastOpenError;
}
cv::Size StreamController::displaySize() const {
  return impl_->display;
}
cv::Size StreamController::workingSize() const {
  return impl_->working;
}

StreamPhase StreamController::phase() const {
  if (impl_->opening) return StreamPhase::Opening;
  if (!impl_->state.capture) return StreamPhase::Closed;
  if (impl_->starting) return StreamPhase::Starting;
  if (impl_->loopActive) return StreamPhase::Running;
  return StreamPhase::Stopped;
}

bool StreamController::loopActive() const {
  return impl_->loopActive || impl_->switching;
}
const StreamState& StreamController::state() const {
  return impl_->state;
}
const StreamSettings& StreamController::settings() const {
  return impl_->settings;
}

}  // namespace morvik
