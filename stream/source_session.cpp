#include "stream/source_session.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "record/capture_numbers.h"
#include "record/capture_record.h"
#include "source/release_wait.h"
#include "source/source_list.h"
#include "source/source_text.h"

namespace morvik {

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Two texts name the same source: the same camera however written, or the same text.
bool SameSource(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const ParsedSource pa = ParseSourceText(a), pb = ParseSourceText(b);
  return pa.description && pb.description && pa.description->kind == SourceKind::Camera &&
         pb.description->kind == SourceKind::Camera &&
         pa.description->cameraIndex == pb.description->cameraIndex;
}

std::string StopNote(const RecordingSummary& s, int64_t number) {
  std::string note = "recorded " + std::to_string(s.framesWritten) + " frames as number " +
                     std::to_string(number);
  if (s.framesDropped > 0) note += ", dropped " + std::to_string(s.framesDropped);
  if (!s.complete) note += "; " + s.stopReason;
  return note;
}

}  // namespace

SourceSession::SourceSession(StreamController& controller, PanelPort& port, SettingsStore& store)
    : controller_(controller),
      port_(port),
      store_(store),
      numberClock_([] { return int64_t(std::time(nullptr)); }),
      passClock_(SteadySeconds) {
  kept_ = store_.Load();
  // Kept lists may have been edited by hand: putting an empty text first drops repeats, empty
  // entries and all beyond five; then the empty text goes again.
  kept_.recentSources = WithRecent(kept_.recentSources, "", 6);
  kept_.recentSources.erase(kept_.recentSources.begin());
  sourceName_ = DefaultSourceName(controller_.sourceText());
  controller_.SetSourceName(sourceName_);
  controller_.SetSnapshotFolder(kept_.captureFolder);
  controller_.SetLosslessCopies(kept_.losslessCopies);
  controller_.SetStreamObserver(
      [this](StreamEvent event, const WorkingImages& images) { OnStreamEvent(event, images); });
  // The stream moves off the samples the recording still reads before it writes its images.
  controller_.SetImagesReclaim([this](WorkingImages& images) {
    if (recorder_ && images.sourceImage && images.colorImage && images.edgeImage) {
      recorder_->Reclaim(images.sourceImage->mat, images.colorImage->mat, images.edgeImage->mat);
    }
  });
}

SourceSession::~SourceSession() {
  StopRecording("program ended");
  controller_.SetStreamObserver(nullptr);
  controller_.SetImagesReclaim(nullptr);
  WaitForRecords();
}

bool SourceSession::ChooseSource(const std::string& sourceText, const std::string& name) {
  const ParsedSource parsed = ParseSourceText(sourceText);
  const std::string shownName = name.empty() ? DefaultSourceName(sourceText) : name;
  if (!parsed.description) {
    port_.SetStatusNote("cannot use " + shownName + ": " + parsed.error);
    return false;
  }
  port_.SetStatusNote("");
  const std::string previousText = controller_.sourceText();
  const std::string previousName = sourceName_;
  const StreamPhase phase = controller_.phase();
  // A stream with its source open, running or stopped on its last frame.
  const bool hasSource = phase == StreamPhase::Running || phase == StreamPhase::Starting ||
                         phase == StreamPhase::Stopped;
  // Another source opens beside the stream, which goes on (or keeps its last frame) until the
  // new one has opened; the same device can only be opened again once the stream has let it go.
  if (hasSource && SourceIdentity(sourceText) != SourceIdentity(previousText)) {
    pending_ = PendingChoice{previousText, previousName, shownName, true, false};
    if (!controller_.SwitchSource(sourceText)) {
      pending_.reset();
      return false;
    }
    // A source that opened at once has switched already, or said why not.
    return pending_.has_value() || controller_.sourceText() == sourceText;
  }
  PendingChoice choice{previousText, previousName, shownName, false, hasSource};
  if (phase == StreamPhase::Opening) {
    // The new choice replaces the open in progress. A choice still opening was never in use:
    // a refusal goes back to where that one would have gone; so does one replacing the reopen
    // of the source that a refused choice had let go.
    if (pending_ && !pending_->beside) {
      choice.previousText = pending_->previousText;
      choice.previousName = pending_->previousName;
      choice.resume = pending_->resume;
    } else if (reopenNote_) {
      choice.resume = true;
    }
  }
  // Closing abandons the open in progress; this choice takes its place.
  pending_.reset();
  reopenNote_.reset();
  const bool wasOpen = phase != StreamPhase::Closed;
  if (wasOpen) controller_.OnCloseVideo();
  controller_.SetSourceText(sourceText);
  sourceName_ = shownName;
  controller_.SetSourceName(sourceName_);
  streamed_ = false;
  if (wasOpen) {
    pending_ = choice;
    controller_.OnOpenVideo();
    // A refusal comes through the stream's observer, now or once the open has finished.
    if (!pending_) return false;
    if (controller_.phase() == StreamPhase::Opening) return true;
    pending_.reset();
  }
  if (!wasOpen) untried_ = sourceText;
  kept_.recentSources = WithRecent(kept_.recentSources, sourceText);
  SaveKept();
  return true;
}

