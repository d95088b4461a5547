#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace morvik {

// A camera read straight through the kernel's video interface (/dev/videoN), so that every
// failure is told by what the driver said: an unplug, a stream that does not start, a fatal
// streaming error, a damaged or refused buffer, another program holding the camera. Frames come
// as 8-bit BGR whatever raw layout the camera hands out; frames the driver skipped are counted.
class V4l2Camera {
 public:
  ~V4l2Camera();
  V4l2Camera(const V4l2Camera&) = delete;
  V4l2Camera& operator=(const V4l2Camera&) = delete;

  // Opens camera `index` in the first layout of `layouts` it offers (four-character codes;
  // empty: the preferred ones, compressed first); null with a one-line reason in `error`.
  static std::unique_ptr<V4l2Camera> Open(int index, std::string& error,
                                          const std::vector<uint32_t>& layouts = {});

  // Asks for a frame size or rate before the stream starts; false once it runs, or refused.
  bool SetSize(int width, int height);
  bool SetRate(double framesPerSecond);
  // What the camera uses now: the frame size and the rate (0 when it does not say).
  cv::Size size() const { return size_; }
  double rate() const;
  // The raw layout the camera hands out (a four-character code).
  uint32_t layout() const { return layout_; }

  // Takes the next frame into `out`, starting the stream on the first call and waiting in
  // slices of 100 ms until a frame comes or `stopping` says to give up. False with `reason` set
  // when the camera failed; false with `reason` empty when it was stopped.
  bool Read(cv::Mat& out, std::string& reason, const std::function<bool()>& stopping);
  // How many frames the driver skipped since the stream started (gaps in its frame numbers).
  int64_t droppedFrames() const { return dropped_; }

 private:
  V4l2Camera(int index, int fd) : index_(index), fd_(fd) {}
  bool ReadFormat();
  bool Start(std::string& reason);
  void Stop();
  // The reason for call `what` failing with `error`: an unplug, a broken stream, else `failure`.
  std::string Failed(const char* what, int error, const char* failure) const;
  bool Convert(const uint8_t* data, size_t bytes, cv::Mat& out) const;

  struct Buffer {
    void* data = nullptr;
    size_t length = 0;
  };
  const int index_;
  int fd_;
  uint32_t layout_ = 0;
  cv::Size size_;
  uint32_t bytesPerLine_ = 0;
  bool streaming_ = false;
  std::vector<Buffer> buffers_;
  int64_t dropped_ = 0;
  int64_t lastSequence_ = -1;
};

// The name of a four-character code ("YUYV").
std::string LayoutName(uint32_t code);

}  // namespace morvik
