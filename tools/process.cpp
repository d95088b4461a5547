#include "tools/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "pixel/ops.h"
#include "pass/pass.h"
#include "pass/pass_setup.h"
#include "source/bounded_release.h"
#include "source/opening.h"
#include "record/camera_facts.h"
#include "record/capture.h"
#include "record/capture_numbers.h"
#include "record/output_folder.h"
#include "record/recorder.h"
#include "record/digest.h"
#include "record/write_once.h"
#include "pass/settings.h"
#include "source/source.h"
#include "tools/camera_setup.h"
#include "tools/records.h"

namespace morvik::tool {

namespace {

using Clock = std::chrono::steady_clock;

RunResult Failure(int status, std::string error) {
  return {status, std::move(error)};
}

// How writing an image went.
enum class Written { Ok, Failed, OutOfMemory };

// Writes an image and gives the digest of the bytes written; on failure, why. A four-channel
// image is written as its three color channels. The file is only made once its bytes are encoded.
Written WriteImage(const std::string& path, const Image& image, const std::string& ext,
                   std::string& sha256, std::string& why) {
  std::vector<int> params;
  if (ext == "jpg") params = {cv::IMWRITE_JPEG_QUALITY, 100};
  std::vector<uchar> bytes;
  try {
    cv::Mat color;
    if (image.mat.channels() == 4) cv::cvtColor(image.mat, color, cv::COLOR_BGRA2BGR);
    if (!cv::imencode("." + ext, color.empty() ? image.mat : color, bytes, params)) {
      why = "cannot encode it";
      return Written::Failed;
    }
  } catch (const cv::Exception& e) {
    if (e.code == cv::Error::StsNoMem) return Written::OutOfMemory;
    // An encoder that fails inside (its own memory ran out, say) trips one of OpenCV's checks,
    // whose text spans lines and names the library's source, not the failure.
    why = "cannot encode it";
    return Written::Failed;
  } catch (const std::bad_alloc&) {
    return Written::OutOfMemory;
  }
  // Under a temporary name first: a file under its final name is always whole.
  const int error = WriteWholeFile(path, bytes.data(), bytes.size(), Placing::Replace);
  if (error != 0) {
    why = ErrorText(error);
    return Written::Failed;
  }
  sha256 = Sha256Hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  return Written::Ok;
}

std::string DepthName(int depth) {
  switch (depth) {
    case CV_8U:
      return "8-bit unsigned";
    case CV_8S:
      return "8-bit signed";
    case CV_16U:
      return "16-bit unsigned";
    case CV_16S:
      return "16-bit signed";
    case CV_32S:
      return "32-bit integer";
    case CV_32F:
      return "32-bit float";
    case CV_64F:
      return "64-bit float";
    default:
      return "unknown";
  }
}

// Waits for the next frame in short slices so that a stop request is seen; NotReady after
// `timeout` without a frame.
FrameStatus TakeWithin(FrameSource& source, double timeout, const std::atomic<bool>* stop,
                       bool& stopped) {
  const auto giveUp = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(timeout));
  for (;;) {
    if (stop != nullptr && stop->load()) {
      stopped = true;
      return FrameStatus::NotReady;
    }
    const FrameStatus status = source.Take(std::chrono::milliseconds(100));
    if (status != FrameStatus::NotReady || Clock::now() >= giveUp) return status;
  }
}

// How long the end of a run waits for its source's release: a pipeline whose element is stuck in
// a read, or asleep in a slow stage, is left behind after it, so the program ends within a second
// of a signal or of its --timeout.
constexpr std::chrono::milliseconds kReleaseBound{500};

// Releases the source it watches as the run returns, within kReleaseBound.
struct ReleaseOnReturn {
  std::unique_ptr<FrameSource>& source;
  ~ReleaseOnReturn() { ReleaseWithin(std::move(source), kReleaseBound); }
};

// Sums of the stage times over the processed frames.
struct StageTotals {
  double normalize = 0, color = 0, edges = 0, crosshair = 0, display = 0;
  void Add(const PassTimes& t, double displaySeconds) {
    normalize += t.normalize;
    color += t.color;
    edges += t.edges;
    crosshair += t.crosshair;
    display += displaySeconds;
  }
};

// The run's report: frames, rate (frames a second over the intervals between the frames'
// arrivals: `seconds` from the first to the last), mean stage times and why it ended.
void PrintReport(std::ostream& report, int64_t frames, int64_t refused, int64_t dropped,
                 double seconds, const StageTotals& totals, const std::string& why) {
  const auto mean = [&](double total) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", frames > 0 ? total * 1000.0 / double(frames) : 0.0);
    return std::string(text);
  };
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f",
                frames > 1 && seconds > 0 ? double(frames - 1) / seconds : 0.0);
  report << "frames: " << frames << "\n";
  if (refused > 0) report << "frames refused (not 8-bit): " << refused << "\n";
  report << "rate: " << rate << " frames/s\n";
  if (dropped >= 0) report << "dropped by the camera: " << dropped << "\n";
  const double pass =
      totals.normalize + totals.color + totals.edges + totals.crosshair + totals.display;
  report << "mean ms per frame: normalize " << mean(totals.normalize) << ", color "
         << mean(totals.color) << ", edges " << mean(totals.edges) << ", crosshair "
         << mean(totals.crosshair) << ", display " << mean(totals.display) << ", pass "
         << mean(pass) << "\n";
  report << "ended: " << why << "\n";
}

