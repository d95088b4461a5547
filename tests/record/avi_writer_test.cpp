#include "record/avi_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tests/support/played_video.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

// A frame whose picture changes with its number, so that decoded frames can be told apart.
cv::Mat NumberedFrame(cv::Size size, int channels, int number) {
  cv::Mat frame(size, CV_8UC(channels), cv::Scalar::all(40));
  cv::rectangle(frame, cv::Rect((number * 7) % (size.width - 10), 2, 10, size.height - 4),
                cv::Scalar::all(220), cv::FILLED);
  return frame;
}

struct Played {
  int frames = 0;
  double rate = 0;
  cv::Size size;
  double firstBarX = -1;  // centre of the bright bar of the first frame
};

Played Play(const fs::path& path) {
  const testing::PlayedVideo video = testing::PlayVideo(path);
  Played p;
  p.frames = video.frames;
  p.rate = video.rate;
  if (video.first.empty()) return p;
  p.size = video.first.size();
  cv::Mat gray, bright;
  cv::cvtColor(video.first, gray, cv::COLOR_BGR2GRAY);
  cv::threshold(gray, bright, 128, 255, cv::THRESH_BINARY);
  const cv::Moments m = cv::moments(bright, true);
  if (m.m00 > 0) p.firstBarX = m.m10 / m.m00;
  return p;
}

struct VideoCase {
  const char* name;
  cv::Size size;
  int channels;
  double rate;
  int frames;
};

class MjpegAvi : public ::testing::TestWithParam<VideoCase> {};

TEST_P(MjpegAvi, PlaysEveryFrameAtItsRate) {
  const VideoCase& c = GetParam();
  testing::TempFolder folder("avi");
  const fs::path path = folder / "EDGE1.avi";
  std::string error;
  auto writer = OpenMjpegAvi(path, c.size, c.rate, error);
  ASSERT_TRUE(writer) << error;
  for (int i = 0; i < c.frames; ++i) {
    ASSERT_TRUE(writer->Write(NumberedFrame(c.size, c.channels, i), error)) << error;
  }
  ASSERT_TRUE(writer->Close(error)) << error;
  EXPECT_EQ(writer->frames(), c.frames);
  const Played played = Play(path);
  EXPECT_EQ(played.frames, c.frames);
  EXPECT_NEAR(played.rate, c.rate, 0.01);
  EXPECT_EQ(played.size, c.size);
  EXPECT_NEAR(played.firstBarX, 5.0, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, MjpegAvi,
                         ::testing::Values(VideoCase{"Color", {320, 240}, 3, 25.0, 12},
                                           VideoCase{"GrayOddSize", {161, 121}, 1, 5.0, 7},
                                           VideoCase{"FractionalRate", {160, 120}, 3, 29.97, 3},
                                           VideoCase{"OneFrame", {1920, 1080}, 3, 30.0, 1}),
                         RowName);

TEST(MjpegAviFile, NeverReplacesAFileAndRefusesOtherFrames) {
  testing::TempFolder folder("avi");
  const fs::path path = folder / "SOURCE1.avi";
  std::ofstream(path) << "earlier";
  std::string error;
  EXPECT_FALSE(OpenMjpegAvi(path, {160, 120}, 5, error));
  EXPECT_NE(error.find("SOURCE1.avi"), std::string::npos) << error;
  EXPECT_EQ(fs::file_size(path), 7u);

  auto writer = OpenMjpegAvi(folder / "COLOR1.avi", {160, 120}, 5, error);
  ASSERT_TRUE(writer) << error;
  EXPECT_FALSE(writer->Write(cv::Mat(120, 161, CV_8UC3, cv::Scalar::all(0)), error));
  EXPECT_FALSE(writer->Write(cv::Mat(120, 160, CV_16UC3, cv::Scalar::all(0)), error));
  EXPECT_TRUE(writer->Close(error)) << error;
  EXPECT_EQ(Play(folder / "COLOR1.avi").frames, 0);
}

TEST(MjpegAviFile, AFullDiskCutsTheVideoAtItsLastCompleteFrame) {
  testing::TempFolder folder("avi");
  const fs::path disk = folder / "disk";
  fs::create_directories(disk);
  testing::SmallDisk small(disk);
  if (!small.mounted()) GTEST_SKIP() << "no permission to mount a small tmpfs here";
  std::string error;
  auto writer = OpenMjpegAvi(disk / "SOURCE1.avi", {320, 240}, 10, error);
  ASSERT_TRUE(writer) << error;
  cv::Mat noise(240, 320, CV_8UC3);
  cv::RNG rng(240);
  int written = 0;
  for (int i = 0; i < 1000; ++i) {
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);  // noise compresses badly: the disk fills after a few frames
    if (!writer->Write(noise, error)) break;
    ++written;
  }
  ASSERT_LT(written, 1000);
  EXPECT_GT(written, 0);
  EXPECT_EQ(error, "the disk is full");
  EXPECT_FALSE(writer->Close(error));
  EXPECT_EQ(error, "the disk is full");
  EXPECT_EQ(writer->frames(), written);
  EXPECT_EQ(Play(disk / "SOURCE1.avi").frames, written);
}

}  // namespace
}  // namespace morvik
