#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stream/controller.h"
#include "record/recorder.h"

namespace morvik {

// The few choices kept between runs; everything else starts from its default at every start.
struct KeptSettings {
  std::vector<std::string> recentSources;  // most recent first, at most five
  std::string captureFolder;               // empty: the current folder
  bool losslessCopies = false;
};

// Where the kept choices live (the panel keeps them in the user's settings).
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The kept choices; defaults for those never kept.
  virtual KeptSettings Load() = 0;
  // Keeps the choices.
  virtual void Save(const KeptSettings& kept) = 0;
};

// The panel's choices around the stream: which source it uses, the recent sources, looping,
// where captures go, the lossless copies and the recording. It drives the controller and follows
// it through its observer; it needs no display.
class SourceSession {
 public:
  // Takes over the controller's observer; loads the kept choices from `store`.
  SourceSession(StreamController& controller, PanelPort& port, SettingsStore& store);
  // Stops a recording with "program ended".
  ~SourceSession();
  SourceSession(const SourceSession&) = delete;
  SourceSession& operator=(const SourceSession&) = delete;

  // Uses a source from now on, named `name` (empty: a name made from the text). While a stream
  // runs, or has stopped on its last frame, the new source opens beside it and takes its place
  // once open; one that does not open leaves the stream running, or stopped, on its source. The
  // same device as the open one can only open once the stream has closed it: then the previous
  // source opens again if the new one does not. While a source still opens, the new one replaces
  // that open; if it does not open the stream stays closed on the source in use before (or opens
  // again the one a refused choice had let go). A closed stream opens it at the next "Open
  // Video". A source that does not open says why in the status note and the session keeps its
  // previous source. Returns whether the source was taken (or is still opening).
  bool ChooseSource(const std::string& sourceText, const std::string& name = {});
  // The source text and name in use.
  const std::string& sourceText() const;
  const std::string& sourceName() const;

  // "Loop": whether files start again at their end.
  void SetLoop(bool on);
  bool loop() const;
  // "Capture Folder...": where captures and recordings go; kept between runs.
  void SetCaptureFolder(const std::string& folder);
  const std::string& captureFolder() const;
  // "Lossless Copies": kept between runs.
  void SetLosslessCopies(bool on);
  bool losslessCopies() const;
  // "Record": starts or stops recording the three views. Starting needs a running stream; one
  // that cannot start says why in the status note. Returns whether it is recording afterwards.
  bool SetRecording(bool on);
  bool recording() const;
  // The recent sources, most recent first.
  const std::vector<std::string>& recentSources() const;

  // Whether the source in use is the test pattern.
  bool PatternInUse() const;
  // Whether a source entry (a camera, a recent source) is the one in use.
  bool InUse(const std::string& sourceText) const;

  // Replaces the clocks of the recording (tests): its number (seconds since 1970) and the pass
  // times in seconds.
  void SetClocks(std::function<int64_t()> numberClock, std::function<double()> passClock);
  // The last recording's summary (empty before any has ended).
  const RecordingSummary& lastRecording() const;
  // Says in the status note which stopped recordings could not write their record, once they
  // have finished it (the panel calls it now and then; every stream event calls it too).
  void CheckRecords();
  // Waits until every stopped recording has written its record (the end of the program, tests).
  void WaitForRecords();
  // The program ends: a recording stops with "program ended" (before the stream is released,
  // which would say "stream closed").
  void EndProgram();
  // Whether stopped recordings are still hashing their videos for their records.
  bool RecordsPending();

 private:
  void OnStreamEvent(StreamEvent event, const WorkingImages& images);
  // A source opened beside the stream has taken its place.
  void OnSwitched();
  // An open found no source: a refused choice goes back, an untried one leaves the list.
  void OnOpenFailed();
  // A pass has run: a choice is in use, and a recording takes its images.
  void OnPassDone(const WorkingImages& images);
  void StopRecording(const std::string& reason, bool cutShort = false);
  // Saves the kept choices in the store.
  void SaveKept();

  StreamController& controller_;
  PanelPort& port_;
  SettingsStore& store_;
  KeptSettings kept_;
  std::string sourceName_;
  bool streamed_ = false;  // the stream in use has run a pass: its source goes into the recent list
  // A source chosen while the stream was closed, listed among the recent ones before it has
  // opened: it leaves the list again if its open fails.
  std::optional<std::string> untried_;
  // A chosen source still opening: what to go back to if it does not open.
  struct PendingChoice {
    std::string previousText, previousName, shownName;
    bool beside = false;  // opening beside the running stream, which goes on meanwhile
    bool resume = false;  // the running stream was closed for it: reopen it if it fails
  };
  std::optional<PendingChoice> pending_;
  // The refusal to show again once the previous source has opened again after it.
  std::optional<std::string> reopenNote_;
  // Goes back to the source in use before a choice that did not open, and says why.
  void RefuseChoice(const PendingChoice& choice);
  std::unique_ptr<Recorder> recorder_;
  // Stopped recordings still hashing their videos and writing their records, with their notes.
  struct Finishing {
    std::unique_ptr<Recorder> recorder;
    std::string note;
  };
  std::vector<Finishing> finishing_;
  RecordingSummary lastRecording_;
  std::function<int64_t()> numberClock_;
  std::function<double()> passClock_;
};

}  // namespace morvik
