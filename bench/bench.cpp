// Speed of the pixel operations: the scalar reference, the fast paths on one and on two
// threads, and two baselines (a plain copy of a frame, OpenCV's own Sobel chain); and the pass
// of a 30 frames/s stream and the passes one after the other as fast as they go, each with and
// without its recording.
//
// Names are <Operation>/<variant>/<W>x<H> for the test pattern, the same with "/noise" for
// random noise and with "/photo" for a photograph (Debian's python3-skimage "coffee.png", or the
// file MORVIK_BENCH_PHOTO names) scaled to the size. Compare medians: --benchmark_repetitions=9 --benchmark_report_aggregates_only
// --benchmark_enable_random_interleaving (the repetitions of all cases in a shuffled order).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "pixel/cpu.h"
#include "pixel/image.h"
#include "pixel/ops.h"
#include "pass/pass.h"
#include "source/pattern.h"
#include "pass/inspector.h"
#include "pass/level_counter.h"
#include "pass/probe.h"
#include "record/digest.h"
#include "record/recorder.h"

namespace morvik {
namespace {

enum class Variant { kReference, kFast1, kFast2, kOpenCv, kBaseline };

const char* VariantName(Variant v) {
  switch (v) {
    case Variant::kReference:
      return "reference";
    case Variant::kFast1:
      return "fast1";
    case Variant::kFast2:
      return "fast2";
    case Variant::kOpenCv:
      return "opencv";
    case Variant::kBaseline:
      break;
  }
  return "baseline";
}

// Threads for the pixel operations. OpenCV's own routines (resize, Sobel) stay on the calling
// thread, as in the programs: its pool would otherwise compete with the pixel threads for the
// same cores.
void UseThreads(Variant v) {
  SetPixelThreads(v == Variant::kFast2 ? 2 : 1);
  cv::setNumThreads(1);
}

// What a frame shows: the test pattern (large flat areas, which some paths take shortcuts on),
// uniform noise (the worst case) or a natural photograph.
enum class Content { kPattern, kNoise, kPhoto };

// The photograph at its own size, read once; empty when it cannot be read.
const cv::Mat& Photo() {
  static const cv::Mat photo = [] {
    const char* named = std::getenv("MORVIK_BENCH_PHOTO");
    return cv::imread(named != nullptr && *named ? named : MORVIK_BENCH_PHOTO, cv::IMREAD_COLOR);
  }();
  return photo;
}

// A three-channel BGR frame of the content at `size` (empty when the photograph is missing).
cv::Mat Frame(cv::Size size, Content content) {
  if (content == Content::kPattern) return RenderPatternFrame(size, 40);
  if (content == Content::kPhoto) {
    if (Photo().empty()) return {};
    cv::Mat scaled;
    const bool smaller = size.area() < Photo().size().area();
    cv::resize(Photo(), scaled, size, 0, 0, smaller ? cv::INTER_AREA : cv::INTER_CUBIC);
    return scaled;
  }
  cv::Mat m(size, CV_8UC3);
  cv::RNG rng(12345);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

ImagePtr FrameImage(cv::Size size, Content content) {
  return WrapImage(Frame(size, content).clone());
}

// The one-channel image the Sobel detector reads: the gray levels of the frame.
ImagePtr GrayImage(cv::Size size, Content content) {
  const cv::Mat frame = Frame(size, content);
  cv::Mat gray;
  if (!frame.empty()) cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
  return WrapImage(gray);
}

// False, with the benchmark skipped, when the frame could not be made (no photograph).
bool HaveFrame(benchmark::State& state, const ImagePtr& frame) {
  if (frame && !frame->mat.empty()) return true;
  state.SkipWithError("no photograph (python3-skimage's coffee.png, or MORVIK_BENCH_PHOTO)");
  return false;
}

void Copy(benchmark::State& state, cv::Size size, Content content) {
  const cv::Mat from = Frame(size, content);
  if (from.empty()) {
    state.SkipWithError("no photograph");
    return;
  }
  cv::Mat to(size, CV_8UC3);
  const size_t bytes = from.total() * from.elemSize();
  for (auto _ : state) {
    std::memcpy(to.data, from.data, bytes);
    benchmark::DoNotOptimize(to.data);
    benchmark::ClobberMemory();
  }
}

void Convert(benchmark::State& state, Variant v, int code, int outChannels, cv::Size size,
             Content content) {
  UseThreads(v);
  ImagePtr in = FrameImage(size, content);
  if (!HaveFrame(state, in)) return;
  ImagePtr out = CreateImage(size, CV_8U, outChannels);
  for (auto _ : state) {
    const int r = v == Variant::kReference ? reference::ConvertColorModel(in.get(), out.get(), code)
                                           : ConvertColorModel(in.get(), out.get(), code);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}

void Difference(benchmark::State& state, Variant v, int outChannels, cv::Size size, Content content) {
  UseThreads(v);
  ImagePtr in = FrameImage(size, content);
  if (!HaveFrame(state, in)) return;
  ImagePtr out = CreateImage(size, CV_8U, outChannels);
  for (auto _ : state) {
    const int r = v == Variant::kReference
                      ? reference::DetectEdgesDifference(in.get(), out.get(), 4)
                      : DetectEdgesDifference(in.get(), out.get(), 4);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}

void Sobel(benchmark::State& state, Variant v, cv::Size size, Content content) {
  UseThreads(v);
  ImagePtr in = GrayImage(size, content);
  if (!HaveFrame(state, in)) return;
  ImagePtr out = CreateImage(size, CV_8U, 1);
  cv::Mat d1(size, CV_16SC1), d2(size, CV_16SC1), sum(size, CV_16SC1);
  for (auto _ : state) {
    int r = 0;
    if (v == Variant::kOpenCv) {
      cv::Sobel(in->mat, d1, CV_16S, 1, 0, 3);
      cv::Sobel(in->mat, d2, CV_16S, 0, 1, 3);
      cv::add(d1, d2, sum);
      cv::convertScaleAbs(sum, out->mat, 1.0, 0.0);
    } else if (v == Variant::kReference) {
      r = reference::DetectEdgesSobel(in.get(), out.get(), 1, 0, 3);
    } else {
      r = DetectEdgesSobel(in.get(), out.get(), 1, 0, 3);
    }
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}

// Working images of size `working` for three-channel frames; false, with the benchmark skipped,
// when they cannot be allocated.
bool AllocateOrSkip(benchmark::State& state, WorkingImages& images, cv::Size working,
                    ChannelCounts counts) {
  if (AllocateWorkingImages(images, working, 3, counts)) return true;
  state.SkipWithError("cannot allocate the working images");
  return false;
}

// One whole pass from a 1920 x 1080 camera frame: normalize to the working size, "Relative RGB
// Levels" on three channels, the difference detector to one channel, the crosshair and the
// three display copies at 286 x 214. The fast variants run the stream's RunPass; PassStaged runs
// the same fast steps one after the other over the whole image.
void Pass(benchmark::State& state, Variant v, cv::Size working, Content content,
          bool staged) {
  UseThreads(v);
  ImagePtr frame = FrameImage({1920, 1080}, content);
  if (!HaveFrame(state, frame)) return;
  WorkingImages images;
  if (!AllocateOrSkip(state, images, working, ChannelCounts{3, 1})) return;
  const cv::Size display(286, 214);
  cv::Mat shown[3];
  const bool ref = v == Variant::kReference;
  const PassParameters parameters;  // "Relative RGB Levels", difference 4 %, crosshair
  for (auto _ : state) {
    Image* source = images.sourceImage.get();
    Image* color = images.colorImage.get();
    Image* edge = images.edgeImage.get();
    if (ref) {
      // The plain steps one after the other.
      NormalizeFrame(*frame, *images.sourceImage);
      reference::ConvertColorModel(source, color, kRelativeRgbLevels);
      reference::DetectEdgesDifference(color, edge, 4);
      DrawCrosshair(source, color);
    } else if (staged) {
      // The fast steps one after the other, each over the whole image.
      NormalizeFrame(*frame, *images.sourceImage);
      ConvertColorModel(source, color, kRelativeRgbLevels);
      DetectEdgesDifference(color, edge, 4);
      DrawCrosshair(source, color);
    } else {
      // As the stream runs it: a frame at the working size is made a band of rows at a time.
      RunPass(*frame, images, parameters);
    }
    const Image* views[] = {source, color, edge};
    int scaled[3];
    ScaleForDisplayAll(views, 3, display, shown, scaled);
    benchmark::DoNotOptimize(shown[2].data);
    benchmark::ClobberMemory();
  }
}

// The pass alone (no display copies) on a frame at the working size, into the same images each
// time: what Python's Pass.run and run_pass are held to.
void PassInPlace(benchmark::State& state, Variant v, cv::Size working, Content content) {
  UseThreads(v);
  ImagePtr frame = FrameImage(working, content);
  if (!HaveFrame(state, frame)) return;
  WorkingImages images;
  if (!AllocateOrSkip(state, images, working, ChannelCounts{3, 1})) return;
  const PassParameters parameters;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunPass(*frame, images, parameters).edgeResult);
    benchmark::ClobberMemory();
  }
}

// Normalizing a frame that already has the working size and type into the source image: what a
// camera at the working size costs before the color model.
void Normalize(benchmark::State& state, Variant v, cv::Size working, Content content) {
  UseThreads(v);
  ImagePtr frame = FrameImage(working, content);
  if (!HaveFrame(state, frame)) return;
  WorkingImages images;
  if (!AllocateOrSkip(state, images, working, ChannelCounts{3, 1})) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(NormalizeFrame(*frame, *images.sourceImage));
    benchmark::ClobberMemory();
  }
}

// The three display copies of one pass's images at 286 x 214, as the frame loop makes them.
void Display(benchmark::State& state, Variant v, cv::Size working, Content content) {
  UseThreads(v);
  ImagePtr frame = FrameImage(working, content);
  if (!HaveFrame(state, frame)) return;
  WorkingImages images;
  if (!AllocateOrSkip(state, images, working, ChannelCounts{3, 1})) return;
  RunPass(*frame, images, PassParameters{});
  const cv::Size display(286, 214);
  cv::Mat shown[3];
  const Image* views[] = {images.sourceImage.get(), images.colorImage.get(),
                          images.edgeImage.get()};
  for (auto _ : state) {
    int scaled[3];
    ScaleForDisplayAll(views, 3, display, shown, scaled);
    benchmark::DoNotOptimize(shown[2].data);
    benchmark::ClobberMemory();
  }
}

// The stream's pass at the working size with or without the recording of its three images, as
// the stream runs it: the images the writers still read are swapped for spare ones, the pass is
// made through RunPass, then the display copies, and then the images are lent to the recorder,
// whose writers read them while the views are shown and the next frame is awaited. Counts what
// the pass spends taking its images back and handing them over.
class RecordedPasses {
 public:
  explicit RecordedPasses(cv::Size working) : frame_(FrameImage(working, Content::kPattern)) {
    ok_ = AllocateWorkingImages(images_, working, 3, ChannelCounts{3, 1});
    if (!ok_) error_ = "cannot allocate the working images";
  }
  RecordedPasses(const RecordedPasses&) = delete;
  RecordedPasses& operator=(const RecordedPasses&) = delete;
  ~RecordedPasses() { Finish(); }

  // Starts the recording into a folder of the benchmark's own; false (see error()) when it
  // cannot.
  bool Record(cv::Size working) {
    if (!ok_) return false;
    std::error_code noTemp;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(noTemp);
    folder_ = (noTemp ? std::filesystem::path("/tmp") : temp) /
              ("morvik-bench-" + std::to_string(::getpid()));
    std::error_code ec;
    if (!std::filesystem::create_directories(folder_, ec) && ec) {
      error_ = "cannot make " + folder_.string() + ": " + ec.message();
      folder_.clear();
      return false;
    }
    RecordingSetup setup;
    setup.folder = folder_;
    setup.size = working;
    setup.rate = 30;
    setup.streamImages = {images_.sourceImage->mat, images_.colorImage->mat,
                          images_.edgeImage->mat};
    recorder_ = Recorder::Start(setup, error_);
    return recorder_ != nullptr;
  }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // One pass taken at `seconds`.
  void Step(double seconds) {
    using Clock = std::chrono::steady_clock;
    LastSamples last;
    bool moved = false;
    if (recorder_) {
      const auto start = Clock::now();
      last = {images_.sourceImage->mat, images_.colorImage->mat, images_.edgeImage->mat};
      moved = recorder_->Reclaim(images_.sourceImage->mat, images_.colorImage->mat,
                                 images_.edgeImage->mat);
      reclaimSeconds_ += std::chrono::duration<double>(Clock::now() - start).count();
      if (moved) ++moved_;
    }
    RunPass(*frame_, images_, parameters_, moved ? &last : nullptr);
    const Image* views[] = {images_.sourceImage.get(), images_.colorImage.get(),
                            images_.edgeImage.get()};
    int scaled[3];
    ScaleForDisplayAll(views, 3, display_, shown_, scaled);
    benchmark::DoNotOptimize(shown_[2].data);
    if (recorder_) {
      const auto start = Clock::now();
      recorder_->Lend(images_.sourceImage->mat, images_.colorImage->mat, images_.edgeImage->mat,
                      seconds);
      lendSeconds_ += std::chrono::duration<double>(Clock::now() - start).count();
    }
    ++passes_;
  }

  // Stops the recording (its writers finish what they hold) and reports, per run, the passes
  // written and dropped, which together are every pass, and per pass the time taken back and
  // handed over and how many passes moved to spare images because the writers still read the
  // last ones.
  void Report(benchmark::State& state) {
    if (!recorder_) return;
    const RecordingSummary summary = recorder_->Stop("benchmark done");
    state.counters["written"] = double(summary.framesWritten);
    state.counters["dropped"] = double(summary.framesDropped);
    if (summary.framesWritten + summary.framesDropped != passes_) {
      state.SkipWithError("a pass was neither written nor counted as dropped");
    }
    const double passes = double(std::max<int64_t>(passes_, 1));
    state.counters["reclaim_us"] = 1e6 * reclaimSeconds_ / passes;
    state.counters["lend_us"] = 1e6 * lendSeconds_ / passes;
    state.counters["moved"] = double(moved_);
    Finish();
  }

 private:
  void Finish() {
    if (recorder_) {
      recorder_->Stop("benchmark done");
      recorder_.reset();
    }
    if (!folder_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(folder_, ec);
      folder_.clear();
    }
  }

  ImagePtr frame_;
  WorkingImages images_;
  bool ok_ = false;
  std::string error_;
  const PassParameters parameters_;
  const cv::Size display_{286, 214};
  cv::Mat shown_[3];
  std::filesystem::path folder_;
  std::unique_ptr<Recorder> recorder_;
  int64_t passes_ = 0, moved_ = 0;
  double reclaimSeconds_ = 0, lendSeconds_ = 0;
};

// Passes with or without their recording, set up; null, with the benchmark skipped, when they
// cannot be.
std::unique_ptr<RecordedPasses> StartPasses(benchmark::State& state, cv::Size working,
                                            bool record) {
  auto passes = std::make_unique<RecordedPasses>(working);
  if (passes->ok() && (!record || passes->Record(working))) return passes;
  state.SkipWithError(passes->error().c_str());
  return nullptr;
}

// The pass of a 30 frames/s source with and without its recording: each iteration times the
// pass (with the hand-over to the recorder), then waits for the next frame's time, so that the
// writers work beside the passes as in a stream. The time is the pass's alone.
void PacedPass(benchmark::State& state, cv::Size working, bool record) {
  UseThreads(Variant::kFast2);
  const std::unique_ptr<RecordedPasses> passes = StartPasses(state, working, record);
  if (!passes) return;
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::microseconds(33333);
  auto next = Clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    passes->Step(double(n++) / 30.0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    next += period;
    std::this_thread::sleep_until(next);
  }
  passes->Report(state);
}

// The same passes one after the other as fast as they go, as a source that has a frame ready
// whenever the pass asks: the time is a pass's, with the recording's writers beside it; the
// passes they cannot take are dropped and counted.
void FlatOutPass(benchmark::State& state, cv::Size working, bool record) {
  UseThreads(Variant::kFast2);
  const std::unique_ptr<RecordedPasses> passes = StartPasses(state, working, record);
  if (!passes) return;
  int64_t n = 0;
  for (auto _ : state) {
    passes->Step(double(n++) / 30.0);
    benchmark::ClobberMemory();
  }
  passes->Report(state);
}

// One step of the frame loop with the inspector closed or open: the pass through RunPass (which
// keeps what its crosshair covers) and the display copies; with the inspector open, also the probe
// of one pixel every pass and, every third pass, the level counts beside the stream as the
// inspector counts them: on a thread of its own, from the pass's samples in place, which the next
// pass leaves for spare ones while the count reads them (one count at a time: a count still under
// way is not joined by another).
class InspectedPasses {
 public:
  explicit InspectedPasses(cv::Size working) : probed_(working.width / 3, working.height / 3) {}
  InspectedPasses(const InspectedPasses&) = delete;
  InspectedPasses& operator=(const InspectedPasses&) = delete;

  // Runs one step on `frame`.
  void Step(const Image& frame, bool inspected) {
    if (const std::optional<PassCounts> counts = counter_.TakeIfDone()) {
      benchmark::DoNotOptimize(counts->color.counts[0][0]);
      ++counted_;
    }
    // A count under way reads the images in place: the pass writes into other samples then.
    LastSamples last;
    if (images.sourceImage && images.colorImage && images.edgeImage) {
      last = {images.sourceImage->mat, images.colorImage->mat, images.edgeImage->mat};
    }
    const bool moved = counter_.Reclaim(images);
    RunPass(frame, images, parameters_, moved ? &last : nullptr);
    const Image* views[] = {images.sourceImage.get(), images.colorImage.get(),
                            images.edgeImage.get()};
    int scaled[3];
    ScaleForDisplayAll(views, 3, display_, shown_, scaled);
    if (inspected) {
      const Probe probe = ProbePixel(images, parameters_, probed_);
      benchmark::DoNotOptimize(probe.edgeBytes.data());
      if (++pass_ % 3 == 0) counter_.Start(images);
    }
    benchmark::DoNotOptimize(shown_[2].data);
  }

  // Counts finished so far, per pass.
  double CountsPerPass() const { return pass_ == 0 ? 0 : double(counted_) / double(pass_); }

  WorkingImages images;

 private:
  const cv::Size display_{286, 214};
  cv::Mat shown_[3];
  const PassParameters parameters_;
  const cv::Point probed_;
  LevelCounter counter_;
  int64_t pass_ = 0, counted_ = 0;
};

// The pass through RunPass and the display copies, with the inspector closed or open (see
// InspectedPasses; at 30 frames per second its level counts run ten times a second).
void PassWithInspector(benchmark::State& state, Variant v, cv::Size working, Content content,
                       bool inspected) {
  UseThreads(v);
  ImagePtr frame = FrameImage({1920, 1080}, content);
  if (!HaveFrame(state, frame)) return;
  InspectedPasses passes(working);
  if (!AllocateOrSkip(state, passes.images, working, ChannelCounts{3, 1})) return;
  for (auto _ : state) {
    passes.Step(*frame, inspected);
    benchmark::ClobberMemory();
  }
  // How many of the counts asked for every third pass the stream left time for.
  if (inspected) state.counters["counts_per_pass"] = passes.CountsPerPass();
}

// The same at the pace of a 30 frames/s source: each iteration times the pass with what the
// inspector adds to the frame loop (the probe, the copy that starts a count), then waits for the
// next frame's time, so the counting thread works beside the passes as in a stream.
void PacedPassWithInspector(benchmark::State& state, cv::Size working, bool inspected) {
  UseThreads(Variant::kFast2);
  ImagePtr frame = FrameImage({1920, 1080}, Content::kPattern);
  InspectedPasses passes(working);
  if (!AllocateOrSkip(state, passes.images, working, ChannelCounts{3, 1})) return;
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::microseconds(33333);
  auto next = Clock::now();
  for (auto _ : state) {
    const auto start = Clock::now();
    passes.Step(*frame, inspected);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    next += period;
    std::this_thread::sleep_until(next);
  }
  if (inspected) state.counters["counts_per_pass"] = passes.CountsPerPass();
}

// The level counts of a pass's source and color images.
void Histogram(benchmark::State& state, Variant v, cv::Size working, Content content) {
  UseThreads(v);
  ImagePtr frame = FrameImage(working, content);
  if (!HaveFrame(state, frame)) return;
  WorkingImages images;
  if (!AllocateOrSkip(state, images, working, ChannelCounts{3, 3})) return;
  RunPass(*frame, images, PassParameters{});
  // fast1: on one thread, as the inspector counts; fast2: over the pixel threads.
  const bool oneThread = v == Variant::kFast1;
  for (auto _ : state) {
    const PassCounts counts = CountPassLevels(images, oneThread);
    benchmark::DoNotOptimize(counts.source.counts[0][0]);
    benchmark::ClobberMemory();
  }
}

// The inspector's "All models" tab: the three models and their edge maps on one pass's frame,
// tiled, into the images of the run before it.
void AllModels(benchmark::State& state, Variant v, cv::Size working, Content content) {
  UseThreads(v);
  ImagePtr frame = FrameImage(working, content);
  if (!HaveFrame(state, frame)) return;
  WorkingImages images;
  if (!AllocateOrSkip(state, images, working, ChannelCounts{3, 1})) return;
  const PassParameters parameters;
  RunPass(*frame, images, parameters);
  AllModelImages all;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunAllModels(images, parameters, all));
    benchmark::ClobberMemory();
  }
}

// The probe of one pixel: away from the crosshair, or within the area it covers (where the
// explanations read the images as they were before it was drawn).
void ProbeAt(benchmark::State& state, Variant v, cv::Size working, Content content, bool crosshair) {
  UseThreads(v);
  ImagePtr frame = FrameImage(working, content);
  if (!HaveFrame(state, frame)) return;
  WorkingImages images;
  if (!AllocateOrSkip(state, images, working, ChannelCounts{3, 1})) return;
  const PassParameters parameters;
  RunPass(*frame, images, parameters);
  const cv::Point at = crosshair ? cv::Point(working.width / 2, working.height / 2)
                                 : cv::Point(working.width / 3, working.height / 3);
  for (auto _ : state) {
    const Probe probe = ProbePixel(images, parameters, at);
    benchmark::DoNotOptimize(probe.colorBytes.data());
    benchmark::ClobberMemory();
  }
}

const char* ContentSuffix(Content content) {
  switch (content) {
    case Content::kNoise:
      return "/noise";
    case Content::kPhoto:
      return "/photo";
    case Content::kPattern:
      break;
  }
  return "";
}

std::string Name(const std::string& operation, Variant v, cv::Size size, Content content) {
  return operation + "/" + VariantName(v) + "/" + std::to_string(size.width) + "x" +
         std::to_string(size.height) + ContentSuffix(content);
}

// The whole pass and its parts at every working size, the small one included.
void RegisterPassParts(cv::Size size, Content content) {
  benchmark::RegisterBenchmark(Name("Copy", Variant::kBaseline, size, content).c_str(), Copy,
                               size, content);
  for (Variant v : {Variant::kReference, Variant::kFast1, Variant::kFast2}) {
    benchmark::RegisterBenchmark(Name("Pass", v, size, content).c_str(), Pass, v, size, content,
                                 false);
  }
  for (Variant v : {Variant::kFast1, Variant::kFast2}) {
    benchmark::RegisterBenchmark(Name("Normalize", v, size, content).c_str(), Normalize, v, size,
                                 content);
    benchmark::RegisterBenchmark(Name("Display", v, size, content).c_str(), Display, v, size,
                                 content);
    benchmark::RegisterBenchmark(Name("PassInPlace", v, size, content).c_str(), PassInPlace, v,
                                 size, content);
    benchmark::RegisterBenchmark(Name("PassStaged", v, size, content).c_str(), Pass, v, size,
                                 content, true);
  }
}

// The digests a run record or a capture makes of one frame's image set: the source (three
// channels), the color and edge images (one each, "3RGB->1BW 8U").
void ImageSetDigest(benchmark::State& state, cv::Size size) {
  const cv::Mat source = Frame(size, Content::kNoise);
  cv::Mat gray[2];
  cv::cvtColor(source, gray[0], cv::COLOR_BGR2GRAY);
  cv::cvtColor(Frame(size, Content::kNoise), gray[1], cv::COLOR_BGR2GRAY);
  const cv::Mat& color = gray[0];
  const cv::Mat& edge = gray[1];
  for (auto _ : state) {
    for (const cv::Mat* image : {&source, &color, &edge}) {
      std::string digest = SamplesSha256(*image);
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(source.total() * 3 + color.total() + edge.total()));
}

void RegisterAll() {
  benchmark::RegisterBenchmark("ImageSetDigest/1920x1080", ImageSetDigest, cv::Size(1920, 1080));
  const Variant fast[] = {Variant::kReference, Variant::kFast1, Variant::kFast2};
  for (Content content : {Content::kPattern, Content::kNoise, Content::kPhoto}) {
    RegisterPassParts(cv::Size(320, 240), content);
    for (cv::Size size : {cv::Size(640, 480), cv::Size(1920, 1080)}) {
      RegisterPassParts(size, content);
      struct Model {
        const char* name;
        int code, channels;
      };
      for (Model m : {Model{"Convert313c3", 313, 3}, Model{"Convert323c3", 323, 3},
                      Model{"Convert343c3", 343, 3}, Model{"Convert343c1", 343, 1}}) {
        for (Variant v : fast) {
          benchmark::RegisterBenchmark(Name(m.name, v, size, content).c_str(), Convert, v, m.code,
                                       m.channels, size, content);
        }
      }
      for (int channels : {1, 3}) {
        for (Variant v : fast) {
          const std::string op = channels == 1 ? "Difference3to1" : "Difference3to3";
          benchmark::RegisterBenchmark(Name(op, v, size, content).c_str(), Difference, v,
                                       channels, size, content);
        }
      }
      for (Variant v : {Variant::kReference, Variant::kFast1, Variant::kFast2, Variant::kOpenCv}) {
        benchmark::RegisterBenchmark(Name("Sobel10", v, size, content).c_str(), Sobel, v, size,
                                     content);
      }
      for (Variant v : {Variant::kFast1, Variant::kFast2}) {
        benchmark::RegisterBenchmark(Name("PassInspectorClosed", v, size, content).c_str(),
                                     PassWithInspector, v, size, content, false);
        benchmark::RegisterBenchmark(Name("PassInspectorOpen", v, size, content).c_str(),
                                     PassWithInspector, v, size, content, true);
        benchmark::RegisterBenchmark(Name("Histogram", v, size, content).c_str(), Histogram, v,
                                     size, content);
        benchmark::RegisterBenchmark(Name("AllModels", v, size, content).c_str(), AllModels, v,
                                     size, content);
      }
      const bool pattern = content == Content::kPattern;
      if (pattern) {
        for (bool inspected : {false, true}) {
          benchmark::RegisterBenchmark(
              Name(inspected ? "PacedPassInspectorOpen" : "PacedPassInspectorClosed",
                   Variant::kFast2, size, content)
                  .c_str(),
              PacedPassWithInspector, size, inspected)
              ->UseManualTime()
              ->Iterations(150);
        }
      }
      benchmark::RegisterBenchmark(Name("Probe", Variant::kFast1, size, content).c_str(), ProbeAt,
                                   Variant::kFast1, size, content, false);
      benchmark::RegisterBenchmark(Name("ProbeCrosshair", Variant::kFast1, size, content).c_str(),
                                   ProbeAt, Variant::kFast1, size, content, true);
      if (pattern) {
        for (bool record : {false, true}) {
          benchmark::RegisterBenchmark(
              Name(record ? "PacedPassRecording" : "PacedPass", Variant::kFast2, size, content)
                  .c_str(),
              PacedPass, size, record)
              ->UseManualTime()
              ->Iterations(150);
          benchmark::RegisterBenchmark(
              Name(record ? "FlatOutPassRecording" : "FlatOutPass", Variant::kFast2, size,
                   content)
                  .c_str(),
              FlatOutPass, size, record)
              ->Iterations(300);
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvik

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  morvik::RegisterAll();
  benchmark::AddCustomContext("simd", morvik::SimdLevelName(morvik::ActiveSimdLevel()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
