#include "source/source.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>

#include "source/file_damage.h"
#include "source/opening.h"
#ifdef MORVIK_HAVE_GSTREAMER
#include "source/gst_pipeline.h"
#endif
#include "source/pattern.h"
#include "source/read_ahead.h"
#ifdef __linux__
#include "source/v4l2_camera.h"
#endif

namespace morvik {

namespace {

int CaptureProperty(SourceProperty property) {
  switch (property) {
    case SourceProperty::FrameWidth:
      return cv::CAP_PROP_FRAME_WIDTH;
    case SourceProperty::FrameHeight:
      return cv::CAP_PROP_FRAME_HEIGHT;
    case SourceProperty::FramesPerSecond:
      return cv::CAP_PROP_FPS;
  }
  return cv::CAP_PROP_FPS;
}

// A camera, a video file or a GStreamer pipeline through cv::VideoCapture. Only a camera takes
// requests: a file has its own size and rate, and asking a pipeline for a size stops it. A paced
// source (a file played in real time) hands out pacedRate frames a second; 0 leaves it unpaced.
class CaptureSource : public ReadAheadSource {
 public:
  // `lastCutShort`: the file's last frame is known to be cut short; the reader then reads one
  // frame ahead and drops the frame that has none after it.
  CaptureSource(cv::VideoCapture capture, bool takesRequests, double pacedRate = 0,
                bool lastCutShort = false)
      : capture_(std::move(capture)),
        takesRequests_(takesRequests),
        pacedRate_(pacedRate),
        lastCutShort_(lastCutShort) {
    try {
      const double count = capture_.get(cv::CAP_PROP_FRAME_COUNT);
      if (count >= 1 && count < 1e15) frameCount_ = static_cast<int64_t>(count);
      saysNoFrames_ = count == 0;
    } catch (const cv::Exception&) {
      frameCount_ = -1;
    }
  }
  ~CaptureSource() override { StopReader(); }

  bool Set(SourceProperty property, double value) override {
    if (!takesRequests_) return false;
    std::lock_guard lock(captureMutex_);
    try {
      return capture_.set(CaptureProperty(property), value);
    } catch (const cv::Exception&) {
      return false;
    }
  }

  double Get(SourceProperty property) override {
    std::lock_guard lock(captureMutex_);
    try {
      return capture_.get(CaptureProperty(property));
    } catch (const cv::Exception&) {
      return 0;
    }
  }

  int64_t frameCount() const override { return frameCount_; }
  // True when the container says that it holds no frames at all.
  bool saysNoFrames() const { return saysNoFrames_; }

  // Reads the first frame now, before any request (a file has nothing to negotiate); false
  // when there is none, std::bad_alloc when memory runs out. The first request then gives it.
  bool ReadFirstNow() {
    std::lock_guard lock(captureMutex_);
    try {
      if (!capture_.read(first_) || first_.empty()) return false;
    } catch (const cv::Exception& e) {
      if (e.code == cv::Error::StsNoMem) throw std::bad_alloc();
      return false;
    }
    ++framesRead_;
    return true;
  }

 protected:
  bool ReadNext(Image& out, std::string& reason) override {
    if (!ReadFrame(out, reason)) return false;
    return pacedRate_ <= 0 || PaceFrame(pacedRate_);
  }

 private:
  bool ReadFrame(Image& out, std::string& reason) {
    std::lock_guard lock(captureMutex_);
    cv::Mat samples;
    if (!first_.empty()) {
      samples = first_;
      first_.release();
    } else if (!ReadSamples(samples, reason)) {
      return false;
    }
    if (lastCutShort_) {
      // The frame read ahead waits in first_; the last one read has none after it.
      if (!ReadSamples(first_, reason)) {
        first_.release();
        reason = kLastFrameCutShort;
        return false;
      }
    }
    out = std::move(*WrapImage(samples));
    return true;
  }

