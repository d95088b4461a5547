#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "source/source.h"

namespace morvik {

class PendingReleases;

// The life of a stream's source: the source in use, an open or a switch in progress, and the
// sources still being released. Every open runs off the caller's thread and first waits, up to a
// bound, for the release of the same device or file by an earlier source (a camera closes between
// two frame reads); an open that is abandoned is cancelled where its source allows, and holds its
// device until it has ended, so a new open of it waits for that too. Releases run on threads of
// their own. With the loop on, a source that ends normally opens again the same way, while the
// caller goes on asking for frames. All calls come from one thread (the stream's).
class SourceKeeper {
 public:
  // What an open or a switch has come to.
  enum class Outcome {
    None,     // none was begun, or it was taken or abandoned
    Pending,  // still opening, or waiting for a release
    Opened,   // its source is the one in use now
    Failed,   // it found no source; error() says why
  };

  SourceKeeper();
  // Abandons the opens, waits a moment for the releases and leaves the rest to finish alone.
  ~SourceKeeper();
  SourceKeeper(const SourceKeeper&) = delete;
  SourceKeeper& operator=(const SourceKeeper&) = delete;

  // How sources are opened (default: OpenSource with the panel's real-time pacing).
  void SetOpener(SourceOpener opener);
  const SourceOpener& opener() const;
  // How long an open waits for an earlier source's release of its device (default: 3 s).
  void SetReleaseWait(std::chrono::milliseconds bound);
  // Whether a source that ends normally opens again from its start (not a camera, nor one that
  // ended on an error or before its first frame). May change at any time.
  void SetLoop(bool on);
  bool loop() const;

  // Begins opening `sourceText` to be the source in use; only while none is in use or opening.
  void Open(const std::string& sourceText);
  // Waits up to `wait` for the open; once it is Opened or Failed, the open is over.
  Outcome FinishOpen(std::chrono::milliseconds wait);
  // Begins opening `sourceText` beside the source in use, replacing a switch in progress; only
  // while a source is in use.
  void Switch(const std::string& sourceText);
  // Waits up to `wait` for the switch; Opened: the source that was in use is being released and
  // the new one is in use. Once it is Opened or Failed, the switch is over.
  Outcome FinishSwitch(std::chrono::milliseconds wait);
  bool opening() const;
  bool switching() const;
  // What the open or the switch in progress waits for: "opening TEXT", or "waiting for the
  // release of TEXT"; empty when there is none.
  std::string OpenNote() const;
  std::string SwitchNote() const;
  // Abandons the open or the switch in progress, if any; returns whether there was one.
  bool AbandonOpen();
  bool AbandonSwitch();
  // Why the last open or switch found no source.
  const std::string& error() const;

  // Whether a source is in use (also while it opens again for the loop).
  bool inUse() const;
  // The source in use (null when none, or while it opens again for the loop).
  const FrameSource* source() const;
  // The text of the source in use.
  const std::string& sourceText() const;
  // Releases the source in use off the caller's thread.
  void Release();

  // The source in use, as FrameSource (calls without one return false, 0, Ended, null, ""). A
  // request is remembered and asked again of the source the loop opens.
  bool Set(SourceProperty property, double value);
  double Get(SourceProperty property);
  // Takes the next frame, waiting up to `wait`; at a normal end with the loop on, the source is
  // released and opened again, and the requests answer NotReady until it has (or Ended when it
  // does not open again). frame() is null meanwhile.
  FrameStatus Take(std::chrono::milliseconds wait);
  const Image* frame() const;
  std::string endReason() const;

 private:
  struct Attempt;
  class Closer;
  // Starts an open of `text` that first waits for any release of the same device.
  std::unique_ptr<Attempt> Begin(const std::string& text);
  // Waits for an attempt; Opened moves its source into `source`.
  Outcome Finish(std::unique_ptr<Attempt>& attempt, std::chrono::milliseconds wait,
                 std::unique_ptr<FrameSource>& source);
  // Abandons an attempt: its device counts as being released until its open has ended.
  void Drop(std::unique_ptr<Attempt>& attempt);
  // The note of an attempt in progress.
  static std::string NoteOf(const std::unique_ptr<Attempt>& attempt);
  // Whether the source in use, just ended, opens again.
  bool Reopens() const;

  std::shared_ptr<PendingReleases> releases_;
  std::unique_ptr<Closer> closer_;
  SourceOpener opener_;
  std::chrono::milliseconds releaseWait_;
  bool loop_ = false;
  std::unique_ptr<FrameSource> source_;
  std::string sourceText_;
  std::unique_ptr<Attempt> open_, switch_, reopen_;
  std::string error_;
  std::vector<std::pair<SourceProperty, double>> requests_;
  bool tookFrame_ = false;  // the source in use gave a frame: one that gives none never loops
  bool ended_ = false;      // the source in use ended and did not open again for the loop
};

}  // namespace morvik
