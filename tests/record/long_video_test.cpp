// A recording past 4 GiB, written and played back whole: it takes minutes and about 4.3 GiB of
// the temporary folder's disk, so it runs with the long tests only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "record/avi_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/video_readers.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPast4GiB = (uint64_t(4) << 30) + (uint64_t(64) << 20);

// The form and size of every RIFF part of the file, read from their headers alone.
std::vector<std::pair<std::string, uint64_t>> Parts(const fs::path& path) {
  std::vector<std::pair<std::string, uint64_t>> parts;
  std::ifstream in(path, std::ios::binary);
  for (uint64_t at = 0;;) {
    char head[12];
    in.seekg(std::streamoff(at));
    if (!in.read(head, 12) || std::memcmp(head, "RIFF", 4) != 0) break;
    uint32_t size = 0;
    std::memcpy(&size, head + 4, 4);
    parts.emplace_back(std::string(head + 8, 4), size);
    at += 8 + uint64_t(size);
  }
  return parts;
}

TEST(LongVideo, AVideoPast4GiBPlaysToItsLastFrame) {
  testing::TempFolder folder("long-avi");
  std::error_code ec;
  const fs::space_info space = fs::space(folder.path(), ec);
  const uint64_t needed = kPast4GiB + (uint64_t(512) << 20);
  if (ec || space.available < needed) {
    GTEST_SKIP() << "the disk of " << folder.path() << " has " << (ec ? 0 : space.available >> 20)
                 << " MiB free; the test needs " << (needed >> 20) << " MiB";
  }
  const fs::path path = folder / "SOURCE1.avi";
  const cv::Size size(1920, 1080);
  std::string error;
  auto writer = OpenMjpegAvi(path, size, 30, error);
  ASSERT_TRUE(writer) << error;
  // Noise compresses badly: about 2.4 MB a frame. A few fills, told apart by the frame numbers.
  std::vector<cv::Mat> fills(4, cv::Mat(size, CV_8UC3));
  cv::RNG rng(4);
  for (cv::Mat& fill : fills) {
    fill = cv::Mat(size, CV_8UC3);
    rng.fill(fill, cv::RNG::UNIFORM, 0, 256);
  }
  int frames = 0;
  while (fs::file_size(path) < kPast4GiB) {
    ASSERT_TRUE(writer->Write(testing::NumberedFrame(size, 3, frames, fills[frames % 4]), error))
        << "frame " << frames << ": " << error;
    ++frames;
  }
  ASSERT_TRUE(writer->Close(error)) << error;
  EXPECT_EQ(writer->frames(), frames);
  ASSERT_GT(fs::file_size(path), uint64_t(4) << 30);

  const auto parts = Parts(path);
  uint64_t end = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].first, i == 0 ? "AVI " : "AVIX") << "part " << i;
    EXPECT_LE(8 + parts[i].second, kAviPartLimit) << "part " << i;
    end += 8 + parts[i].second;
  }
  EXPECT_GE(parts.size(), 5u);
  EXPECT_EQ(end, fs::file_size(path));

  for (const testing::VideoReader reader :
       {testing::VideoReader::OpenCv, testing::VideoReader::Gstreamer}) {
    const testing::ReadBack read = testing::ReadEveryFrame(path, reader);
    EXPECT_TRUE(read.opened) << testing::ReaderName(reader);
    EXPECT_EQ(read.frames, frames) << testing::ReaderName(reader);
    EXPECT_EQ(read.firstMisplaced, -1) << testing::ReaderName(reader);
  }
  EXPECT_EQ(testing::OutputOf("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                              "stream=nb_read_packets -of csv=p=0 '" +
                              path.string() + "'"),
            std::to_string(frames) + "\n");
  // The folder and its 4 GiB go with the test.
}

}  // namespace
}  // namespace morvik