void SourceSession::RefuseChoice(const PendingChoice& choice) {
  const std::string why = controller_.lastOpenError();
  const std::string note = "cannot open " + choice.shownName + (why.empty() ? "" : ": " + why);
  if (!choice.beside) {
    controller_.SetSourceText(choice.previousText);
    sourceName_ = choice.previousName;
    controller_.SetSourceName(sourceName_);
  }
  port_.SetStatusNote(note);
  if (choice.resume) {
    // The previous source had to go first: it opens again and the stream runs on, with the
    // reason shown again once the reopen has cleared its own notes.
    reopenNote_ = note;
    controller_.OnOpenVideo();
    if (reopenNote_ && controller_.phase() != StreamPhase::Opening) {
      port_.SetStatusNote(*reopenNote_);
      reopenNote_.reset();
    }
  }
}

const std::string& SourceSession::sourceText() const {
  return controller_.sourceText();
}
const std::string& SourceSession::sourceName() const {
  return sourceName_;
}

void SourceSession::SetLoop(bool on) {
  controller_.SetLoop(on);
}
bool SourceSession::loop() const {
  return controller_.loop();
}

void SourceSession::SetCaptureFolder(const std::string& folder) {
  kept_.captureFolder = folder;
  controller_.SetSnapshotFolder(folder);
  SaveKept();
}
const std::string& SourceSession::captureFolder() const {
  return kept_.captureFolder;
}

void SourceSession::SetLosslessCopies(bool on) {
  kept_.losslessCopies = on;
  controller_.SetLosslessCopies(on);
  SaveKept();
}
bool SourceSession::losslessCopies() const {
  return kept_.losslessCopies;
}

bool SourceSession::SetRecording(bool on) {
  if (!on) {
    StopRecording("turned off");
    return false;
  }
  if (recorder_) return true;
  const Image* source = controller_.state().images.sourceImage.get();
  if (controller_.phase() != StreamPhase::Running || source == nullptr) {
    port_.SetStatusNote("recording needs a running stream");
    return false;
  }
  RecordingSetup setup;
  setup.folder = kept_.captureFolder;
  // Numbered like the captures.
  setup.clockNumber = ClockNumber(numberClock_());
  setup.size = source->mat.size();
  // A file, a pipeline or the pattern gives its own rate; a camera's is measured while recording.
  const ParsedSource parsed = ParseSourceText(controller_.sourceText());
  const bool camera = parsed.description && parsed.description->kind == SourceKind::Camera;
  setup.rate = camera ? 0.0 : controller_.settings().framesPerSecond;
  setup.facts = controller_.StreamFacts();
  const WorkingImages& images = controller_.state().images;
  if (images.colorImage && images.edgeImage) {
    setup.streamImages = {source->mat, images.colorImage->mat, images.edgeImage->mat};
  }
  std::string error;
  recorder_ = Recorder::Start(std::move(setup), error);
  if (!recorder_) {
    port_.SetStatusNote("cannot record: " + error);
    return false;
  }
  port_.SetStatusNote(RecordingNote(0, 0));
  return true;
}

bool SourceSession::recording() const {
  return recorder_ != nullptr;
}

const std::vector<std::string>& SourceSession::recentSources() const {
  return kept_.recentSources;
}

bool SourceSession::PatternInUse() const {
  const ParsedSource parsed = ParseSourceText(controller_.sourceText());
  return parsed.description && parsed.description->kind == SourceKind::Pattern;
}

bool SourceSession::InUse(const std::string& sourceText) const {
  return SameSource(sourceText, controller_.sourceText());
}

void SourceSession::SetClocks(std::function<int64_t()> numberClock,
                              std::function<double()> passClock) {
  numberClock_ = std::move(numberClock);
  passClock_ = std::move(passClock);
}

const RecordingSummary& SourceSession::lastRecording() const {
  return lastRecording_;
}

void SourceSession::CheckRecords() {
  for (auto f = finishing_.begin(); f != finishing_.end();) {
    if (!f->recorder->recordFinished()) {
      ++f;
      continue;
    }
    const std::string recordError = f->recorder->recordError();
    if (!recordError.empty()) port_.SetStatusNote(f->note + "; " + recordError);
    f = finishing_.erase(f);
  }
}

