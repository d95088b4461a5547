#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

namespace morvik {

// Writes the frames of one video file. Write and Close give a one-line reason when they fail.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Appends one frame (8-bit, 1 or 3 channels, the size the writer was opened with).
  virtual bool Write(const cv::Mat& image, std::string& error) = 0;
  // Finishes the file so that it plays to its last complete frame; also after a failed Write.
  virtual bool Close(std::string& error) = 0;
  // The frames the file holds completely.
  virtual int64_t frames() const = 0;
  // Changes the frame rate the file gives when it is closed (a rate measured while recording).
  virtual void SetRate(double rate) { (void)rate; }
};

// The largest RIFF part of a video file: the first part and every extension after it stay
// within it, so that the 32-bit sizes and offsets of each part never wrap.
inline constexpr uint64_t kAviPartLimit = uint64_t(1) << 30;
// How many parts one video file can have (its super-index is made that large at the start).
inline constexpr uint32_t kAviMostParts = 4096;

// Opens a Motion-JPEG AVI file (OpenDML, so of any length) for frames of `size` at `rate`
// frames per second. Each frame reaches the disk before Write returns; when one does not (a full
// disk), the file is cut back to the frames before it, and Close still gives it playable headers
// and, where room is left, the index of its last part. Null, with the reason in `error`, when the
// file cannot be created.
std::unique_ptr<FrameWriter> OpenMjpegAvi(const std::filesystem::path& path, cv::Size size,
                                          double rate, std::string& error);

// The same with parts of at most `partLimit` bytes (tests use small parts; a part holds at
// least one frame).
std::unique_ptr<FrameWriter> OpenMjpegAviInParts(const std::filesystem::path& path, cv::Size size,
                                                 double rate, uint64_t partLimit,
                                                 std::string& error);

}  // namespace morvik
