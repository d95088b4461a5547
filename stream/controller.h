// The stream library: the controller (the frame loop and the commands), its views and the
// holders of its images, the measured rate, the stall rule, the status note and the following of
// the frames' format, the port to the panel, the controls' numbers and the source session behind
// the menus, without widgets.
// It needs the source, pass and record libraries. This header is its face: the controller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pixel/image.h"
#include "source/source.h"
#include "stream/panel_port.h"
#include "pass/level_counter.h"
#include "pass/pass.h"
#include "pass/probe.h"
#include "pass/settings.h"

namespace morvik {

class FrameSource;

// The stream's states.
enum class StreamPhase {
  Closed,    // no source open
  Opening,   // the source is being opened off the panel's thread
  Starting,  // source open, waiting for its first frame
  Running,   // the frame loop is active
  Stopped,   // source open, loop ended (no first frame, wrong depth, source stopped)
};

// What one call of Advance did.
enum class LoopStatus {
  Idle,     // no loop is active; nothing to do
  Waiting,  // the source is still opening, or the next frame is not ready yet; call again soon
  Stepped,  // one step of a pass was done (a display among them); call again
  Ended,    // the loop ended in this call
  Paused,   // the stream is paused on its frame; nothing to do until a step or the pause ends
};

// What the stream tells its observer.
enum class StreamEvent {
  PassStarts, // the images are about to be written again (a pass or a rerun)
  PassDone,   // a pass has computed its images (before they are shown)
  LoopEnded,  // the frame loop has ended (the source stopped or was released)
  Released,   // the stream has been released
  OpenFailed, // an open finished without a source; lastOpenError() says why
  Switched,   // a source opened beside the stream has taken its place (after Released)
  SwitchFailed, // a source opened beside the stream did not open; lastOpenError() says why
  Abandoned,  // "Close Video", "Exit" or the cancel command abandoned an open or a switch
};

struct CaptureRecord;

// The stream state besides its source: the frame last taken and the working images.
struct StreamState {
  const Image* cameraFrame = nullptr;  // owned by the source
  WorkingImages images;
  std::string frameColorModel;
};

// The stream commands and the frame loop, written against PanelPort.
class StreamController {
 public:
  // sourceText names the source as the source parser reads it ("0" is camera 0).
  StreamController(StreamSettings& settings, PanelPort& port, std::string sourceText = "0");
  ~StreamController();

  // "Open Video": the stream start. The source opens on a thread of its own; a source that takes
  // longer than a moment leaves the stream Opening, with a status note, and Advance finishes the
  // start once it has opened. An open of a source whose release by the last stream is still
  // going on, or whose abandoned open has not ended yet, waits for it first, with a note saying
  // so. "Close Video", "Exit" and the cancel command abandon the open (a pipeline that waits for
  // its first frame stops at once), and its wait.
  void OnOpenVideo();
  // Opens `sourceText` on a thread of its own while the stream goes on with its source, running
  // or stopped on its last frame; once it has opened, the source is released and the stream
  // starts again on the new one (StreamEvent::Switched), and one that does not open leaves the
  // stream as it was (StreamEvent::SwitchFailed). Only while a source is open; a second switch
  // replaces the first. "Close Video", "Exit" and the cancel command abandon it. Returns whether
  // the switch began.
  bool SwitchSource(std::string sourceText);
  // Whether a source is being opened beside the stream.
  bool switching() const;
  // "Close Video".
  void OnCloseVideo();
  // "Exit": releases the stream, then the OK ending (save transfer; ends the panel on success).
  void OnExit();
  // The cancel command: releases the stream, then ends the panel.
  void OnCancelButton();
  // "Capture": writes the three snapshots, all with one number that no file of the set holds
  // yet, and shows the result message.
  void OnCaptureImages();

  // Does the next step of the frame loop: a pass is split into the frame step (rate, frame
  // request, normalize, color model, edges, crosshair, source display) and the color and edge
  // displays. frameWait bounds how long the frame step waits for a frame; panel commands run
  // between two calls.
  LoopStatus Advance(std::chrono::milliseconds frameWait);

  // "Open Video" as one blocking call: the start, then every step until the loop ends, with
  // port.WaitKey(10) after each display (the headless driver and the tests).
  void RunOpenVideo();

  // Releases the source, removes the views and frees the color and edge images; the source image
  // stays for "Capture".
  void ReleaseStream();

