/*
 * Wraps a V4l2Camera as a read-ahead frame source. Property calls and frame reads share one mutex,
 * while the skipped-frame count is copied into an atomic that needs no lock. The camera is opened
 * first, and a source is built only around one that opened.
 */
#include <atomic>
#include <mutex>

#include "source/read_ahead.h"
#include "source/source_kinds.h"
#include "source/v4l2_camera.h"

namespace morvik {

namespace {

// A camera read through the kernel's video interface, which tells why it failed.
class V4l2CameraSource : public ReadAheadSource {
 public:
  explicit V4l2CameraSource(std::unique_ptr<V4l2Camera> camera) : camera_(std::move(camera)) {}
  // Stops the reader while camera_ and the ReadNext override still exist; both are gone by the
  // time the base destructor runs.
  ~V4l2CameraSource() override { StopReader(); }

  bool Set(SourceProperty property, double value) override {
    std::lock_guard lock(cameraMutex_);
    const cv::Size size = camera_->size();
    switch (property) {
      case SourceProperty::FrameWidth:
        // The range test precedes the cast and also rejects NaN. The other side keeps its current
        // value: width 1280 on a 640x480 camera asks for 1280x480.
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
      // Held through the whole wait for a frame, so Set and Get block until Read returns.
      std::lock_guard lock(cameraMutex_);
      read = camera_->Read(samples, reason, [this] { return Stopping(); });
      // Copied even after a failed read, so gaps found before the failure still count.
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

}  // namespace

std::unique_ptr<FrameSource> OpenV4l2Camera(int index, std::string& error) {
  std::unique_ptr<V4l2Camera> camera = V4l2Camera::Open(index, error);
  if (!camera) return nullptr;
  return MakeSource<V4l2CameraSource>(std::move(camera));
}

}  // namespace morvik
