#include <mutex>
#include <new>
#include <opencv2/videoio.hpp>

#include "source/file_damage.h"
#include "source/opening.h"
#include "source/read_ahead.h"
#include "source/source_kinds.h"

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

}  // namespace

std::unique_ptr<FrameSource> OpenCaptureCamera(int index, std::string& error) {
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
}

std::unique_ptr<FrameSource> OpenCaptureVideo(const std::string& path, std::string& error,
                                              bool realTime, bool motionJpeg) {
  cv::VideoCapture capture(path, cv::CAP_ANY);
  if (!capture.isOpened()) {
    error = "cannot read '" + path + "' as an image or a video";
    return nullptr;
  }
  const double pacedRate = realTime ? PlayingRate(capture) : 0.0;
  const bool cutShort = motionJpeg && MotionJpegEndsInsideAPicture(path);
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
}

std::unique_ptr<FrameSource> OpenCapturePipeline(const std::string& pipeline, std::string& error,
                                                 std::chrono::milliseconds openTimeout) {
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
    error =
        "GStreamer pipeline does not start within " + SecondsText(openTimeout) + ": " + pipeline;
    return nullptr;
  }
  return opening.Take(error);
}

}  // namespace morvik