  // The next frame from the capture; false at its end, with `reason` set when it came early.
  bool ReadSamples(cv::Mat& samples, std::string& reason) {
    if (!capture_.read(samples) || samples.empty()) {
      if (frameCount_ > 0 && framesRead_ < frameCount_) {
        reason = "the file ends after " + std::to_string(framesRead_) + " of its " +
                 std::to_string(frameCount_) + " frames";
      }
      return false;
    }
    ++framesRead_;
    return true;
  }

  std::mutex captureMutex_;
  cv::VideoCapture capture_;
  const bool takesRequests_;
  const double pacedRate_;
  const bool lastCutShort_;
  int64_t frameCount_ = -1;
  bool saysNoFrames_ = false;
  int64_t framesRead_ = 0;
  cv::Mat first_;
};

// One still picture: it reports its own size and refuses other sizes. Read once, it gives one
// frame; live, it is a camera that gives the same frame at the requested rate until released.
class ImageFileSource : public ReadAheadSource {
 public:
  ImageFileSource(cv::Mat samples, bool live) : samples_(std::move(samples)), live_(live) {}
  ~ImageFileSource() override { StopReader(); }

  bool Set(SourceProperty property, double value) override {
    if (!live_ || property != SourceProperty::FramesPerSecond) return false;
    if (!(value > 0 && value <= kFastestRate)) return false;
    rate_.store(value);
    return true;
  }
  double Get(SourceProperty property) override {
    switch (property) {
      case SourceProperty::FrameWidth:
        return samples_.cols;
      case SourceProperty::FrameHeight:
        return samples_.rows;
      case SourceProperty::FramesPerSecond:
        return live_ ? rate_.load() : 0;
    }
    return 0;
  }
  int64_t frameCount() const override { return live_ ? -1 : 1; }

 protected:
  bool ReadNext(Image& out, std::string&) override {
    if (!live_ && given_) return false;
    given_ = true;
    // Every frame shares the picture's samples: a frame is only read.
    out = std::move(*WrapImage(samples_));
    return !live_ || PaceFrame(rate_.load());
  }

 private:
  static constexpr double kFastestRate = 1000.0;

  const cv::Mat samples_;
  const bool live_;
  std::atomic<double> rate_{30.0};
  bool given_ = false;
};

// The built-in test pattern, a camera that needs no hardware.
class PatternSource : public ReadAheadSource {
 public:
  explicit PatternSource(const PatternOptions& options) : options_(options) {}
  ~PatternSource() override { StopReader(); }

  bool Set(SourceProperty property, double value) override {
    std::lock_guard lock(settingsMutex_);
    switch (property) {
      case SourceProperty::FrameWidth:
        if (!(value >= 1 && value <= kLargestSide)) return false;
        requested_.width = static_cast<int>(value);
        return true;
      case SourceProperty::FrameHeight:
        if (!(value >= 1 && value <= kLargestSide)) return false;
        requested_.height = static_cast<int>(value);
        return true;
      case SourceProperty::FramesPerSecond:
        if (!(value > 0 && value <= kFastestRate)) return false;
        rate_ = value;
        return true;
    }
    return false;
  }

  double Get(SourceProperty property) override {
    std::lock_guard lock(settingsMutex_);
    switch (property) {
      case SourceProperty::FrameWidth:
        return FrameSize().width;
      case SourceProperty::FrameHeight:
        return FrameSize().height;
      case SourceProperty::FramesPerSecond:
        return options_.fixedRate.value_or(rate_);
    }
    return 0;
  }

  int64_t frameCount() const override { return options_.frameLimit.value_or(-1); }

