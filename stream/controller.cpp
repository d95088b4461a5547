#include "stream/controller.h"

#include <ctime>

#include "pass/pass_setup.h"
#include "pixel/ops.h"
#include "record/camera_facts.h"
#include "record/capture.h"
#include "record/capture_numbers.h"
#include "source/source_keeper.h"
#include "source/source_list.h"
#include "stream/controls.h"
#include "stream/format_follower.h"
#include "stream/image_holders.h"
#include "stream/rate_meter.h"
#include "stream/stall_watch.h"
#include "stream/status_note.h"
#include "stream/views.h"

namespace morvik {

namespace {

constexpr std::chrono::milliseconds kBlocking = std::chrono::hours(24 * 365 * 10);
constexpr int kDisplayWait = 10;
// How long "Open Video" waits for its source before it returns and lets the open finish later.
constexpr std::chrono::milliseconds kOpenGrace{30};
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

}  // namespace

struct StreamController::Impl {
  Impl(StreamSettings& s, PanelPort& p, std::string text)
      : settings(s),
        port(p),
        sourceText(std::move(text)),
        views(p),
        holders(levelCounter),
        note(p),
        format(s, p, state.frameColorModel) {}

  // The step of a pass that comes next.
  enum class PassStep {
    Frame,      // the pass begins: its rate reading, then its frame request
    HeldFrame,  // the pass begins on the frame the start took (its reading was taken then)
    TakeFrame,  // the reading is taken; the frame request has still to give a frame
    Color,      // the color view is to be shown
    Edge,       // the edge view is to be shown
  };
  // Whether the stream is paused, and whether a step was asked for.
  enum class Pause { Off, On, Step };

  StreamSettings& settings;
  PanelPort& port;
  std::string sourceText;  // the text of the current or next stream
  StreamState state;
  SourceKeeper keeper;
  // Opening, Starting and Running: inside the command. Closed or Stopped once it returned; a
  // stream released inside the command stays Running until its next frame request.
  StreamPhase phase = StreamPhase::Closed;
  PassStep next = PassStep::Frame;
  Pause pause = Pause::Off;
  StreamViews views;
  LevelCounter levelCounter;
  ImageHolders holders;
  std::chrono::milliseconds openGrace = kOpenGrace;
  StatusNote note;  // the status note the stream shows now

  RateMeter rateMeter;
  StallWatch stallWatch;
  int lastValidCode = kRelativeRgbLevels;
  bool sobel = false;  // the working images run the Sobel detector, else the difference detector
  // The last working size a stream could use; unusable settings fall back to it.
  cv::Size working{640, 480};
  // What the record of a capture says about the stream and the pass whose images it holds.
  std::string sourceName;
  std::string streamFormat;  // the color format the stream started with
  // The format of the frames, whose color-model text is the state's.
  FormatFollower format;
  PassParameters lastPass;
  bool passRan = false;
  bool losslessCopies = false;
  std::function<void()> passObserver;

  StreamObserver observer;
  std::filesystem::path snapshotFolder;
  std::function<int64_t()> snapshotClock = [] { return int64_t(std::time(nullptr)); };

