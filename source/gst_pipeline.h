#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

namespace morvik {

// A GStreamer pipeline that ends in an appsink, run by the program itself so that it can be
// waited for in slices (and so stopped at any time), tell an error from the end of the stream,
// and know the layout of its frames. Frames come out as 8-bit BGR, gray or BGRA samples; the
// YUV layouts I420, NV12, YUY2 and UYVY are converted to BGR, other layouts are refused by name.
class GstPipeline {
 public:
  // What one pull gave.
  enum class Pull {
    Frame,    // a frame is in `out`
    Nothing,  // no frame within the wait
    End,      // the stream ended normally
    Failed,   // an error (the reason says which), or frames in a layout that is refused
  };

  // Builds the pipeline and starts it, waiting until its first frame arrives; null with a
  // one-line reason when it does not parse, has no appsink, fails, or gives no frame within
  // `timeout`, or when `cancelled` becomes true (checked between slices of the wait).
  static std::unique_ptr<GstPipeline> Start(const std::string& text,
                                            std::chrono::milliseconds timeout,
                                            const std::function<bool()>& cancelled,
                                            std::string& error);
  ~GstPipeline();
  GstPipeline(const GstPipeline&) = delete;
  GstPipeline& operator=(const GstPipeline&) = delete;

  // Takes the next frame, waiting up to `wait` for it. The first pull gives the frame that the
  // start waited for.
  Pull Next(std::chrono::milliseconds wait, cv::Mat& out, std::string& reason);

  // The size and rate of the frames that came first (a rate of 0 when the caps give none).
  cv::Size frameSize() const { return size_; }
  double framesPerSecond() const { return rate_; }

 private:
  struct Elements;
  explicit GstPipeline(std::unique_ptr<Elements> elements);
  // The first error the pipeline reported, or empty.
  std::string TakeError();

  std::unique_ptr<Elements> elements_;
  cv::Mat first_;
  std::string pendingError_;  // an error seen while frames were still coming
  cv::Size size_;
  double rate_ = 0;
};

// Converts one frame of a raw video layout, given as its planes, to 8-bit samples: BGR for the
// YUV layouts and the RGB orders, gray for GRAY8, BGRA for BGRA. False, with the layout named in
// `reason`, for a layout that is not converted.
struct RawPlane {
  const unsigned char* data;
  size_t stride;
};
bool ConvertRawFrame(const std::string& layout, cv::Size size, const RawPlane* planes,
                     int planeCount, cv::Mat& out, std::string& reason);

}  // namespace morvik