 protected:
  bool ReadNext(Image& out, std::string& reason) override {
    if (options_.frameLimit && index_ >= *options_.frameLimit) return false;
    cv::Size size;
    double rate = 0;
    {
      std::lock_guard lock(settingsMutex_);
      size = FrameSize();
      rate = options_.fixedRate.value_or(rate_);
    }
    // Frames leave at the rate the pattern reports; a reported 0 is paced as 30.
    if (options_.paced && !PaceFrame(rate > 0 ? rate : 30.0)) return false;
    // The size is valid, so a frame that is not made found no memory.
    cv::Mat samples = RenderPatternFrame(size, index_);
    if (samples.empty()) {
      reason = OutOfMemoryWhile("making a frame");
      return false;
    }
    if (options_.channels == 1) cv::cvtColor(samples, samples, cv::COLOR_BGR2GRAY);
    if (options_.channels == 4) cv::cvtColor(samples, samples, cv::COLOR_BGR2BGRA);
    if (options_.depth == CV_16U) samples.convertTo(samples, CV_16U, 257.0);
    if (options_.depth == CV_32F) samples.convertTo(samples, CV_32F, 1.0 / 255.0);
    if (options_.bottomUp) cv::flip(samples, samples, 0);
    out = std::move(*WrapImage(samples, options_.bottomUp ? 1 : 0));
    if (options_.colorModel) out.colorModel = MakeHeaderText(*options_.colorModel);
    ++index_;
    return true;
  }

 private:
  static constexpr int kLargestSide = 16384;
  static constexpr double kFastestRate = 1000.0;

  cv::Size FrameSize() const { return options_.fixedSize.value_or(requested_); }

  const PatternOptions options_;
  std::mutex settingsMutex_;
  cv::Size requested_{640, 480};
  double rate_ = 30.0;
  int64_t index_ = 0;
};

#ifdef MORVIK_HAVE_GSTREAMER
// A GStreamer pipeline run by the program itself: its reads wait in slices, so stopping it never
// waits for a frame that does not come, and an error is told apart from the stream's end.
class PipelineSource : public ReadAheadSource {
 public:
  explicit PipelineSource(std::unique_ptr<GstPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
  ~PipelineSource() override { StopReader(); }

  bool Set(SourceProperty, double) override { return false; }
  double Get(SourceProperty property) override {
    switch (property) {
      case SourceProperty::FrameWidth:
        return pipeline_->frameSize().width;
      case SourceProperty::FrameHeight:
        return pipeline_->frameSize().height;
      case SourceProperty::FramesPerSecond:
        return pipeline_->framesPerSecond();
    }
    return 0;
  }

 protected:
  bool ReadNext(Image& out, std::string& reason) override {
    for (;;) {
      cv::Mat samples;
      switch (pipeline_->Next(kPullSlice, samples, reason)) {
        case GstPipeline::Pull::Frame:
          out = std::move(*WrapImage(samples));
          return true;
        case GstPipeline::Pull::Nothing:
          if (Stopping()) return false;
          continue;
        case GstPipeline::Pull::End:
          reason.clear();
          return false;
        case GstPipeline::Pull::Failed:
          return false;
      }
    }
  }

 private:
  static constexpr std::chrono::milliseconds kPullSlice{50};
  std::unique_ptr<GstPipeline> pipeline_;
};
#endif

#ifdef __linux__
// A camera read through the kernel's video interface, which tells why it failed.
class V4l2CameraSource : public ReadAheadSource {
 public:
  explicit V4l2CameraSource(std::unique_ptr<V4l2Camera> camera) : camera_(std::move(camera)) {}
  ~V4l2CameraSource() override { StopReader(); }

  bool Set(SourceProperty property, double value) override {
    std::lock_guard lock(cameraMutex_);
    const cv::Size size = camera_->size();
    switch (property) {
      case SourceProperty::FrameWidth:
        return value >= 1 && value <= 65535 && camera_->SetSize(int(value), size.height);
      case SourceProperty::FrameHeight:
        return value >= 1 && value <= 65535 && camera_->SetSize(size.width, int(value));
      case SourceProperty::FramesPerSecond:
        return camera_->SetRate(value);
    }
    return false;
  }
  double Get(SourceProperty property) override {
    std::lock_guard lock(cameraMutex_);
    switch (property) {
      case SourceProperty::FrameWidth:
        return camera_->size().width;
      case SourceProperty::FrameHeight:
        return camera_->size().height;
      case SourceProperty::FramesPerSecond:
        return camera_->rate();
    }
    return 0;
  }
  int64_t droppedFrames() const override { return dropped_.load(); }

