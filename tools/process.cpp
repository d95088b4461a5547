#include "tools/process.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <system_error>
#include <vector>

#include "pixel/ops.h"
#include "stream/pass.h"
#include "stream/recorder.h"
#include "stream/sha256.h"
#include "stream/settings.h"
#include "stream/source.h"
#include "tools/records.h"

namespace morvik::tool {

namespace {

using Clock = std::chrono::steady_clock;

RunResult Failure(int status, std::string error) {
  return {status, std::move(error)};
}

// Checks that the output folder exists and takes files.
bool OutputFolderUsable(const std::string& dir, std::string& why) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    why = "is not a folder";
    return false;
  }
  const auto probe = std::filesystem::path(dir) / ".morvik-write-test";
  FILE* f = std::fopen(probe.c_str(), "wb");
  if (f == nullptr) {
    why = "cannot be written";
    return false;
  }
  std::fclose(f);
  std::filesystem::remove(probe, ec);
  return true;
}

// Writes an image and gives the digest of the bytes written.
bool WriteImage(const std::string& path, const Image& image, const std::string& ext,
                std::string& sha256) {
  std::vector<int> params;
  if (ext == "jpg") params = {cv::IMWRITE_JPEG_QUALITY, 100};
  std::vector<uchar> bytes;
  try {
    if (!cv::imencode("." + ext, image.mat, bytes, params)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) sha256 = Sha256Hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  return ok;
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

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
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

void PrintReport(std::ostream& report, int64_t frames, int64_t refused, double seconds,
                 const StageTotals& totals) {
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
  const double pass =
      totals.normalize + totals.color + totals.edges + totals.crosshair + totals.display;
  report << "mean ms per frame: normalize " << mean(totals.normalize) << ", color "
         << mean(totals.color) << ", edges " << mean(totals.edges) << ", crosshair "
         << mean(totals.crosshair) << ", display " << mean(totals.display) << ", pass "
         << mean(pass) << "\n";
}

}  // namespace

RunResult RunProcess(const ProcessOptions& options, std::ostream& report) {
  return RunProcess(options, report, nullptr);
}

RunResult RunProcess(const ProcessOptions& options, std::ostream& report,
                     const std::atomic<bool>* stop) {
  if (options.replay) return RunReplay(options, report);
  for (const std::optional<std::string>& dir : {options.outputDir, options.recordDir}) {
    if (!dir) continue;
    std::string why;
    if (!OutputFolderUsable(*dir, why)) {
      return Failure(kExitOutputFailed, "output folder '" + *dir + "' " + why);
    }
  }
  std::string error;
  std::unique_ptr<FrameSource> source =
      OpenSource(options.source, error,
                 std::chrono::milliseconds(static_cast<int64_t>(options.timeoutSeconds * 1000.0)));
  if (!source) return Failure(kExitSourceFailed, error);
  if (options.cameraSize) {
    source->Set(SourceProperty::FrameWidth, options.cameraSize->width);
    source->Set(SourceProperty::FrameHeight, options.cameraSize->height);
  }
  if (options.cameraRate) source->Set(SourceProperty::FramesPerSecond, *options.cameraRate);
  // A slow source gets at least three of its frame periods.
  const double rate = source->Get(SourceProperty::FramesPerSecond);
  const double timeout =
      rate > 0 ? std::max(options.timeoutSeconds, 3.0 / rate) : options.timeoutSeconds;

  PassParameters parameters;
  parameters.colorModelCode = options.model;
  parameters.differencePercent = options.percent;
  parameters.sobelX = options.sobelX;
  parameters.sobelY = options.sobelY;
  parameters.crosshair = options.crosshair;

  const CaptureRecord facts =
      RunFacts(options, "", source->Get(SourceProperty::FrameWidth),
               source->Get(SourceProperty::FrameHeight), rate);
  RunRecord runRecord(facts);
  std::unique_ptr<Recorder> recorder;
  // Ends the recording and writes the run's record; a status for the first that fails.
  const auto finish = [&](const std::string& reason, const WorkingImages& done) -> RunResult {
    if (recorder) {
      const RecordingSummary summary = recorder->Stop(reason);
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
  StageTotals totals;
  cv::Mat shown[3];
  int64_t frames = 0;
  int64_t refused = 0;
  bool ended = false;
  bool interrupted = false;
  Clock::time_point start;
  while (!options.frames || frames < *options.frames) {
    bool stopped = false;
    const FrameStatus status = TakeWithin(*source, timeout, stop, stopped);
    if (stopped) {
      interrupted = true;
      break;
    }
    if (status == FrameStatus::Ended) {
      ended = true;
      break;
    }
    if (status == FrameStatus::NotReady) {
      // The reader may be stuck inside the source's own read; it is left behind, not joined.
      source.release();
      return Failure(kExitSourceFailed,
                     "no frame from '" + options.source + "' for " + Seconds(timeout) + " s");
    }
    const Image& frame = *source->frame();
    if (frames == 0) {
      start = Clock::now();
      if (!frame.is8U()) {
        return Failure(kExitSourceFailed, "'" + options.source + "' gives " +
                                              DepthName(frame.mat.depth()) +
                                              " frames; only 8-bit frames are processed");
      }
      const cv::Size working = options.size.value_or(frame.mat.size());
      if (!AllocateWorkingImages(images, working, frame.channels(),
                                 ChannelsForFormat(options.format, frame.channels()))) {
        return Failure(kExitFailure, "cannot allocate the working images");
      }
      if (options.recordDir) {
        RecordingSetup setup;
        setup.folder = *options.recordDir;
        setup.clockNumber = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
        setup.size = working;
        // A camera's rate is measured over the recording; other sources give their own.
        const ParsedSource parsed = ParseSourceText(options.source);
        const bool camera = parsed.description && parsed.description->kind == SourceKind::Camera;
        setup.rate = camera ? 0.0 : (rate > 0 ? rate : 30.0);
        setup.facts = facts;
        setup.yieldToStream = false;  // every frame is recorded: the run waits for the writers
        setup.facts.reportedFormat = StatusTextFor(HeaderString(frame.colorModel));
        std::string why;
        recorder = Recorder::Start(std::move(setup), why);
        if (!recorder) return Failure(kExitOutputFailed, "cannot record: " + why);
      }
    }
    if (!frame.is8U()) ++refused;
    const PassTimes times = RunPass(frame, images, parameters);
    const auto displayStart = Clock::now();
    const Image* views[] = {images.sourceImage.get(), images.colorImage.get(),
                            images.edgeImage.get()};
    int scaled[3];
    ScaleForDisplayAll(views, 3, options.display, shown, scaled);
    totals.Add(times, std::chrono::duration<double>(Clock::now() - displayStart).count());
    ++frames;
    if (recorder) {
      // Every frame goes into the videos: the run waits for the writers instead of dropping.
      const double at = std::chrono::duration<double>(Clock::now() - start).count();
      recorder->Offer(images.sourceImage->mat, images.colorImage->mat, images.edgeImage->mat, at,
                      true);
      if (recorder->failed()) return finish("write failed", images);
    }
    if (options.outputDir) runRecord.AddFrame(frames, images);

    if (options.outputDir) {
      const std::filesystem::path dir(*options.outputDir);
      const std::string suffix = std::to_string(frames) + "." + options.ext;
      const std::pair<const char*, const Image*> outputs[] = {{"SOURCE", images.sourceImage.get()},
                                                              {"COLOR", images.colorImage.get()},
                                                              {"EDGE", images.edgeImage.get()}};
      for (const auto& [name, image] : outputs) {
        const std::string path = (dir / (name + suffix)).string();
        std::string sha256;
        if (!WriteImage(path, *image, options.ext, sha256)) {
          return Failure(kExitOutputFailed, "cannot write '" + path + "'");
        }
        runRecord.AddFile(name + suffix, sha256);
      }
    }
  }
  const double seconds =
      frames > 0 ? std::chrono::duration<double>(Clock::now() - start).count() : 0.0;
  if (frames == 0 && ended) {
    const std::string reason = source->endReason();
    return Failure(kExitSourceFailed, "'" + options.source + "' gave no frame" +
                                          (reason.empty() ? "" : ": " + reason));
  }
  PrintReport(report, frames, refused, seconds, totals);
  const RunResult finished =
      finish(ended ? "source ended" : interrupted ? "interrupted" : "all frames done", images);
  if (finished.status != kExitOk) return finished;
  if (ended && !source->endReason().empty()) {
    return Failure(kExitSourceFailed, "'" + options.source + "': " + source->endReason());
  }
  return {};
}

}  // namespace morvik::tool
