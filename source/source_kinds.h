// How each kind of source is made, for OpenSource. Inside the source library only. A function
// that opens something gives null with a one-line reason in `error` when it does not open; one
// that reads a file may also throw cv::Exception or std::bad_alloc, which OpenSource words.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "source/source.h"

namespace morvik {

// The built-in test pattern (pattern_source.cpp).
std::unique_ptr<FrameSource> MakePatternSource(const PatternOptions& options);

// The still picture in the regular file at `path`, refused when damaged (image_file_source.cpp).
// Read once, it gives one frame; `live`, it is a camera that repeats it at the requested rate.
std::unique_ptr<FrameSource> OpenImageFile(const std::string& path, std::string& error, bool live);

// Through cv::VideoCapture (capture_source.cpp): camera `index`, asked for Motion-JPEG frames.
std::unique_ptr<FrameSource> OpenCaptureCamera(int index, std::string& error);

// Through cv::VideoCapture: the video file (or FIFO) at `path`, whose first frame is read before
// it counts as open. `realTime` plays it at its own rate; `motionJpeg`: a raw Motion-JPEG stream,
// whose last picture may be cut short.
std::unique_ptr<FrameSource> OpenCaptureVideo(const std::string& path, std::string& error,
                                              bool realTime, bool motionJpeg);

// Through cv::VideoCapture: a GStreamer pipeline, opened on a thread of its own and left behind
// when it does not start within openTimeout.
std::unique_ptr<FrameSource> OpenCapturePipeline(const std::string& pipeline, std::string& error,
                                                 std::chrono::milliseconds openTimeout);

#ifdef MORVIK_HAVE_GSTREAMER
// A GStreamer pipeline run by the program itself (pipeline_source.cpp); it counts as started
// with its first frame, within openTimeout, and stops waiting when the open is abandoned.
std::unique_ptr<FrameSource> OpenPipelineSource(const std::string& pipeline, std::string& error,
                                                std::chrono::milliseconds openTimeout);
#endif

#ifdef MORVIK_HAVE_V4L2
// Camera `index` through the kernel's video interface (v4l2_camera_source.cpp).
std::unique_ptr<FrameSource> OpenV4l2Camera(int index, std::string& error);
#endif

}  // namespace morvik