 protected:
  bool ReadNext(Image& out, std::string& reason) override {
    cv::Mat samples;
    bool read = false;
    {
      std::lock_guard lock(cameraMutex_);
      read = camera_->Read(samples, reason, [this] { return Stopping(); });
      dropped_.store(camera_->droppedFrames());
    }
    if (!read) return false;
    out = std::move(*WrapImage(samples));
    return true;
  }

 private:
  std::mutex cameraMutex_;
  std::unique_ptr<V4l2Camera> camera_;
  std::atomic<int64_t> dropped_{0};
};
#endif

std::unique_ptr<FrameSource> OpenCamera(int index, std::string& error) {
#ifdef __linux__
  std::unique_ptr<V4l2Camera> camera = V4l2Camera::Open(index, error);
  if (!camera) return nullptr;
  return MakeSource<V4l2CameraSource>(std::move(camera));
#else
  cv::VideoCapture capture;
  try {
    capture.open(index, cv::CAP_ANY);
    if (capture.isOpened()) {
      // Compressed frames let large sizes reach their rate; a camera without MJPG keeps its own
      // format.
      capture.set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
    }
  } catch (const cv::Exception&) {
    capture.release();
  }
  if (!capture.isOpened()) {
    error = "camera " + std::to_string(index) + " does not open";
    return nullptr;
  }
  return MakeSource<CaptureSource>(std::move(capture), true);
#endif
}

// Reads the file at `path` into `bytes`; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// True for the extensions of raw Motion-JPEG streams, which begin like a single picture.
bool IsMotionJpegName(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mjpeg" || ext == ".mjpg";
}

// The rate a file plays at in real time: its own, or 30 when it gives none that can be used.
double PlayingRate(cv::VideoCapture& capture) {
  double rate = 0;
  try {
    rate = capture.get(cv::CAP_PROP_FPS);
  } catch (const cv::Exception&) {
    rate = 0;
  }
  return rate > 0 && rate <= 1000 ? rate : 30.0;
}

std::unique_ptr<FrameSource> OpenFile(const std::string& path, std::string& error,
                                      SourcePacing pacing) {
  const bool realTime = pacing == SourcePacing::RealTime;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A FIFO is read as a video stream: sniffing it for a picture would eat its first bytes.
  const bool fifo = std::filesystem::is_fifo(status);
  if (!std::filesystem::is_regular_file(status) && !fifo) {
    error = "'" + path + "' is not a readable file";
    return nullptr;
  }
  try {
    if (!fifo && !IsMotionJpegName(path) && cv::haveImageReader(path)) {
      std::vector<unsigned char> bytes;
      if (!ReadWholeFile(path, bytes)) {
        error = "'" + path + "' is not a readable file";
        return nullptr;
      }
      const std::string damage = PictureDamage(bytes);
      if (!damage.empty()) {
        error = "damaged: '" + path + "': " + damage;
        return nullptr;
      }
      cv::Mat samples = cv::imdecode(bytes, cv::IMREAD_ANYCOLOR);
      if (samples.empty()) {
        error = "cannot read image '" + path + "' (damaged or truncated)";
        return nullptr;
      }
      return MakeSource<ImageFileSource>(std::move(samples), realTime);
    }
    cv::VideoCapture capture(path, cv::CAP_ANY);
    if (!capture.isOpened()) {
      error = "cannot read '" + path + "' as an image or a video";
      return nullptr;
    }
    const double pacedRate = realTime ? PlayingRate(capture) : 0.0;
    const bool cutShort = !fifo && IsMotionJpegName(path) && MotionJpegEndsInsideAPicture(path);
    auto source = std::make_shared<CaptureSource>(std::move(capture), false, pacedRate, cutShort);
    if (!source->ReadFirstNow()) {
      if (source->saysNoFrames()) {
        error = "'" + path + "' is a video that holds no frames";
      } else {
        error = "cannot read a frame from '" + path + "' (not a video, or damaged)";
      }
      return nullptr;
    }
    return std::make_unique<SourceHandle>(std::move(source));
  } catch (const cv::Exception& e) {
    error = e.code == cv::Error::StsNoMem ? OutOfMemoryWhile("opening '" + path + "'")
                                          : "cannot read '" + path + "'";
  } catch (const std::bad_alloc&) {
    error = OutOfMemoryWhile("opening '" + path + "'");
  }
  return nullptr;
}

std::unique_ptr<FrameSource> OpenPipeline(const std::string& pipeline, std::string& error,
                                          std::chrono::milliseconds openTimeout) {
  if (pipeline.find("appsink") == std::string::npos) {
    error = "GStreamer pipeline does not start: it must end in appsink: " + pipeline;
    return nullptr;
  }
#ifdef MORVIK_HAVE_GSTREAMER
  // An open abandoned while the pipeline waits for its first frame stops at once: the pipeline
  // may hold a device or a port that the next open needs.
  std::unique_ptr<GstPipeline> started =
      GstPipeline::Start(pipeline, openTimeout, OpenAbandoned, error);
  if (!started) return nullptr;
  return MakeSource<PipelineSource>(std::move(started));
#else
  // Opening waits for the pipeline to start playing, which a pipeline with a silent source never
  // does; the opening runs on a thread of its own and is left behind when it takes too long.
  SourceOpening opening([pipeline](std::string& failure) -> std::unique_ptr<FrameSource> {
    cv::VideoCapture capture;
    try {
      capture.open(pipeline, cv::CAP_GSTREAMER);
    } catch (const cv::Exception&) {
      capture.release();
    }
    if (!capture.isOpened()) {
      failure = "GStreamer pipeline does not start: " + pipeline;
      return nullptr;
    }
    return MakeSource<CaptureSource>(std::move(capture), false);
  });
  if (!opening.Wait(openTimeout)) {
    error = "GStreamer pipeline does not start within " + SecondsText(openTimeout) + ": " + pipeline;
    return nullptr;
  }
  return opening.Take(error);
#endif
}

}  // namespace

std::string SecondsText(std::chrono::duration<double> duration) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g s", duration.count());
  return seconds;
}

std::string OutOfMemoryWhile(const std::string& what) {
  return std::string(kOutOfMemoryReason) + " while " + what;
}

bool IsOutOfMemoryReason(const std::string& reason) {
  return reason.rfind(kOutOfMemoryReason, 0) == 0;
}

std::unique_ptr<FrameSource> OpenSource(const SourceDescription& description, std::string& error,
                                        std::chrono::milliseconds openTimeout,
                                        SourcePacing pacing) {
  switch (description.kind) {
    case SourceKind::Camera:
      return OpenCamera(description.cameraIndex, error);
    case SourceKind::File:
      return OpenFile(description.path, error, pacing);
    case SourceKind::Gstreamer:
      return OpenPipeline(description.pipeline, error, openTimeout);
    case SourceKind::Pattern:
      return MakeSource<PatternSource>(description.pattern);
  }
  error = "unknown source kind";
  return nullptr;
}

std::unique_ptr<FrameSource> OpenSource(const std::string& text, std::string& error,
                                        std::chrono::milliseconds openTimeout,
                                        SourcePacing pacing) {
  const ParsedSource parsed = ParseSourceText(text);
  if (!parsed.description) {
    error = parsed.error;
    return nullptr;
  }
  return OpenSource(*parsed.description, error, openTimeout, pacing);
}

}  // namespace morvik