// Makes or checks the output and recording folders; a failure for the first that cannot be used.
RunResult PrepareFolders(const ProcessOptions& options, std::ostream* log) {
  for (const std::optional<std::string>& dir : {options.outputDir, options.recordDir}) {
    if (!dir) continue;
    const OutputFolder folder = PrepareOutputFolder(*dir);
    if (!folder.usable) {
      return Failure(kExitOutputFailed, "output folder '" + *dir + "' " + folder.problem);
    }
    if (folder.created && log != nullptr) {
      *log << "morvik-process: made the folder '" << *dir << "'\n";
    }
  }
  return {};
}

// The pass's settings the options give.
PassSettings SettingsFor(const ProcessOptions& options) {
  PassSettings settings;
  settings.colorFormat = options.format;
  settings.parameters.colorModelCode = options.model;
  settings.parameters.differencePercent = options.percent;
  settings.parameters.sobelX = options.sobelX;
  settings.parameters.sobelY = options.sobelY;
  settings.parameters.crosshair = options.crosshair;
  settings.workingSize = options.size;
  return settings;
}

// Starts recording the run's three views into `folder`; null with `why` when it cannot.
std::unique_ptr<Recorder> StartRecording(const ProcessOptions& options, const std::string& folder,
                                         cv::Size working, double rate, CaptureRecord facts,
                                         const PassParameters& parameters,
                                         const WorkingImages& images, std::string& why) {
  RecordingSetup setup;
  setup.folder = folder;
  setup.clockNumber = ClockNumber(std::time(nullptr));
  setup.size = working;
  // A camera's rate is measured over the recording; other sources give their own.
  const ParsedSource parsed = ParseSourceText(options.source);
  const bool camera = parsed.description && parsed.description->kind == SourceKind::Camera;
  setup.rate = camera ? 0.0 : rate;
  // A file is read as fast as it decodes: its own rate is its frames' rate. Live sources
  // pace their frames, and a rate they report that the frames do not keep is measured.
  setup.measureRate = !parsed.description || parsed.description->kind != SourceKind::File;
  setup.facts = std::move(facts);
  SetPassFacts(setup.facts, parameters, images);
  setup.yieldToStream = false;  // every frame is recorded: the run waits for the writers
  return Recorder::Start(std::move(setup), why);
}

// How a run ends when it fails: the reason it reports, the reason its recording gives, and the
// failure it returns.
struct Ending {
  std::string why;
  std::string recordingReason;
  RunResult failure;
};

// Writes frame `frame`'s three views into `folder` and adds each file to the run's record; the
// ending when one could not be written.
std::optional<Ending> WriteViews(const std::string& folder, const std::string& ext, int64_t frame,
                                 const WorkingImages& images, RunRecord& runRecord) {
  const std::filesystem::path dir(folder);
  const std::string suffix = std::to_string(frame) + "." + ext;
  const std::pair<const char*, const Image*> outputs[] = {{"SOURCE", images.sourceImage.get()},
                                                          {"COLOR", images.colorImage.get()},
                                                          {"EDGE", images.edgeImage.get()}};
  for (const auto& [name, image] : outputs) {
    const std::string path = (dir / (name + suffix)).string();
    std::string sha256, why;
    const Written written = WriteImage(path, *image, ext, sha256, why);
    if (written == Written::OutOfMemory) {
      const std::string failure = "out of memory while encoding '" + path + "'";
      return Ending{failure, "out of memory", Failure(kExitFailure, failure)};
    }
    if (written == Written::Failed) {
      const std::string failure = "cannot write '" + path + "': " + why;
      return Ending{"write failed: " + failure, "write failed",
                    Failure(kExitOutputFailed, failure)};
    }
    runRecord.AddFile(name + suffix, sha256);
  }
  return std::nullopt;
}