  // "Pause": freezes the stream on its current frame (true) or lets it run on (false); only a
  // stream with an open source pauses. The views keep the frozen frame and the rate field the
  // rate of the passes before the pause. Releasing the stream or a new start ends a pause.
  void SetPaused(bool paused);
  // Whether the stream is paused.
  bool paused() const;
  // "Step": while paused, the next frame step takes one new frame, runs the pass on it and the
  // stream stays paused.
  void StepFrame();
  // While paused, runs the pass again on the frozen frame with the current settings and shows
  // the three views; call it when a setting the pass reads has changed. Returns whether it ran.
  bool RerunFrozen();
  // What the last pass (or rerun) read besides the images.
  const PassParameters& lastParameters() const;
  // Called after every pass and every rerun, once the images are complete, and after the
  // stream's images are released.
  void SetPassObserver(std::function<void()> observer);
  // Probes a pixel of the last pass (or rerun), with what it read besides the images.
  Probe ProbeAt(cv::Point at);
  // Called before a pass, a rerun or a probe writes into the working images: a holder that still
  // reads their samples on a thread of its own (a recording) gives the images other samples of the
  // same sizes and types, without waiting (Recorder::Reclaim). A pass then writes those as it
  // would write its own; a rerun or a probe first copies what the images held into them.
  void SetImagesReclaim(std::function<void(WorkingImages& images)> reclaim);
  // The stream's level counter, which reads the images' samples in place: the stream moves off
  // the samples a count reads before it writes, as it does for a recording.
  LevelCounter& levelCounter();
  // The probed pixel in working-image coordinates, marked on the display copies of the three
  // views (never on the working images); none without a value.
  void SetMarker(std::optional<cv::Point> at);

  // How the stream opens its source (see SourceOpener beside OpenSource).
  using SourceOpener = morvik::SourceOpener;
  // Replaces the way sources are opened (default: OpenSource).
  void SetSourceOpener(SourceOpener opener);
  // How long an open waits for the last stream's release of the same source (or for an
  // abandoned open of it to end) before it opens it all the same (default: 3 s).
  void SetReleaseWait(std::chrono::milliseconds bound);
  // How long "Open Video" and a switch wait for their source before they return and let the
  // open finish on its own (default: 30 ms).
  void SetOpenGrace(std::chrono::milliseconds grace);
  // The way sources are opened now, for a caller that wraps it.
  const SourceOpener& sourceOpener() const;
  // "Loop": whether a file, a pipeline or the pattern opens again when it ends normally, off the
  // panel's thread as any open (a camera never does); may change at any time.
  void SetLoop(bool on);
  bool loop() const;
  // Called on the panel's thread after each pass with its images, when the loop ends and when
  // the stream is released (the recording follows the stream through it).
  using StreamObserver = std::function<void(StreamEvent event, const WorkingImages& images)>;
  void SetStreamObserver(StreamObserver observer);
  // What a record says about the stream and its last pass: the source, what it reported, the
  // working size, the color format, the model, the detector and its parameters.
  CaptureRecord StreamFacts() const;
  // The source text of the current or next stream.
  const std::string& sourceText() const;
  // The source text of the next "Open Video".
  void SetSourceText(std::string sourceText);
  // The folder "Capture" writes into (default: empty, the current folder).
  void SetSnapshotFolder(std::filesystem::path folder);
  // Whether "Capture" also writes lossless PNG copies of the three images (default: off).
  void SetLosslessCopies(bool on);
  // The name the records give the source (default: one made from the source text).
  void SetSourceName(std::string name);
  // The calendar clock of the snapshot names, seconds since 1970 (default: time(nullptr)).
  void SetSnapshotClock(std::function<std::int64_t()> clock);
  // The clock of the rate measurement in seconds (default: the wall clock in milliseconds).
  void SetRateClock(std::function<double()> clock);
  // The clock that times the wait for a frame in seconds (default: the steady clock). While the
  // stream runs and no frame has come for three frame intervals (the longer of the one the
  // source reports and the last one measured), and at least 2 s, the status note says "no frame
  // for N s", N in whole seconds; the next frame clears it, and the rate field keeps its rate.
  void SetStallClock(std::function<double()> clock);

  // Why the last "Open Video" found no source (empty when it opened).
  const std::string& lastOpenError() const;
  // The display size of the current or last stream.
  cv::Size displaySize() const;
  // The working size of the current or last stream.
  cv::Size workingSize() const;

  StreamPhase phase() const;
  // Whether the frame loop, or a switch of its source, still needs Advance.
  bool loopActive() const;
  // The source in use; null when none (or while it opens again for the loop).
  const FrameSource* source() const;
  const StreamState& state() const;
  const StreamSettings& settings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvik
