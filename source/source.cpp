/*
 * Turns a source text or its parsed description into an open frame source by choosing the opener
 * for its kind. The text form parses first and then hands over to the description form, which
 * switches on the kind. Camera and pipeline openers are picked at build time, while a file's
 * opener depends on its type, name and content. A failure found here gives null and a reason in
 * the error string, with memory shortage marked by a fixed prefix.
 */
#include "source/source.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <new>
#include <opencv2/imgcodecs.hpp>

#include "source/source_kinds.h"

namespace morvik {

namespace {

std::unique_ptr<FrameSource> OpenCamera(int index, std::string& error) {
#ifdef MORVIK_HAVE_V4L2
  return OpenV4l2Camera(index, error);
#else
  return OpenCaptureCamera(index, error);
#endif
}

// True for the extensions of raw Motion-JPEG streams, which begin like a single picture.
bool IsMotionJpegName(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mjpeg" || ext == ".mjpg";
}

std::unique_ptr<FrameSource> OpenFile(const std::string& path, std::string& error,
                                      SourcePacing pacing) {
  const bool realTime = pacing == SourcePacing::RealTime;
  std::error_code ec;
  // With the error code a failed lookup doesn't throw; its status is neither regular nor FIFO, so
  // it ends in the error below.
  const auto status = std::filesystem::status(path, ec);
  // A FIFO is read as a video stream: sniffing it for a picture would eat its first bytes.
  const bool fifo = std::filesystem::is_fifo(status);
  if (!std::filesystem::is_regular_file(status) && !fifo) {
    error = "'" + path + "' is not a readable file";
    return nullptr;
  }
  try {
    // The name is tested before the content, because the picture check would accept a Motion-JPEG
    // stream and show it as a still.
    const bool motionJpeg = !fifo && IsMotionJpegName(path);
    if (!fifo && !motionJpeg && cv::haveImageReader(path)) {
      return OpenImageFile(path, error, realTime);
    }
    return OpenCaptureVideo(path, error, realTime, motionJpeg);
  } catch (const cv::Exception& e) {
    // OpenCV reports a failed allocation as its own exception, so both handlers must produce the
    // out-of-memory prefix that callers test for.
    error = e.code == cv::Error::StsNoMem ? OutOfMemoryWhile("opening '" + path + "'")
                                          : "cannot read '" + path + "'";
  } catch (const std::bad_alloc&) {
    error = OutOfMemoryWhile("opening '" + path + "'");
  }
  return nullptr;
}

std::unique_ptr<FrameSource> OpenPipeline(const std::string& pipeline, std::string& error,
                                          std::chrono::milliseconds openTimeout) {
  // Tested ahead of either backend, so both builds refuse such a text with the same message.
  if (pipeline.find("appsink") == std::string::npos) {
    error = "GStreamer pipeline does not start: it must end in appsink: " + pipeline;
    return nullptr;
  }
#ifdef MORVIK_HAVE_GSTREAMER
  return OpenPipelineSource(pipeline, error, openTimeout);
#else
  return OpenCapturePipeline(pipeline, error, openTimeout);
#endif
}

}  // namespace

std::string SecondsText(std::chrono::duration<double> duration) {
  char seconds[32];
  // Prints up to six significant digits without trailing zeros, so 1500 ms gives "1.5 s".
  std::snprintf(seconds, sizeof seconds, "%g s", duration.count());
  return seconds;
}

std::string OutOfMemoryWhile(const std::string& what) {
  return std::string(kOutOfMemoryReason) + " while " + what;
}

bool IsOutOfMemoryReason(const std::string& reason) {
  // Searching backwards from position 0 can match only at the start, so a reason that mentions the
  // phrase later on doesn't count.
  return reason.rfind(kOutOfMemoryReason, 0) == 0;
}

std::unique_ptr<FrameSource> OpenSource(const SourceDescription& description, std::string& error,
                                        std::chrono::milliseconds openTimeout,
                                        SourcePacing pacing) {
  // Only files use the pacing and only pipelines the open timeout; cameras and patterns are given
  // neither.
  switch (description.kind) {
    case SourceKind::Camera:
      return OpenCamera(description.cameraIndex, error);
    case SourceKind::File:
      return OpenFile(description.path, error, pacing);
    case SourceKind::Gstreamer:
      return OpenPipeline(description.pipeline, error, openTimeout);
    case SourceKind::Pattern:
      return MakePatternSource(description.pattern);
  }
  // Reached only by a kind value outside the enumerators above.
  error = "unknown source kind";
  return nullptr;
}

std::unique_ptr<FrameSource> OpenSource(const std::string& text, std::string& error,
                                        std::chrono::milliseconds openTimeout,
                                        SourcePacing pacing) {
  const ParsedSource parsed = ParseSourceText(text);
  // A text that doesn't parse fails with the parser's reason before any device or file is opened.
  if (!parsed.description) {
    error = parsed.error;
    return nullptr;
  }
  return OpenSource(*parsed.description, error, openTimeout, pacing);
}

}  // namespace morvik