// Memory that ran out is no fault of the source.
int SourceFailureStatus(const std::string& reason) {
  return IsOutOfMemoryReason(reason) ? kExitFailure : kExitSourceFailed;
}

// One run of the pass over a source, from its open to its report: the frames, their record and
// their recording.
class FrameRun {
 public:
  FrameRun(const ProcessOptions& options, std::ostream& report, const std::atomic<bool>* stop,
           std::ostream* log)
      : options_(options), report_(report), stop_(stop), log_(log),
        settings_(SettingsFor(options)) {}

  // Opens the source into `source` on a thread of its own; how the run ended when it did so
  // before the source opened (interrupted, or the source failed).
  std::optional<RunResult> Open(std::unique_ptr<FrameSource>& source);

  // Runs the open source frame by frame to the run's end.
  RunResult Process(FrameSource& source);

 private:
  // Sets the camera's controls, size and rate and takes the source's facts for the records; a
  // failure when a control is refused.
  std::optional<RunResult> SetUp();
  // Takes one frame and runs it through the pass into the outputs; how the run ended, if it did.
  std::optional<RunResult> Step();
  // The ending for a source that says it has ended, or the failure when it gave no frame.
  RunResult SourceEnded();
  // The ending for a source that gave no frame within the timeout.
  RunResult Stalled();
  // Makes the working images for the first frame and starts the recording; a failure when it
  // cannot.
  std::optional<RunResult> FirstFrame(const Image& frame);
  // Runs the pass and the timed display copies on one frame; the ending when either failed.
  std::optional<RunResult> PassFrame(const Image& frame);
  // Gives the pass's images to the recording and the output folder; the ending when one failed.
  std::optional<RunResult> KeepFrame();
  // Ends the run with its report, the recording and the record; the ending's failure, if any.
  RunResult End(const Ending& ending);
  // Ends the recording and writes the run's record; a failure for the first that fails.
  RunResult Finish(const std::string& recordingReason, bool cutShort);
  // Prints the report, and with --verbose a line that says why the run ended.
  void ReportEnd(const std::string& why);
  // How far through a file that knows its length the run came (" after N of its M frames").
  std::string Through() const;

  const ProcessOptions& options_;
  std::ostream& report_;
  const std::atomic<bool>* stop_;
  std::ostream* log_;
  const PassSettings settings_;
  FrameSource* source_ = nullptr;
  double rate_ = 0;     // the source's own rate, 0 when it gives none
  double timeout_ = 0;  // longest wait for a frame
  std::optional<RunRecord> record_;
  std::unique_ptr<Recorder> recorder_;
  WorkingImages images_;
  cv::Mat shown_[3];  // the display copies, kept from frame to frame
  StageTotals totals_;
  int64_t frames_ = 0;
  int64_t refused_ = 0;
  int64_t dropped_ = -1;  // what the source says it skipped, once it is open
  // The arrivals of the first and of the last frame: the rate is measured between them, as a
  // live source's frames come at its rate whatever the time a pass takes.
  Clock::time_point start_, last_;
};

std::optional<RunResult> FrameRun::Open(std::unique_ptr<FrameSource>& source) {
  // The open runs on a thread of its own, so that Ctrl+C ends a wait for a source that never
  // opens (a pipeline whose sender is silent, a FIFO without a writer).
  const auto openTimeout =
      std::chrono::milliseconds(static_cast<int64_t>(options_.timeoutSeconds * 1000.0));
  const std::string text = options_.source;
  SourceOpening opening(
      [text, openTimeout](std::string& why) { return OpenSource(text, why, openTimeout); });
  while (!opening.Wait(std::chrono::milliseconds(50))) {
    if (stop_ != nullptr && stop_->load()) {
      ReportEnd("interrupted while opening the source");
      return RunResult{};
    }
  }
  std::string error;
  source = opening.Take(error);
  if (!source) return Failure(SourceFailureStatus(error), error);
  if (log_ != nullptr) *log_ << "morvik-process: reading " << options_.source << "\n";
  return std::nullopt;
}

RunResult FrameRun::Process(FrameSource& source) {
  source_ = &source;
  if (std::optional<RunResult> failed = SetUp()) return *failed;
  while (!options_.frames || frames_ < *options_.frames) {
    if (std::optional<RunResult> ended = Step()) return *ended;
  }
  return End({"--frames " + std::to_string(frames_) + " done", "all frames done", {}});
}

