#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "record/avi_writer.h"
#include "record/capture_record.h"
#include "record/digest.h"

namespace morvik {

// Opens the writer of one video file (OpenMjpegAvi unless a test gives another).
using VideoOpener = std::function<std::unique_ptr<FrameWriter>(
    const std::filesystem::path& path, cv::Size size, double rate, std::string& error)>;

// What a recording needs to start.
struct RecordingSetup {
  std::filesystem::path folder;  // empty: the current folder
  int64_t clockNumber = 0;       // the first number tried; a taken one moves the set up
  cv::Size size;                 // the working size: every image of every pass has it
  double rate = 0;               // the rate the source reports; 0 or less: none
  // Whether the passes' times tell when the frames came (a live stream): the videos then get
  // the rate measured from them when none is reported or the reported one is more than 10 %
  // off. False where frames are taken as fast as they decode (a file read headless), whose
  // reported rate is theirs.
  bool measureRate = true;
  CaptureRecord facts;           // the stream's facts for the recording's record
  size_t queued = 4;             // passes held for the writers before passes are dropped
  // The images a stream lends (Lend), if it lends them: `queued` spare sets are made from them,
  // so that a stream always has samples to move to that the writers do not read.
  std::array<cv::Mat, 3> streamImages;
  // Beside a live stream the encoders run at idle priority, on the time the stream's threads
  // leave, and the record's digests as a batch thread at nice 10. False: at the caller's
  // priority (a run that waits for every frame).
  bool yieldToStream = true;
  VideoOpener openVideo = OpenMjpegAvi;
  // Makes the record's digest of each finished video (FileSha256 unless a test gives another).
  std::function<std::string(const std::filesystem::path& path)> hashFile = FileSha256;
};

// Records the three images of every pass into SOURCE<n>.avi, COLOR<n>.avi and EDGE<n>.avi. Each
// file has a thread of its own that encodes and writes, at a lower priority than the stream's
// own threads unless asked otherwise, and a pass wakes at most one of them, which never takes the
// stream's core (the others are woken by it); a pass only copies its images into a free slot, or
// a stream lends them (the writers read its own samples, and it moves to spare samples before it
// writes again), and a pass that finds no free slot is dropped and counted, so it never waits for
// the disk, nor for a lock the writers hold. A failed write stops the writers; the files keep the
// frames written before it.
// Offer, Lend, Reclaim and Stop are called from one thread (the stream's); the rest from any.
class Recorder {
 public:
  // Creates the three files under one free number; null, with the reason, when one cannot be
  // created (then none is left behind).
  static std::unique_ptr<Recorder> Start(RecordingSetup setup, std::string& error);
  // Stops with "program ended" if still recording.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Hands over the three images of one pass, taken at `seconds` on any steady clock. With `wait`
  // the call waits for a free slot instead of dropping the pass (the headless command). Images
  // of another size or type are dropped. Returns whether the pass was kept.
  bool Offer(const cv::Mat& source, const cv::Mat& color, const cv::Mat& edge, double seconds,
             bool wait = false);
  // The same for a stream that must not spend its pass on copies: the images are only lent, and
  // the writers read their samples in place while the stream shows them. The caller calls Reclaim
  // before it writes the images again. Returns whether the pass was kept (false: dropped, nothing
  // lent).
  bool Lend(const cv::Mat& source, const cv::Mat& color, const cv::Mat& edge, double seconds);
  // Before the stream writes its images again: images whose samples were lent are given other
  // samples of the same sizes and types that no writer reads, the spare set that has waited
  // longest, even when the writers are done (a pass then never writes what the writers have just
  // read); while a writer may still read them and no spare fits, a copy; otherwise they keep
  // theirs. The samples given hold an earlier pass. Never waits for the writers, unless no memory
  // can be had for a copy. Returns whether the images were given other samples.
  bool Reclaim(cv::Mat& source, cv::Mat& color, cv::Mat& edge);
  // Ends the recording: the writers finish what they hold and the files are closed. A thread of
  // the recorder then hashes the videos and writes MORVIK<n>.json, which tells what was written,
  // what was dropped and `reason` (or the write failure), so the call never reads the files back,
  // however long they are. `cutShort`: a failure ended it (a source that failed), and the record
  // says it is incomplete. Later calls return the same summary.
  RecordingSummary Stop(const std::string& reason, bool cutShort = false);
  // Whether the record of a stopped recording has been written (or has failed).
  bool recordFinished() const;

  // True once a write has failed; failure() says why ("SOURCE5.avi: the disk is full").
  bool failed() const;
  std::string failure() const;
  // Passes every video holds so far, and passes dropped.
  int64_t framesWritten() const;
  int64_t framesDropped() const;
  // The number of the set and the names of its files (the three videos, then the record).
  int64_t number() const;
  std::vector<std::string> fileNames() const;
  // Waits for the record of a stopped recording; why it could not be written (empty when it
  // was). The destructor waits for it too.
  std::string recordError() const;

 private:
  struct Impl;
  explicit Recorder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The status note while recording: "REC" and the frames written, and the dropped ones if any.
std::string RecordingNote(int64_t written, int64_t dropped);

}  // namespace morvik
