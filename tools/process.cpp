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

// The run's report: frames, rate, mean stage times and why it ended.
void PrintReport(std::ostream& report, int64_t frames, int64_t refused, int64_t dropped,
                 double seconds, const StageTotals& totals, const std::string& why) {
  const auto mean = [&](double total) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", frames > 0 ? total * 1000.0 / double(frames) : 0.0);
    return std::string(text);
  };
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? double(frames) / seconds : 0.0);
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

}  // namespace

RunResult RunProcess(const ProcessOptions& options, std::ostream& report) {
  return RunProcess(options, report, nullptr);
}

RunResult RunProcess(const ProcessOptions& options, std::ostream& report,
                     const std::atomic<bool>* stop, std::ostream* log) {
  if (options.replay) return RunReplay(options, report);
  if (options.listControls) return ListCameraControls(options, report);
  const auto stopped = [stop] { return stop != nullptr && stop->load(); };
  if (RunResult prepared = PrepareFolders(options, log); prepared.status != kExitOk) {
    return prepared;
  }
  // The image codecs are set up on their first use, and a library among them ends the program
  // when memory runs out then: they are set up now, before the run's images take any.
  if (options.outputDir) cv::haveImageWriter("." + options.ext);
  StageTotals totals;
  int64_t frames = 0;
  int64_t dropped = -1;  // what the source says it skipped, once it is open
  int64_t refused = 0;
  Clock::time_point start;
  // Every ending after the open prints the report, and with --verbose a line that says why.
  const auto report_end = [&](const std::string& why) {
    const double seconds =
        frames > 0 ? std::chrono::duration<double>(Clock::now() - start).count() : 0.0;
    PrintReport(report, frames, refused, dropped, seconds, totals, why);
    if (log != nullptr) *log << "morvik-process: ended after " << frames << " frames: " << why << "\n";
  };

  // The open runs on a thread of its own, so that Ctrl+C ends a wait for a source that never
  // opens (a pipeline whose sender is silent, a FIFO without a writer).
  const auto openTimeout =
      std::chrono::milliseconds(static_cast<int64_t>(options.timeoutSeconds * 1000.0));
  std::string error;
  std::unique_ptr<FrameSource> source;
  // However the run ends, the source goes within the stop bound.
  const ReleaseOnReturn release{source};
  {
    const std::string text = options.source;
    SourceOpening opening([text, openTimeout](std::string& why) {
      return OpenSource(text, why, openTimeout);
    });
    while (!opening.Wait(std::chrono::milliseconds(50))) {
      if (stopped()) {
        report_end("interrupted while opening the source");
        return {};
      }
    }
    source = opening.Take(error);
  }
  // Memory that ran out is no fault of the source.
  const auto sourceStatus = [](const std::string& reason) {
    return IsOutOfMemoryReason(reason) ? kExitFailure : kExitSourceFailed;
  };
  if (!source) return Failure(sourceStatus(error), error);
  if (log != nullptr) *log << "morvik-process: reading " << options.source << "\n";
  if (RunResult set = SetCameraControls(options); set.status != kExitOk) return set;
  if (options.cameraSize) {
    source->Set(SourceProperty::FrameWidth, options.cameraSize->width);
    source->Set(SourceProperty::FrameHeight, options.cameraSize->height);
  }
  if (options.cameraRate) source->Set(SourceProperty::FramesPerSecond, *options.cameraRate);
  // A slow source gets at least three of its frame periods.
  const double rate = source->Get(SourceProperty::FramesPerSecond);
  const double timeout =
      rate > 0 ? std::max(options.timeoutSeconds, 3.0 / rate) : options.timeoutSeconds;

  const PassSettings settings = SettingsFor(options);
  const PassParameters& parameters = settings.parameters;

  const CaptureRecord facts =
      RunFacts(options, "", source->Get(SourceProperty::FrameWidth),
               source->Get(SourceProperty::FrameHeight), rate);
  RunRecord runRecord(facts);
  std::unique_ptr<Recorder> recorder;
  // Ends the recording and writes the run's record; a status for the first that fails.
  const auto finish = [&](const std::string& reason, const WorkingImages& done,
                          bool cutShort) -> RunResult {
    if (recorder) {
      const RecordingSummary summary = recorder->Stop(reason, cutShort);
      const std::string recordError = recorder->recordError();
      report << "recorded: " << summary.framesWritten << " frames into "
             << recorder->fileNames()[0] << ", " << recorder->fileNames()[1] << " and "
             << recorder->fileNames()[2] << "\n";
      recorder.reset();
      if (!summary.complete) return Failure(kExitOutputFailed, "recording " + summary.stopReason);
      if (!recordError.empty()) return Failure(kExitOutputFailed, recordError);
    }
    if (options.outputDir) {
      std::string why;
      if (!runRecord.Write(*options.outputDir, parameters, done, why)) {
        return Failure(kExitOutputFailed, why);
      }
      report << "record: " << runRecord.name() << "\n";
    }
    return {};
  };

  WorkingImages images;
  // Ends the run with its report, the recording and the record; `failure` when it failed.
  const auto end = [&](const std::string& why, const std::string& recordingReason,
                       RunResult failure) -> RunResult {
    dropped = source->droppedFrames();
    report_end(why);
    // A run that failed leaves its recording incomplete.
    const RunResult finished = finish(recordingReason, images, failure.status != kExitOk);
    if (failure.status != kExitOk) return failure;
    return finished;
  };
  // How far through a file that knows its length the run came.
  const auto through = [&] {
    const int64_t count = source->frameCount();
    return count > 0 && frames < count ? " after " + std::to_string(frames) + " of its " +
                                             std::to_string(count) + " frames"
                                       : std::string();
  };

  cv::Mat shown[3];
  while (!options.frames || frames < *options.frames) {
    bool interrupted = false;
    const FrameStatus status = TakeWithin(*source, timeout, stop, interrupted);
    if (interrupted) return end("interrupted" + through(), "interrupted", {});
    if (status == FrameStatus::Ended) {
      const std::string reason = source->endReason();
      if (frames == 0) {
        return Failure(sourceStatus(reason), "'" + options.source + "' gave no frame" +
                                                 (reason.empty() ? "" : ": " + reason));
      }
      if (reason.empty()) return end("the source's end", "source ended", {});
      if (reason == kLastFrameCutShort) {
        return end(reason, "source failed: " + reason,
                   Failure(kExitSourceFailed, "'" + options.source + "': " + reason));
      }
      const std::string failed = IsOutOfMemoryReason(reason) ? reason : "source failed: " + reason;
      return end(failed, failed,
                 Failure(sourceStatus(reason), "'" + options.source + "': " + reason));
    }
    if (status == FrameStatus::NotReady) {
      // The reader may be stuck inside the source's own read; dropping the source leaves it.
      const std::string why = "no frame from '" + options.source + "' for " + SecondsText(std::chrono::duration<double>(timeout));
      if (frames == 0) return Failure(kExitSourceFailed, why);
      return end(why, "source stalled", Failure(kExitSourceFailed, why));
    }
    const Image& frame = *source->frame();
    if (frames == 0) {
      start = Clock::now();
      if (!frame.is8U()) {
        return Failure(kExitSourceFailed, "'" + options.source + "' gives " +
                                              DepthName(frame.mat.depth()) +
                                              " frames; only 8-bit frames are processed");
      }
      const PassSetup setup = SetUpPass(settings, frame.mat.size(), frame.channels());
      const cv::Size working = setup.workingSize;
      if (!AllocateWorkingImages(images, working, frame.channels(), setup.counts)) {
        return Failure(kExitFailure, "cannot allocate the working images at " +
                                         std::to_string(working.width) + "x" +
                                         std::to_string(working.height));
      }
      // What the first frame says of itself and the format it runs in, for the records.
      runRecord.SetFirstFrame(frame, setup.counts);
      if (options.recordDir) {
        std::string why;
        recorder = StartRecording(options, *options.recordDir, working, rate, runRecord.facts(),
                                  parameters, images, why);
        if (!recorder) return Failure(kExitOutputFailed, "cannot record: " + why);
      }
    }
    if (!frame.is8U()) ++refused;
    const PassTimes times = RunPass(frame, images, parameters);
    if (times.edgeResult == -1) {
      // The same arguments would be refused for every frame: said once, and the run ends.
      const std::string why = DetectorRefusal(parameters);
      return end("the edge detector refused its arguments", "detector refused",
                 Failure(kExitDetectorRefused, why));
    }
    const auto displayStart = Clock::now();
    const Image* views[] = {images.sourceImage.get(), images.colorImage.get(),
                            images.edgeImage.get()};
    int scaled[3];
    ScaleForDisplayAll(views, 3, options.display, shown, scaled);
    totals.Add(times, std::chrono::duration<double>(Clock::now() - displayStart).count());
    // Every view and the display size are valid, so a copy that is not made found no memory.
    if (scaled[0] != 0 || scaled[1] != 0 || scaled[2] != 0) {
      const std::string why = "out of memory for the display copies";
      return end(why, "out of memory", Failure(kExitFailure, why));
    }
    ++frames;
    if (recorder) {
      // Every frame goes into the videos: the run waits for the writers instead of dropping.
      const double at = std::chrono::duration<double>(Clock::now() - start).count();
      recorder->Offer(images.sourceImage->mat, images.colorImage->mat, images.edgeImage->mat, at,
                      true);
      if (recorder->failed()) {
        const std::string why = "recording failed";
        return end(why, "write failed", {});
      }
    }
    if (options.outputDir) runRecord.AddFrame(frames, images);

    if (options.outputDir) {
      if (std::optional<Ending> failed =
              WriteViews(*options.outputDir, options.ext, frames, images, runRecord)) {
        return end(failed->why, failed->recordingReason, failed->failure);
      }
    }
  }
  return end("--frames " + std::to_string(frames) + " done", "all frames done", {});
}

}  // namespace morvik::tool
