#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace morvik::testing {

// What a video file plays: how many frames, at what rate, and the first of them.
struct PlayedVideo {
  int frames = 0;
  double rate = 0;
  cv::Mat first;  // empty when no frame plays
};

// Reads the video at `path` to its end; no frames and a rate of 0 when it does not open.
inline PlayedVideo PlayVideo(const std::filesystem::path& path) {
  PlayedVideo p;
  cv::VideoCapture video(path.string());
  if (!video.isOpened()) return p;
  p.rate = video.get(cv::CAP_PROP_FPS);
  cv::Mat frame;
  while (video.read(frame)) {
    if (p.frames == 0) p.first = frame.clone();
    ++p.frames;
  }
  return p;
}

}  // namespace morvik::testing
