#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>

namespace morvik::testing {

// The players a recording must play in: OpenCV's own opening of a file, a GStreamer pipeline
// through avidemux, and FFmpeg's command-line tools.
enum class VideoReader { OpenCv, Gstreamer };

inline const char* ReaderName(VideoReader reader) {
  return reader == VideoReader::OpenCv ? "OpenCV" : "GStreamer";
}

// A frame whose top band tells its number in `kNumberBits` black and white blocks, over `fill`
// below (noise makes large frames).
inline constexpr int kNumberBits = 12;
inline cv::Mat NumberedFrame(cv::Size size, int channels, int number, const cv::Mat& fill = {}) {
  cv::Mat frame =
      fill.empty() ? cv::Mat(size, CV_8UC(channels), cv::Scalar::all(90)) : fill.clone();
  const int block = size.width / kNumberBits, band = std::min(32, size.height);
  for (int bit = 0; bit < kNumberBits; ++bit) {
    const bool on = (number >> bit) & 1;
    frame(cv::Rect(bit * block, 0, block, band)).setTo(cv::Scalar::all(on ? 255 : 0));
  }
  return frame;
}

// The number a decoded frame tells; -1 when a block is neither black nor white.
inline int FrameNumber(const cv::Mat& frame) {
  cv::Mat gray = frame;
  if (frame.channels() == 3) cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
  const int block = gray.cols / kNumberBits, band = std::min(32, gray.rows);
  int number = 0;
  for (int bit = 0; bit < kNumberBits; ++bit) {
    // The middle of the block, away from the ringing at its edges.
    const double mean =
        cv::mean(gray(cv::Rect(bit * block + block / 4, band / 4, block / 2, band / 2)))[0];
    if (mean > 200) {
      number |= 1 << bit;
    } else if (mean > 55) {
      return -1;
    }
  }
  return number;
}

// What a reader played: how many frames, and whether every frame told the number of its place.
struct ReadBack {
  bool opened = false;
  int frames = 0;
  int firstMisplaced = -1;  // the first frame that told another number, -1 when none did
  double rate = 0;
};

// Plays the video at `path` to its end through `reader`, checking each frame's number.
inline ReadBack ReadEveryFrame(const std::filesystem::path& path, VideoReader reader) {
  ReadBack r;
  cv::VideoCapture video;
  if (reader == VideoReader::OpenCv) {
    video.open(path.string());
  } else {
    video.open("filesrc location=\"" + path.string() +
                   "\" ! avidemux ! jpegdec ! videoconvert ! video/x-raw,format=BGR ! appsink "
                   "sync=false",
               cv::CAP_GSTREAMER);
  }
  r.opened = video.isOpened();
  if (!r.opened) return r;
  r.rate = video.get(cv::CAP_PROP_FPS);
  cv::Mat frame;
  while (video.read(frame)) {
    if (r.firstMisplaced < 0 && FrameNumber(frame) != r.frames) r.firstMisplaced = r.frames;
    ++r.frames;
  }
  return r;
}

// What a shell line writes on its standard output (and standard error, with `withErrors`).
inline std::string OutputOf(const std::string& line, bool withErrors = false) {
  std::string out;
  std::FILE* pipe = ::popen((line + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The frames FFmpeg's ffprobe decodes from the video (-1 when it reads none).
inline int FfprobeFrames(const std::filesystem::path& path) {
  const std::string out = OutputOf(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 '" +
      path.string() + "'");
  try {
    return std::stoi(out);
  } catch (...) {
    return -1;
  }
}

// What FFmpeg says while it decodes the whole video (empty: no complaint).
inline std::string FfmpegComplaints(const std::filesystem::path& path) {
  return OutputOf("ffmpeg -nostdin -v error -i '" + path.string() + "' -f null -", true);
}

}  // namespace morvik::testing