std::optional<RunResult> FrameRun::SetUp() {
  if (RunResult set = SetCameraControls(options_); set.status != kExitOk) return set;
  if (options_.cameraSize) {
    source_->Set(SourceProperty::FrameWidth, options_.cameraSize->width);
    source_->Set(SourceProperty::FrameHeight, options_.cameraSize->height);
  }
  if (options_.cameraRate) source_->Set(SourceProperty::FramesPerSecond, *options_.cameraRate);
  // A slow source gets at least three of its frame periods.
  rate_ = source_->Get(SourceProperty::FramesPerSecond);
  timeout_ = rate_ > 0 ? std::max(options_.timeoutSeconds, 3.0 / rate_) : options_.timeoutSeconds;
  record_.emplace(RunFacts(options_, "", source_->Get(SourceProperty::FrameWidth),
                           source_->Get(SourceProperty::FrameHeight), rate_));
  return std::nullopt;
}

std::optional<RunResult> FrameRun::Step() {
  bool interrupted = false;
  const FrameStatus status = TakeWithin(*source_, timeout_, stop_, interrupted);
  if (interrupted) return End({"interrupted" + Through(), "interrupted", {}});
  if (status == FrameStatus::Ended) return SourceEnded();
  if (status == FrameStatus::NotReady) return Stalled();
  const Image& frame = *source_->frame();
  last_ = Clock::now();
  if (frames_ == 0) {
    if (std::optional<RunResult> failed = FirstFrame(frame)) return failed;
  }
  if (std::optional<RunResult> ended = PassFrame(frame)) return ended;
  return KeepFrame();
}

RunResult FrameRun::SourceEnded() {
  const std::string reason = source_->endReason();
  if (frames_ == 0) {
    return Failure(SourceFailureStatus(reason), "'" + options_.source + "' gave no frame" +
                                                    (reason.empty() ? "" : ": " + reason));
  }
  if (reason.empty()) return End({"the source's end", "source ended", {}});
  const std::string error = "'" + options_.source + "': " + reason;
  if (reason == kLastFrameCutShort) {
    return End({reason, "source failed: " + reason, Failure(kExitSourceFailed, error)});
  }
  const std::string failed = IsOutOfMemoryReason(reason) ? reason : "source failed: " + reason;
  return End({failed, failed, Failure(SourceFailureStatus(reason), error)});
}

RunResult FrameRun::Stalled() {
  // The reader may be stuck inside the source's own read; dropping the source leaves it.
  const std::string why = "no frame from '" + options_.source + "' for " +
                          SecondsText(std::chrono::duration<double>(timeout_));
  if (frames_ == 0) return Failure(kExitSourceFailed, why);
  return End({why, "source stalled", Failure(kExitSourceFailed, why)});
}

std::optional<RunResult> FrameRun::FirstFrame(const Image& frame) {
  start_ = last_;
  if (!frame.is8U()) {
    return Failure(kExitSourceFailed, "'" + options_.source + "' gives " +
                                          DepthName(frame.mat.depth()) +
                                          " frames; only 8-bit frames are processed");
  }
  const PassSetup setup = SetUpPass(settings_, frame.mat.size(), frame.channels());
  const cv::Size working = setup.workingSize;
  if (!AllocateWorkingImages(images_, working, frame.channels(), setup.counts)) {
    return Failure(kExitFailure, "cannot allocate the working images at " +
                                     std::to_string(working.width) + "x" +
                                     std::to_string(working.height));
  }
  // What the first frame says of itself and the format it runs in, for the records.
  record_->SetFirstFrame(frame, setup.counts);
  if (options_.outputDir || options_.recordDir) {
    record_->SetCameraControls(CameraControlValues(options_.source));
  }
  if (options_.recordDir) {
    std::string why;
    recorder_ = StartRecording(options_, *options_.recordDir, working, rate_, record_->facts(),
                               settings_.parameters, images_, why);
    if (!recorder_) return Failure(kExitOutputFailed, "cannot record: " + why);
  }
  return std::nullopt;
}