  // Inside the command: opening, starting or in the frame loop.
  bool InCommand() const {
    return phase == StreamPhase::Opening || phase == StreamPhase::Starting ||
           phase == StreamPhase::Running;
  }
  void Tell(StreamEvent event) {
    if (observer) observer(event, state.images);
  }
  // Ends the open and the switch in progress for a command that closes the stream, and tells
  // the observer when there was one.
  void AbandonOpens() {
    const bool any = keeper.opening() || keeper.switching();
    AbandonSwitch();
    if (keeper.AbandonOpen()) {
      note.Set("");
      EndLoop();
    }
    if (any) Tell(StreamEvent::Abandoned);
  }
  // Ends a switch in progress; its source, if it ever opens, is released on the open's thread.
  void AbandonSwitch() {
    if (keeper.AbandonSwitch()) note.Clear(NoteShows::Progress);
  }
  // Goes on with the start once the open has come to an outcome.
  LoopStatus FinishOpen(SourceKeeper::Outcome outcome);
  // Puts the switched-to source in place of the running one, or tells why it did not open.
  LoopStatus FinishSwitch(SourceKeeper::Outcome outcome);
  // Starts the stream on the source the keeper has just opened.
  LoopStatus StartOn();
  // Tells why a source ended early, if it did.
  void NoteEnd() {
    const std::string reason = keeper.endReason();
    if (!reason.empty()) note.Set(reason);
  }
  // One step of the start or the loop; `displayed` tells whether a view was shown.
  LoopStatus Step(std::chrono::milliseconds wait, bool& displayed);
  LoopStatus FinishStart(FrameStatus status);
  LoopStatus FrameStep(std::chrono::milliseconds wait, bool& displayed);
  // Takes the rate reading of a pass that begins, and shows its rate unless it is held.
  void BeginPass();
  // A frame has come: a stall it ends is over, and the wait for the next one begins.
  void FrameCame() {
    stallWatch.FrameCame();
    note.Clear(NoteShows::Stall);
  }
  // Says so in the note once the frame awaited is overdue.
  void CheckStall() {
    const std::string overdue = stallWatch.Note(settings.framesPerSecond);
    if (!overdue.empty()) note.Set(overdue, NoteShows::Stall);
  }
  // The stream's facts for a record of its last pass.
  CaptureRecord StreamFacts() const;
  // Leaves the command; returns Ended for the step that ends it.
  LoopStatus EndLoop() {
    // No frame is awaited any more.
    note.Clear(NoteShows::Stall);
    if (InCommand()) Tell(StreamEvent::LoopEnded);
    phase = keeper.inUse() ? StreamPhase::Stopped : StreamPhase::Closed;
    next = PassStep::Frame;
    return LoopStatus::Ended;
  }
  // Releases the source and the color and edge images, as every command that closes does.
  void Release() {
    state.cameraFrame = nullptr;
    keeper.Release();
    DropViewsAndImages();
  }
  // Removes the views and frees the color and edge images of a stream whose source is gone.
  void DropViewsAndImages() {
    port.DestroyViews();
    Tell(StreamEvent::Released);
    state.images.colorImage.reset();
    state.images.edgeImage.reset();
  }
  // What a pass reads besides the images; disables the fields of the detector not in use.
  PassParameters CurrentParameters();
  void NotifyPass() {
    if (passObserver) passObserver();
  }
  // Shows the three views of the images as they stand.
  void ShowAll() {
    views.Scale(state.images);
    for (int i = 0; i < 3; ++i) views.Show(i, state.images);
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
  // A camera still held gives its controls as they stand now.
  if (keeper.inUse()) r.cameraControls = CameraControlValues(sourceText);
  SetPassFacts(r, lastPass, state.images);
  return r;
}

LoopStatus StreamController::Impl::FinishOpen(SourceKeeper::Outcome outcome) {
  if (outcome == SourceKeeper::Outcome::Opened) return StartOn();
  note.Set(keeper.error());
  EndLoop();
  Tell(StreamEvent::OpenFailed);
  return LoopStatus::Ended;
}

LoopStatus StreamController::Impl::FinishSwitch(SourceKeeper::Outcome outcome) {
  if (outcome != SourceKeeper::Outcome::Opened) {
    note.Clear(NoteShows::Progress);
    Tell(StreamEvent::SwitchFailed);
    return InCommand() ? LoopStatus::Stepped : LoopStatus::Ended;
  }
  // The keeper has let the running source go as "Close Video" would release it; the stream
  // starts again on the new one as "Open Video" would, with the panel's fields read again.
  state.cameraFrame = nullptr;
  DropViewsAndImages();
  NotifyPass();
  sourceText = keeper.sourceText();
  port.Transfer(true);
  const LoopStatus status = StartOn();
  Tell(StreamEvent::Switched);
  return status;
}

LoopStatus StreamController::Impl::StartOn() {
  note.Set("");
  state.cameraFrame = nullptr;
  keeper.Set(SourceProperty::FrameWidth, settings.cameraWidth);
  keeper.Set(SourceProperty::FrameHeight, settings.cameraHeight);
  keeper.Set(SourceProperty::FramesPerSecond, settings.framesPerSecond);
  const double width = keeper.Get(SourceProperty::FrameWidth);
  const double height = keeper.Get(SourceProperty::FrameHeight);
  const double rate = keeper.Get(SourceProperty::FramesPerSecond);
  WriteBackCameraReport(settings, width, height, rate);

  for (int id : kStartDisabled) port.EnableControl(id, false);

  // A working size the stream cannot use, or a display size under 8, keeps the last usable one.
  working = WorkingSizeOfFields(settings, working);
  views.Embed(working);

  phase = StreamPhase::Starting;
  pause = Pause::Off;
  stallWatch.Start();
  next = PassStep::Frame;
  // The frame the start takes is the first pass's frame, so the start's clock reading and the
  // first pass's reading come right before this request, one after the other: the first rate
  // covers no time, and the second pass's covers the wait for the first frame with the first pass.
  rateMeter.Start();
  // The first frame may already be there; otherwise Advance finishes the start.
  const FrameStatus first = keeper.Take(std::chrono::milliseconds(0));
  if (first != FrameStatus::NotReady) return FinishStart(first);
  return LoopStatus::Stepped;
}

LoopStatus StreamController::Impl::FinishStart(FrameStatus status) {
  if (status == FrameStatus::Ended) {
    state.cameraFrame = nullptr;
    NoteEnd();
    return EndLoop();
  }
  const Image* frame = keeper.frame();
  state.cameraFrame = frame;
  if (frame == nullptr || frame->mat.empty()) return EndLoop();
  if (!frame->is8U()) {
    port.ShowMessage(kDepthMessage);
    return EndLoop();
  }
  FrameCame();
  format.Start(*frame);
  port.Transfer(false);
  // The channel counts and the detector the color format gives the first frame; the parameters
  // are read at every pass.
  PassSettings start;
  start.colorFormat = settings.colorFormatText;
  start.workingSize = working;
  const PassSetup setup = SetUpPass(start, frame->mat.size(), frame->channels());
  if (!AllocateWorkingImages(state.images, setup.workingSize, frame->channels(), setup.counts)) {
    // No memory for the working images: the stream stays open but runs no pass.
    return EndLoop();
  }
  sobel = setup.sobel;
  streamFormat = settings.colorFormatText;
  passRan = false;
  phase = StreamPhase::Running;
  next = PassStep::HeldFrame;
  return LoopStatus::Stepped;
}

PassParameters StreamController::Impl::CurrentParameters() {
  lastValidCode = ColorModelCodeAt(settings, port.ColorModelSelection(), lastValidCode);
  if (sobel) {
    port.EnableControl(control::kDifferencePercent, false);
  } else {
    port.EnableControl(control::kSobelX, false);
    port.EnableControl(control::kSobelY, false);
  }
  return ParametersOfFields(settings, lastValidCode);
}

void StreamController::Impl::BeginPass() {
  // The reading comes before the frame request, so the rate covers the whole previous pass
  // with its wait for this frame, and a source that ends leaves the rate of its last frames.
  const bool stepping = pause == Pause::Step;
  // A step, or the first pass after a pause: the field keeps the rate of the last passes.
  const std::optional<std::string> shown =
      rateMeter.BeginPass(next == PassStep::HeldFrame, stepping);
  if (shown) {
    settings.measuredFpsText = *shown;
    port.SetControlText(control::kMeasuredFps, settings.measuredFpsText);
  }
  if (stepping) pause = Pause::On;
  if (next == PassStep::Frame) next = PassStep::TakeFrame;
}

LoopStatus StreamController::Impl::FrameStep(std::chrono::milliseconds wait, bool& displayed) {
  if (next != PassStep::TakeFrame) BeginPass();
  // Released by a command since the last pass: the loop ends at the frame request.
  if (!keeper.inUse()) return EndLoop();
  if (next == PassStep::TakeFrame) {
    const FrameStatus status = keeper.Take(wait);
    state.cameraFrame = keeper.frame();
    if (status == FrameStatus::NotReady) {
      CheckStall();
      return LoopStatus::Waiting;
    }
    if (status == FrameStatus::Ended) {
      state.cameraFrame = nullptr;
      NoteEnd();
      return EndLoop();
    }
    FrameCame();
  }
  const Image* frame = keeper.frame();
  state.cameraFrame = frame;
  if (frame != nullptr) format.Follow(*frame);

  const PassParameters parameters = CurrentParameters();
  bool ran = false;
  if (frame != nullptr) {
    Tell(StreamEvent::PassStarts);
    // Images a recording or a count still reads are not written: the pass writes into others,
    // or, when no others can be had, not at all.
    const ImageHolders::Reclaimed reclaimed = holders.Reclaim(state.images, false);
    if (!reclaimed.held) {
      const PassTimes times = RunPass(*frame, state.images, parameters,
                                      reclaimed.last ? &*reclaimed.last : nullptr);
      lastPass = parameters;
      passRan = true;
      ran = true;
      // A refusal of the detector's arguments is told while it lasts; the loop goes on.
      if (times.edgeResult == -1) {
        note.Set(DetectorRefusal(parameters), NoteShows::Refusal);
      } else {
        note.Clear(NoteShows::Refusal);
      }
    }
  }
  NotifyPass();
  views.Scale(state.images);
  // After the display copies: a recording reads the images while they are shown.
  if (ran) Tell(StreamEvent::PassDone);
  displayed = views.Show(0, state.images);
  next = PassStep::Color;
  return LoopStatus::Stepped;
}

LoopStatus StreamController::Impl::Step(std::chrono::milliseconds wait, bool& displayed) {
  displayed = false;
  if (keeper.switching()) {
    const SourceKeeper::Outcome outcome = keeper.FinishSwitch(std::chrono::milliseconds(0));
    if (outcome != SourceKeeper::Outcome::Pending) return FinishSwitch(outcome);
    // The panel keeps calling while the new source opens, even with the loop ended or paused.
    if (!InCommand() || (pause == Pause::On && keeper.inUse())) return LoopStatus::Waiting;
  }
  switch (phase) {
    case StreamPhase::Closed:
    case StreamPhase::Stopped:
      return LoopStatus::Idle;
    case StreamPhase::Opening: {
      const SourceKeeper::Outcome outcome = keeper.FinishOpen(wait);
      if (outcome != SourceKeeper::Outcome::Pending) return FinishOpen(outcome);
      note.Set(keeper.OpenNote(), NoteShows::Progress);
      return LoopStatus::Waiting;
    }
    case StreamPhase::Starting: {
      // Released before the first frame came: the start ends here.
      if (!keeper.inUse()) return EndLoop();
      const FrameStatus status = keeper.Take(wait);
      if (status == FrameStatus::NotReady) return LoopStatus::Waiting;
      return FinishStart(status);
    }
    case StreamPhase::Running:
      break;
  }
  switch (next) {
    case PassStep::Frame:
    case PassStep::HeldFrame:
    case PassStep::TakeFrame:
      // Paused: the frozen frame stays until a step or the end of the pause; a released stream
      // still ends its loop at its frame request.
      if (pause == Pause::On && keeper.inUse()) return LoopStatus::Paused;
      return FrameStep(wait, displayed);
    case PassStep::Color:
      displayed = views.Show(1, state.images);
      next = PassStep::Edge;
      return LoopStatus::Stepped;
    case PassStep::Edge:
      displayed = views.Show(2, state.images);
      next = PassStep::Frame;
      return LoopStatus::Stepped;
  }
  return LoopStatus::Idle;
}

StreamController::StreamController(StreamSettings& settings, PanelPort& port,
                                   std::string sourceText)
    : impl_(std::make_unique<Impl>(settings, port, std::move(sourceText))) {}

StreamController::~StreamController() = default;

void StreamController::OnOpenVideo() {
  Impl& s = *impl_;
  // A second press while a source is open or opening is ignored: the open stream keeps its
  // source and images.
  if (s.keeper.inUse() || s.keeper.opening()) return;
  s.port.Transfer(true);
  // A source that the last stream is still releasing (a camera closes between two frame reads)
  // is opened once the release is done, or after the release wait all the same.
  s.keeper.Open(s.sourceText);
  s.phase = StreamPhase::Opening;
  const SourceKeeper::Outcome outcome = s.keeper.FinishOpen(s.openGrace);
  if (outcome == SourceKeeper::Outcome::Pending) {
    // The panel stays usable while the source opens; Advance finishes the start.
    s.note.Set(s.keeper.OpenNote(), NoteShows::Progress);
    return;
  }
  s.FinishOpen(outcome);
}

void StreamController::ReleaseStream() {
  Impl& s = *impl_;
  s.Release();
  // A paused loop goes on to its end at its frame request.
  s.pause = Impl::Pause::Off;
  s.NotifyPass();
}

void StreamController::SetPaused(bool paused) {
  Impl& s = *impl_;
  // The first pass after a pause shows no rate: its interval would hold the pause.
  if (s.pause != Impl::Pause::Off && !paused) {
    s.rateMeter.Hold();
    // Nor is the pause a wait for the source.
    s.stallWatch.WaitFromNow();
  }
  if (!paused || !s.keeper.inUse()) {
    s.pause = Impl::Pause::Off;
  } else if (s.pause == Impl::Pause::Off) {
    s.pause = Impl::Pause::On;
    // A paused stream awaits no frame.
    s.note.Clear(NoteShows::Stall);
  }
}

bool StreamController::paused() const {
  return impl_->pause != Impl::Pause::Off;
}

void StreamController::StepFrame() {
  if (impl_->pause == Impl::Pause::Off) return;
  impl_->pause = Impl::Pause::Step;
  impl_->stallWatch.WaitFromNow();
}

bool StreamController::RerunFrozen() {
  Impl& s = *impl_;
  if (s.pause == Impl::Pause::Off || !s.passRan || !s.keeper.inUse() ||
      !s.state.images.colorImage) {
    return false;
  }
  const PassParameters parameters = s.CurrentParameters();
  s.Tell(StreamEvent::PassStarts);
  if (s.holders.Reclaim(s.state.images, true).held) return false;
  if (!RerunPass(s.state.images, parameters)) return false;
  // A capture now holds the rerun's images, and its record says how they were made.
  s.lastPass = parameters;
  s.NotifyPass();
  s.ShowAll();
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
  // The probe near the crosshair exchanges samples in place: readers finish first. When no
  // other samples can be had for them, the probe reads nothing.
  if (ProbeTouchesCrosshair(s.state.images, at)) {
    s.Tell(StreamEvent::PassStarts);
    if (s.holders.Reclaim(s.state.images, true).held) {
      Probe none;
      none.at = at;
      return none;
    }
  }
  return ProbePixel(s.state.images, s.lastPass, at);
}

LevelCounter& StreamController::levelCounter() {
  return impl_->levelCounter;
}

void StreamController::SetImagesReclaim(std::function<void(WorkingImages& images)> reclaim) {
  impl_->holders.SetReclaim(std::move(reclaim));
}

void StreamController::SetMarker(std::optional<cv::Point> at) {
  impl_->views.SetMarker(at);
}

bool StreamController::SwitchSource(std::string sourceText) {
  Impl& s = *impl_;
  if (!s.keeper.inUse() || s.keeper.opening()) return false;
  s.AbandonSwitch();
  s.keeper.Switch(sourceText);
  // A source that opens at once switches here; otherwise Advance finishes the switch.
  const SourceKeeper::Outcome outcome = s.keeper.FinishSwitch(s.openGrace);
  if (outcome == SourceKeeper::Outcome::Pending) {
    s.note.Set(s.keeper.SwitchNote(), NoteShows::Progress);
  } else {
    s.FinishSwitch(outcome);
  }
  return true;
}

bool StreamController::switching() const {
  return impl_->keeper.switching();
}

void StreamController::OnCloseVideo() {
  Impl& s = *impl_;
  s.AbandonOpens();
  if (s.keeper.inUse()) {
    s.note.Set("");
    ReleaseStream();
    s.settings.statusText = kClosedText;
    s.port.Transfer(false);
  }
  for (int id : kCloseEnabled) s.port.EnableControl(id, true);
}

void StreamController::OnExit() {
  impl_->AbandonOpens();
  if (impl_->keeper.inUse()) ReleaseStream();
  if (impl_->port.Transfer(true)) impl_->port.EndPanel(control::kExit);
}

void StreamController::OnCancelButton() {
  impl_->AbandonOpens();
  if (impl_->keeper.inUse()) ReleaseStream();
  impl_->port.EndPanel(control::kCancel);
}

void StreamController::OnCaptureImages() {
  Impl& s = *impl_;
  CaptureRequest request;
  request.folder = s.snapshotFolder;
  request.clockNumber = ClockNumber(s.snapshotClock());
  request.losslessCopies = s.losslessCopies;
  request.images = &s.state.images;
  request.passRan = s.passRan;
  request.record = s.StreamFacts();
  const CaptureResult result = WriteCapture(request);
  s.note.Set(CaptureNote(result));
  s.port.ShowMessage(result.snapshotsSaved ? kSavedMessage : kNotSavedMessage);
}

LoopStatus StreamController::Advance(std::chrono::milliseconds frameWait) {
  bool displayed = false;
  return impl_->Step(frameWait, displayed);
}

void StreamController::RunOpenVideo() {
  OnOpenVideo();
  while (impl_->InCommand()) {
    bool displayed = false;
    const LoopStatus status = impl_->Step(kBlocking, displayed);
    // A paused loop lets the commands run until the pause ends.
    if (displayed || status == LoopStatus::Paused) impl_->port.WaitKey(kDisplayWait);
  }
}

void StreamController::SetSourceOpener(SourceOpener opener) {
  impl_->keeper.SetOpener(std::move(opener));
}
void StreamController::SetReleaseWait(std::chrono::milliseconds bound) {
  impl_->keeper.SetReleaseWait(bound);
}
void StreamController::SetOpenGrace(std::chrono::milliseconds grace) {
  impl_->openGrace = grace;
}
const StreamController::SourceOpener& StreamController::sourceOpener() const {
  return impl_->keeper.opener();
}
void StreamController::SetLoop(bool on) {
  impl_->keeper.SetLoop(on);
}
bool StreamController::loop() const {
  return impl_->keeper.loop();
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
  impl_->rateMeter.SetClock(std::move(clock));
}
void StreamController::SetStallClock(std::function<double()> clock) {
  impl_->stallWatch.SetClock(std::move(clock));
}

const std::string& StreamController::lastOpenError() const {
  return impl_->keeper.error();
}
cv::Size StreamController::displaySize() const {
  return impl_->views.displaySize();
}
cv::Size StreamController::workingSize() const {
  return impl_->working;
}

StreamPhase StreamController::phase() const {
  if (impl_->phase == StreamPhase::Opening) return StreamPhase::Opening;
  if (!impl_->keeper.inUse()) return StreamPhase::Closed;
  return impl_->phase;
}

bool StreamController::loopActive() const {
  return impl_->InCommand() || impl_->keeper.switching();
}
const FrameSource* StreamController::source() const {
  return impl_->keeper.source();
}
const StreamState& StreamController::state() const {
  return impl_->state;
}
const StreamSettings& StreamController::settings() const {
  return impl_->settings;
}

}  // namespace morvik