void SourceSession::WaitForRecords() {
  for (Finishing& f : finishing_) (void)f.recorder->recordError();
  CheckRecords();
}

void SourceSession::EndProgram() {
  StopRecording("program ended");
}

bool SourceSession::RecordsPending() {
  CheckRecords();
  return !finishing_.empty();
}

void SourceSession::OnStreamEvent(StreamEvent event, const WorkingImages& images) {
  if (!finishing_.empty()) CheckRecords();
  switch (event) {
    case StreamEvent::PassStarts:
      return;
    case StreamEvent::SwitchFailed:
      if (pending_ && pending_->beside) {
        const PendingChoice choice = *pending_;
        pending_.reset();
        RefuseChoice(choice);
      }
      return;
    case StreamEvent::Switched:
      OnSwitched();
      return;
    case StreamEvent::OpenFailed:
      OnOpenFailed();
      return;
    case StreamEvent::PassDone:
      OnPassDone(images);
      return;
    case StreamEvent::LoopEnded:
      // A chosen source that opened and stopped before its first pass is in use all the same.
      if (pending_ && !pending_->beside && controller_.source()) pending_.reset();
      if (recorder_) {
        // A source that failed cuts the recording short; one that came to its end does not.
        const std::string failure =
            controller_.source() ? controller_.source()->endReason() : std::string();
        if (!failure.empty()) {
          StopRecording("source failed: " + failure, true);
          return;
        }
      }
      StopRecording("the stream stopped");
      return;
    case StreamEvent::Abandoned:
      // A choice whose open "Close Video", "Exit" or cancel abandoned never came into use: the
      // stream stays closed on the source in use before it.
      if (pending_ && !pending_->beside) {
        controller_.SetSourceText(pending_->previousText);
        sourceName_ = pending_->previousName;
        controller_.SetSourceName(sourceName_);
      }
      pending_.reset();
      reopenNote_.reset();
      return;
    case StreamEvent::Released:
      StopRecording("stream closed");
      return;
  }
}

void SourceSession::OnSwitched() {
  if (!pending_ || !pending_->beside) return;
  sourceName_ = pending_->shownName;
  controller_.SetSourceName(sourceName_);
  pending_.reset();
  streamed_ = false;
  kept_.recentSources = WithRecent(kept_.recentSources, controller_.sourceText());
  SaveKept();
}

void SourceSession::OnOpenFailed() {
  if (reopenNote_) {
    port_.SetStatusNote(*reopenNote_ + "; " + controller_.sourceText() +
                        " did not open again: " + controller_.lastOpenError());
    reopenNote_.reset();
  } else if (pending_ && !pending_->beside) {
    const PendingChoice choice = *pending_;
    pending_.reset();
    RefuseChoice(choice);
  } else if (untried_ && *untried_ == controller_.sourceText()) {
    auto& recent = kept_.recentSources;
    recent.erase(std::remove(recent.begin(), recent.end(), *untried_), recent.end());
    untried_.reset();
    SaveKept();
  }
}

void SourceSession::OnPassDone(const WorkingImages& images) {
  // A choice opening beside the stream stays pending until it has switched or been refused;
  // any other is over once a pass has run.
  if (pending_ && (!pending_->beside || !controller_.switching())) pending_.reset();
  untried_.reset();
  if (reopenNote_) {
    port_.SetStatusNote(*reopenNote_);
    reopenNote_.reset();
  }
  if (!streamed_) {
    streamed_ = true;
    kept_.recentSources = WithRecent(kept_.recentSources, controller_.sourceText());
    SaveKept();
  }
  if (!recorder_) return;
  if (recorder_->failed()) {
    const std::string failure = recorder_->failure();
    StopRecording("write failed");
    port_.ShowMessage("Recording stopped: " + failure);
    return;
  }
  if (images.sourceImage && images.colorImage && images.edgeImage) {
    // Lent, not copied: the writers read them while the stream shows them, and the stream
    // moves to other samples before its next pass writes (the controller's reclaim).
    recorder_->Lend(images.sourceImage->mat, images.colorImage->mat, images.edgeImage->mat,
                    passClock_());
  }
  port_.SetStatusNote(RecordingNote(recorder_->framesWritten(), recorder_->framesDropped()));
}

void SourceSession::StopRecording(const std::string& reason, bool cutShort) {
  if (!recorder_) return;
  lastRecording_ = recorder_->Stop(reason, cutShort);
  const std::string note = StopNote(lastRecording_, recorder_->number());
  port_.SetStatusNote(note);
  // The record follows once the recorder has hashed the videos; a failure to write it is told
  // then.
  finishing_.push_back({std::move(recorder_), note});
}

void SourceSession::SaveKept() {
  store_.Save(kept_);
}

}  // namespace morvik