std::optional<RunResult> FrameRun::PassFrame(const Image& frame) {
  if (!frame.is8U()) ++refused_;
  const PassTimes times = RunPass(frame, images_, settings_.parameters);
  if (times.edgeResult == -1) {
    // The same arguments would be refused for every frame: said once, and the run ends.
    return End({"the edge detector refused its arguments", "detector refused",
                Failure(kExitDetectorRefused, DetectorRefusal(settings_.parameters))});
  }
  const auto displayStart = Clock::now();
  const Image* views[] = {images_.sourceImage.get(), images_.colorImage.get(),
                          images_.edgeImage.get()};
  int scaled[3];
  ScaleForDisplayAll(views, 3, options_.display, shown_, scaled);
  totals_.Add(times, std::chrono::duration<double>(Clock::now() - displayStart).count());
  // Every view and the display size are valid, so a copy that is not made found no memory.
  if (scaled[0] != 0 || scaled[1] != 0 || scaled[2] != 0) {
    const std::string why = "out of memory for the display copies";
    return End({why, "out of memory", Failure(kExitFailure, why)});
  }
  ++frames_;
  return std::nullopt;
}

std::optional<RunResult> FrameRun::KeepFrame() {
  if (recorder_) {
    // Every frame goes into the videos: the run waits for the writers instead of dropping.
    const double at = std::chrono::duration<double>(Clock::now() - start_).count();
    recorder_->Offer(images_.sourceImage->mat, images_.colorImage->mat, images_.edgeImage->mat,
                     at, true);
    if (recorder_->failed()) return End({"recording failed", "write failed", {}});
  }
  if (!options_.outputDir) return std::nullopt;
  record_->AddFrame(frames_, images_);
  if (std::optional<Ending> failed =
          WriteViews(*options_.outputDir, options_.ext, frames_, images_, *record_)) {
    return End(*failed);
  }
  return std::nullopt;
}

RunResult FrameRun::End(const Ending& ending) {
  dropped_ = source_->droppedFrames();
  ReportEnd(ending.why);
  // A run that failed leaves its recording incomplete.
  const bool failed = ending.failure.status != kExitOk;
  const RunResult finished = Finish(ending.recordingReason, failed);
  return failed ? ending.failure : finished;
}

RunResult FrameRun::Finish(const std::string& recordingReason, bool cutShort) {
  if (recorder_) {
    const RecordingSummary summary = recorder_->Stop(recordingReason, cutShort);
    const std::string recordError = recorder_->recordError();
    const std::vector<std::string> names = recorder_->fileNames();
    report_ << "recorded: " << summary.framesWritten << " frames into " << names[0] << ", "
            << names[1] << " and " << names[2] << "\n";
    recorder_.reset();
    if (!summary.complete) return Failure(kExitOutputFailed, "recording " + summary.stopReason);
    if (!recordError.empty()) return Failure(kExitOutputFailed, recordError);
  }
  if (options_.outputDir) {
    std::string why;
    if (!record_->Write(*options_.outputDir, settings_.parameters, images_, why)) {
      return Failure(kExitOutputFailed, why);
    }
    report_ << "record: " << record_->name() << "\n";
  }
  return {};
}

void FrameRun::ReportEnd(const std::string& why) {
  const double seconds =
      frames_ > 1 ? std::chrono::duration<double>(last_ - start_).count() : 0.0;
  PrintReport(report_, frames_, refused_, dropped_, seconds, totals_, why);
  if (log_ != nullptr) {
    *log_ << "morvik-process: ended after " << frames_ << " frames: " << why << "\n";
  }
}

std::string FrameRun::Through() const {
  const int64_t count = source_->frameCount();
  if (count <= 0 || frames_ >= count) return {};
  return " after " + std::to_string(frames_) + " of its " + std::to_string(count) + " frames";
}

}  // namespace

RunResult RunProcess(const ProcessOptions& options, std::ostream& report) {
  return RunProcess(options, report, nullptr);
}

RunResult RunProcess(const ProcessOptions& options, std::ostream& report,
                     const std::atomic<bool>* stop, std::ostream* log) {
  if (options.replay) return RunReplay(options, report);
  if (options.listControls) return ListCameraControls(options, report);
  if (RunResult prepared = PrepareFolders(options, log); prepared.status != kExitOk) {
    return prepared;
  }
  // The image codecs are set up on their first use, and a library among them ends the program
  // when memory runs out then: they are set up now, before the run's images take any.
  if (options.outputDir) cv::haveImageWriter("." + options.ext);
  std::unique_ptr<FrameSource> source;
  // However the run ends, the source goes within the stop bound, once the run's images and
  // recording have gone.
  const ReleaseOnReturn release{source};
  FrameRun run(options, report, stop, log);
  if (std::optional<RunResult> ended = run.Open(source)) return *ended;
  return run.Process(*source);
}

}  // namespace morvik::tool
