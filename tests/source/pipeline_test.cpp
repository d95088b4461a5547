// GStreamer pipelines and sources that stall: frame layouts, errors in the middle of a stream,
// and readers that never return.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "pixel/detached.h"
#include "source/opening.h"
#include "source/pattern.h"
#include "source/source.h"
#include "tests/support/stalling_fifo.h"
#include "tests/support/free_port.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;
constexpr milliseconds kLong{20000};

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The first frame of a pipeline, as BGR samples; empty with the reason in `error`.
cv::Mat FirstFrame(const std::string& pipeline, std::string& error) {
  auto source = OpenSource("gst:" + pipeline, error);
  if (!source) return {};
  if (source->Take(kLong) != FrameStatus::Ready) {
    error = "no frame: " + source->endReason();
    return {};
  }
  return source->frame()->mat.clone();
}

// Waits up to two seconds for every left-behind thread to finish.
bool LeftBehindThreadsFinish() {
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(2);
  while (ThreadsLeftBehind() > 0 && SteadyClock::now() < giveUp) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  return ThreadsLeftBehind() == 0;
}

// ---- Frame layouts: YUV frames show the same picture as BGR frames of the same test source.

struct LayoutRow {
  const char* name;
  const char* format;
  cv::Size size;
};

class LayoutTable : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(LayoutTable, FramesShowThePictureOfTheBgrPipeline) {
  const LayoutRow& row = GetParam();
  const std::string caps = "video/x-raw,width=" + std::to_string(row.size.width) +
                           ",height=" + std::to_string(row.size.height);
  // Colour bars and gradients, so that a wrong plane order or a chroma shift shows.
  const std::string source = "videotestsrc num-buffers=1 pattern=smpte75 ! ";
  std::string error;
  const cv::Mat expected = FirstFrame(source + caps + ",format=BGR ! appsink", error);
  ASSERT_FALSE(expected.empty()) << error;
  const cv::Mat got =
      FirstFrame(source + caps + ",format=" + row.format + " ! appsink", error);
  ASSERT_FALSE(got.empty()) << error;
  ASSERT_EQ(got.type(), CV_8UC3);
  ASSERT_EQ(got.size(), row.size);
  // The conversion rounds, and subsampled chroma blurs the colour edges by a pixel: most
  // samples are within a few levels, and the mean difference is small (a plane read as
  // something else differs by tens of levels).
  cv::Mat difference;
  cv::absdiff(got, expected, difference);
  const double mean = cv::mean(difference.reshape(1))[0];
  const int close = cv::countNonZero(difference.reshape(1) <= 6);
  EXPECT_LT(mean, 4.0);
  EXPECT_GT(double(close) / double(difference.total() * 3), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Rows, LayoutTable,
                         ::testing::Values(LayoutRow{"I420", "I420", {160, 120}},
                                           LayoutRow{"NV12", "NV12", {160, 120}},
                                           LayoutRow{"YUY2", "YUY2", {160, 120}},
                                           LayoutRow{"UYVY", "UYVY", {160, 120}},
                                           LayoutRow{"I420OddSize", "I420", {161, 121}},
                                           LayoutRow{"NV12OddSize", "NV12", {161, 121}},
                                           LayoutRow{"YUY2OddWidth", "YUY2", {161, 120}},
                                           LayoutRow{"RgbOrder", "RGB", {160, 120}},
                                           LayoutRow{"BgrxPadding", "BGRx", {161, 120}}),
                         RowName);

TEST(PipelineLayoutTest, LayoutThatIsNotConvertedIsRefusedByName) {
  std::string error;
  const auto source = OpenSource(
      "gst:videotestsrc num-buffers=3 ! video/x-raw,format=GRAY16_LE,width=64,height=48 ! appsink",
      error);
  EXPECT_EQ(source, nullptr);
  EXPECT_NE(error.find("GRAY16_LE"), std::string::npos) << error;
}

// ---- Errors and ends.

TEST(PipelineEndTest, ErrorInTheMiddleOfTheStreamIsNotAnEnd) {
  std::string error;
  auto source = OpenSource(
      "gst:videotestsrc num-buffers=50 ! video/x-raw,width=64,height=48 ! identity error-after=5 "
      "! videoconvert ! appsink",
      error);
  ASSERT_TRUE(source) << error;
  int frames = 0;
  while (source->Take(kLong) == FrameStatus::Ready) ++frames;
  EXPECT_EQ(frames, 4);
  EXPECT_NE(source->endReason().find("error"), std::string::npos) << source->endReason();
}

TEST(PipelineEndTest, NormalEndHasNoReason) {
  std::string error;
  auto source = OpenSource("gst:videotestsrc num-buffers=7 ! videoconvert ! appsink", error);
  ASSERT_TRUE(source) << error;
  int frames = 0;
  while (source->Take(kLong) == FrameStatus::Ready) ++frames;
  EXPECT_EQ(frames, 7);
  EXPECT_EQ(source->endReason(), "");
}

// ---- Sources that stall: dropping one never waits for a read that does not return.

TEST(StallTest, FifoWriterOutlivesAReaderThatCloses) {
  // A source that closes the FIFO mid-stream must end the test's writer, never the test process.
  testing::ScratchFolder folder(testing::CurrentTestName());
  testing::StallingFifo fifo(folder / "camera.mjpeg");
  const int fd = ::open((folder / "camera.mjpeg").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char byte = 0;
  ASSERT_EQ(::read(fd, &byte, 1), 1);
  ::close(fd);
  EXPECT_TRUE(fifo.WaitForReaderGone(milliseconds(60000)));
}

TEST(StallTest, SourceOfAStalledFifoIsReleasedAtOnce) {
  testing::ScratchFolder folder(testing::CurrentTestName());
  testing::StallingFifo fifo(folder / "camera.mjpeg");
  std::string error;
  auto source = OpenSource((folder / "camera.mjpeg").string(), error);
  ASSERT_TRUE(source) << error;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(source->Take(kLong), FrameStatus::Ready);
  fifo.Stall();
  while (source->Take(milliseconds(1000)) == FrameStatus::Ready) {
  }
  const auto start = SteadyClock::now();
  source.reset();
  EXPECT_LT(SecondsSince(start), 1.0);
  fifo.Finish();
  EXPECT_TRUE(LeftBehindThreadsFinish());
}

TEST(StallTest, SourceOfASilentNetworkPipelineIsReleasedAtOnce) {
  // A network camera on the loopback whose sender sends 40 frames and dies: its receiver then
  // waits for packets that never come.
  const int port = testing::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  const std::string receiver = "gst:udpsrc address=127.0.0.1 port=" + std::to_string(port) +
                               " ! application/x-rtp,encoding-name=JPEG,payload=26 ! "
                               "rtpjpegdepay ! jpegdec ! videoconvert ! appsink";
  SourceOpening opening([receiver](std::string& error) { return OpenSource(receiver, error); });
  EXPECT_FALSE(opening.Wait(milliseconds(300)));  // nothing comes before the sender starts
  const std::string sender =
      "gst-launch-1.0 -q videotestsrc num-buffers=40 ! "
      "video/x-raw,format=I420,width=160,height=120,framerate=40/1 ! jpegenc ! rtpjpegpay ! "
      "udpsink host=127.0.0.1 port=" + std::to_string(port);
  ASSERT_EQ(std::system(sender.c_str()), 0);
  ASSERT_TRUE(opening.Wait(kLong));
  std::string error;
  auto source = opening.Take(error);
  ASSERT_TRUE(source) << error;
  int frames = 0;
  while (source->Take(milliseconds(1000)) == FrameStatus::Ready) ++frames;
  EXPECT_GE(frames, 1);
  const auto start = SteadyClock::now();
  source.reset();
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_TRUE(LeftBehindThreadsFinish());
}

TEST(StallTest, OpeningThatNeverEndsIsAbandonedAtOnce) {
  testing::ScratchFolder folder(testing::CurrentTestName());
  // A FIFO without a writer: opening it blocks until one comes.
  ASSERT_EQ(::mkfifo((folder / "silent.mjpeg").c_str(), 0600), 0);
  const std::string path = (folder / "silent.mjpeg").string();
  auto opening = std::make_unique<SourceOpening>([path](std::string& error) {
    return OpenSource(path, error);
  });
  EXPECT_FALSE(opening->Wait(milliseconds(100)));
  const auto start = SteadyClock::now();
  opening.reset();
  EXPECT_LT(SecondsSince(start), 0.1);
  // A writer that comes and goes lets the open finish; the abandoned source is released then.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(LeftBehindThreadsFinish());
}


// ---- Files that are videos although they look otherwise, and videos without frames.

struct FileRow {
  const char* name;
  const char* file;
  int jpegFrames;     // Motion-JPEG frames written one after the other; -1: an empty AVI
  int frames;         // frames the source gives; -1: it does not open
  const char* error;  // a part of the reason when it does not open
};

class FileTable : public ::testing::TestWithParam<FileRow> {};

TEST_P(FileTable, FileIsReadAsWhatItIs) {
  const FileRow& row = GetParam();
  testing::ScratchFolder folder(testing::CurrentTestName());
  const std::string path = (folder / row.file).string();
  if (row.jpegFrames < 0) {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, {64, 48});
    ASSERT_TRUE(writer.isOpened());
  } else {
    std::ofstream out(path, std::ios::binary);
    std::vector<unsigned char> jpeg;
    for (int i = 0; i < row.jpegFrames; ++i) {
      cv::imencode(".jpg", RenderPatternFrame({64, 48}, i), jpeg);
      out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
  }
  std::string error;
  auto source = OpenSource(path, error);
  if (row.frames < 0) {
    EXPECT_EQ(source, nullptr);
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
    return;
  }
  ASSERT_TRUE(source) << error;
  int frames = 0;
  while (source->Take(kLong) == FrameStatus::Ready) ++frames;
  EXPECT_EQ(frames, row.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileTable,
    ::testing::Values(FileRow{"RawMotionJpeg", "clip.mjpeg", 3, 3, ""},
                      FileRow{"RawMotionJpegShortName", "clip.MJPG", 4, 4, ""},
                      FileRow{"OneJpegIsAPicture", "one.jpg", 1, 1, ""},
                      FileRow{"VideoWithoutFrames", "empty.avi", -1, -1, "holds no frames"}),
    RowName);

}  // namespace
}  // namespace morvik
