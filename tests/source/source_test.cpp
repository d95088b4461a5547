/*
 * Opens patterns, video files, pictures and GStreamer pipelines through OpenSource and checks what
 * they deliver. The tests share one path: open with a string that receives the reason for a
 * failure, set or read properties where the case needs it, take frames until the source stops
 * giving them, then look at the reason for the end. Videos and pictures are generated in a scratch
 * folder, so no stored media is needed. The pacing tests measure arrival times against the frame
 * rate.
 */
#include "source/source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "pixel/detached.h"
#include "source/pattern.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
// A limit for a source that hangs, not a delay: a frame that is there sooner ends the wait.
constexpr milliseconds kLong{20000};

// Takes frames until the source ends; returns how many came.
int Drain(FrameSource& source, std::vector<cv::Size>* sizes = nullptr) {
  int n = 0;
  // Every status but Ready stops the count, also NotReady after the full wait, so a stalled source
  // gives a number that is too low instead of an endless loop.
  while (source.Take(kLong) == FrameStatus::Ready) {
    ++n;
    if (sizes) sizes->push_back(source.frame()->mat.size());
  }
  return n;
}

// A folder of its own for each test, removed afterwards.
class SourceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_.path();
  }

  // A motion-JPEG AVI of `frames` pattern frames at `rate` frames a second.
  std::string WriteVideo(const std::string& name, int frames, cv::Size size, double rate = 10) {
    const std::string path = (folder_ / name).string();
    // The writer completes the AVI when it is destroyed at the return, so callers get the path of
    // a finished file.
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), rate, size);
    // ASSERT_TRUE cannot be used here, since it needs a function that returns void; the test goes
    // on after a failure.
    EXPECT_TRUE(writer.isOpened());
    for (int i = 0; i < frames; ++i) writer.write(RenderPatternFrame(size, i));
    return path;
  }

  // Owns the folder, while folder_ is only its path. The fixture is constructed when its test is
  // already the current one, so the name is known here.
  testing::ScratchFolder scratch_{testing::CurrentTestName()};
  fs::path folder_;
};

// ---- The test pattern.

TEST(PatternFrameTest, HoldsPrimariesBlackWhiteAndMoves) {
  const cv::Mat a = RenderPatternFrame({640, 480}, 0);
  const cv::Mat b = RenderPatternFrame({640, 480}, 10);
  ASSERT_EQ(a.type(), CV_8UC3);
  ASSERT_EQ(a.size(), cv::Size(640, 480));
  // Equal lower and upper bounds make inRange select exact matches only, so a blurred or slightly
  // wrong colour does not count. The colours are in OpenCV's order: (255, 0, 0) is blue.
  const auto has = [&](cv::Vec3b color) {
    cv::Mat mask;
    cv::inRange(a, cv::Scalar(color[0], color[1], color[2]),
                cv::Scalar(color[0], color[1], color[2]), mask);
    return cv::countNonZero(mask) > 1000;  // a flat area, not a stray pixel
  };
  for (const cv::Vec3b& c : {cv::Vec3b(255, 0, 0), cv::Vec3b(0, 255, 0), cv::Vec3b(0, 0, 255),
                             cv::Vec3b(0, 0, 0), cv::Vec3b(255, 255, 255)}) {
    EXPECT_TRUE(has(c)) << c;
  }
  // The L1 norm adds up all the differences, so one changed sample is enough to show movement
  // between frame 0 and frame 10.
  EXPECT_GT(cv::norm(a, b, cv::NORM_L1), 0);
}

TEST(PatternFrameTest, AnySizeFromOnePixelAndNoneForEmpty) {
  // Sides of one pixel leave the least room for the drawing, and the large frame number must still
  // give a whole picture.
  for (const cv::Size size :
       {cv::Size(1, 1), cv::Size(1, 500), cv::Size(500, 1), cv::Size(7, 3), cv::Size(1920, 1080)}) {
    const cv::Mat m = RenderPatternFrame(size, 123456789);
    EXPECT_EQ(m.size(), size);
    EXPECT_EQ(m.type(), CV_8UC3);
  }
  // A side of zero or less gives an empty picture rather than an exception, while a negative frame
  // number is drawn like any other.
  EXPECT_TRUE(RenderPatternFrame({0, 10}, 0).empty());
  EXPECT_TRUE(RenderPatternFrame({10, -1}, 0).empty());
  EXPECT_EQ(RenderPatternFrame({64, 48}, -5).size(), cv::Size(64, 48));
}

// The ask fields go to Set; the reported fields are what Get must return afterwards, which differs
// where a request has no effect.
struct PatternRow {
  const char* name;
  const char* description;
  double askWidth, askHeight, askRate;
  cv::Size reported;
  double reportedRate;
  int type;
  int origin;
  const char* colorModel;
};

class PatternTable : public ::testing::TestWithParam<PatternRow> {};

TEST_P(PatternTable, PatternBehavesAsTold) {
  const PatternRow& row = GetParam();
  std::string error;
  auto source = OpenSource(row.description, error);
  ASSERT_TRUE(source) << error;
  // The results of Set are not checked, because some rows ask for what the source does not take
  // up. What counts is the state read back, and that the first frame agrees with it.
  source->Set(SourceProperty::FrameWidth, row.askWidth);
  source->Set(SourceProperty::FrameHeight, row.askHeight);
  source->Set(SourceProperty::FramesPerSecond, row.askRate);
  EXPECT_EQ(source->Get(SourceProperty::FrameWidth), row.reported.width);
  EXPECT_EQ(source->Get(SourceProperty::FrameHeight), row.reported.height);
  EXPECT_EQ(source->Get(SourceProperty::FramesPerSecond), row.reportedRate);
  ASSERT_EQ(source->Take(kLong), FrameStatus::Ready);
  const Image& frame = *source->frame();
  EXPECT_EQ(frame.mat.size(), row.reported);
  EXPECT_EQ(frame.mat.type(), row.type);
  EXPECT_EQ(frame.origin, row.origin);
  EXPECT_EQ(HeaderString(frame.colorModel), row.colorModel);
}

// Requests of 0, -3 and 0 leave 640x480 at 30. With size=160x120 the size stays fixed but the rate
// still follows the request, from 30 to 5; with rate=0 it is the rate that stays. ModelText
// changes the label alone: the frame says GRAY and still has three channels.
INSTANTIATE_TEST_SUITE_P(
    Rows, PatternTable,
    ::testing::Values(
        PatternRow{
            "HonoursRequest", "pattern:fast", 320, 200, 15, {320, 200}, 15, CV_8UC3, 0, "RGB"},
        PatternRow{"KeepsLastForImpossibleRequest",
                   "pattern:fast",
                   0,
                   -3,
                   0,
                   {640, 480},
                   30,
                   CV_8UC3,
                   0,
                   "RGB"},
        PatternRow{"IgnoresSize",
                   "pattern:fast,size=160x120",
                   640,
                   480,
                   5,
                   {160, 120},
                   5,
                   CV_8UC3,
                   0,
                   "RGB"},
        PatternRow{"ReportsRateZero",
                   "pattern:fast,rate=0",
                   640,
                   480,
                   5,
                   {640, 480},
                   0,
                   CV_8UC3,
                   0,
                   "RGB"},
        PatternRow{
            "OneChannel", "pattern:fast,channels=1", 64, 48, 5, {64, 48}, 5, CV_8UC1, 0, "GRAY"},
        PatternRow{
            "FourChannels", "pattern:fast,channels=4", 64, 48, 5, {64, 48}, 5, CV_8UC4, 0, "RGB"},
        PatternRow{"Depth16", "pattern:fast,depth=16", 64, 48, 5, {64, 48}, 5, CV_16UC3, 0, "RGB"},
        PatternRow{"DepthFloat",
                   "pattern:fast,depth=32f,channels=1",
                   64,
                   48,
                   5,
                   {64, 48},
                   5,
                   CV_32FC1,
                   0,
                   "GRAY"},
        PatternRow{"BottomUp", "pattern:fast,bottomup", 64, 48, 5, {64, 48}, 5, CV_8UC3, 1, "RGB"},
        PatternRow{
            "ModelText", "pattern:fast,model=GRAY", 64, 48, 5, {64, 48}, 5, CV_8UC3, 0, "GRAY"}),
    RowName);

TEST(PatternSourceTest, BottomUpRowsAreStoredReversed) {
  std::string error;
  auto upright = OpenSource("pattern:fast", error);
  auto reversed = OpenSource("pattern:fast,bottomup", error);
  // Both sources are new and give their first frame, so the moving part of the pattern stands at
  // the same place in both.
  ASSERT_EQ(upright->Take(kLong), FrameStatus::Ready);
  ASSERT_EQ(reversed->Take(kLong), FrameStatus::Ready);
  cv::Mat flipped;
  // Flip code 0 reverses the rows and leaves the columns. The largest single difference must then
  // be 0, so the two frames match sample for sample.
  cv::flip(reversed->frame()->mat, flipped, 0);
  EXPECT_EQ(cv::norm(flipped, upright->frame()->mat, cv::NORM_INF), 0);
}

struct LimitRow {
  const char* name;
  const char* description;
  int frames;
};

class LimitTable : public ::testing::TestWithParam<LimitRow> {};

TEST_P(LimitTable, PatternStopsAfterItsFrames) {
  std::string error;
  auto source = OpenSource(GetParam().description, error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(Drain(*source), GetParam().frames);
  // The end is lasting: even without a wait the answer is Ended, not NotReady, and the last frame
  // is gone. A source that merely has no new frame yet keeps its last one.
  EXPECT_EQ(source->Take(milliseconds(0)), FrameStatus::Ended);
  EXPECT_EQ(source->frame(), nullptr);
  EXPECT_TRUE(source->endReason().empty());
}

// With frames=0 the source opens and ends before its first frame. The last row leaves out "fast",
// so the limit is also checked for frames that follow a schedule.
INSTANTIATE_TEST_SUITE_P(Rows, LimitTable,
                         ::testing::Values(LimitRow{"None", "pattern:fast,frames=0", 0},
                                           LimitRow{"One", "pattern:fast,frames=1", 1},
                                           LimitRow{"Seven", "pattern:fast,frames=7", 7},
                                           LimitRow{"Paced", "pattern:frames=3,rate=200", 3}),
                         RowName);

TEST(PatternSourceTest, PacedFrameIsNotWaitedFor) {
  std::string error;
  auto source = OpenSource("pattern:rate=1", error);
  ASSERT_EQ(source->Take(kLong), FrameStatus::Ready);
  // The next frame is due a second later: a request without wait returns at once.
  EXPECT_EQ(source->Take(milliseconds(0)), FrameStatus::NotReady);
  EXPECT_NE(source->frame(), nullptr);  // the last frame stays valid
}

TEST(PatternSourceTest, ReleaseWhileTheReaderWaits) {
  std::string error;
  // The period is 1 / 0.01 = 100 s, far longer than the five seconds allowed for the release
  // below.
  auto source = OpenSource("pattern:rate=0.01", error);
  ASSERT_EQ(source->Take(kLong), FrameStatus::Ready);
  // Asks for the second frame without waiting for it; the status does not matter here.
  source->Take(milliseconds(0));
  // Read before the release, so that threads left by earlier tests in the same process are not
  // blamed on this one.
  const int leftBefore = ThreadsLeftBehind();
  // The reader now paces a frame 100 s away. The release runs on a thread of its own, so that a
  // release that waits for that frame fails here in seconds; the thread is left to end with the
  // process then.
  auto released = std::make_shared<std::promise<void>>();
  // The promise is shared because the thread may outlive the test: after a timeout here it can
  // still set the value later.
  std::future<void> done = released->get_future();
  // The thread owns the source, and the lambda is mutable so that it can reset it. The reset comes
  // before set_value; in the other order the future would be ready before the release had
  // finished.
  std::thread([owned = std::move(source), released]() mutable {
    owned.reset();
    released->set_value();
  }).detach();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "releasing the source waited for the paced frame";
  // The waiting reader wakes at the release and ends with it, rather than being left behind.
  EXPECT_LE(ThreadsLeftBehind(), leftBefore);
}

// ---- Files and pipelines.

TEST_F(SourceFiles, VideoFileGivesEveryFrameAtItsOwnSize) {
  const std::string path = WriteVideo("clip.avi", 12, {320, 240});
  std::string error;
  auto source = OpenSource(path, error);
  ASSERT_TRUE(source) << error;
  // A recorded size cannot be changed: Set refuses, and the width stays 320 rather than the 640
  // asked for.
  EXPECT_FALSE(source->Set(SourceProperty::FrameWidth, 640));
  EXPECT_EQ(source->Get(SourceProperty::FrameWidth), 320);
  EXPECT_EQ(source->Get(SourceProperty::FrameHeight), 240);
  EXPECT_EQ(source->frameCount(), 12);
  std::vector<cv::Size> sizes;
  EXPECT_EQ(Drain(*source, &sizes), 12);
  EXPECT_EQ(sizes.front(), cv::Size(320, 240));
  EXPECT_TRUE(source->endReason().empty());
}

TEST_F(SourceFiles, TruncatedVideoEndsEarlyWithAReason) {
  const std::string path = WriteVideo("clip.avi", 20, {320, 240});
  // The half that remains includes the start of the AVI with its count of 20 frames. That count is
  // what lets the source tell a cut file from a complete one, which ends without a reason.
  fs::resize_file(path, fs::file_size(path) / 2);
  std::string error;
  auto source = OpenSource(path, error);
  ASSERT_TRUE(source) << error;
  const int frames = Drain(*source);
  EXPECT_LT(frames, 20);
  EXPECT_NE(source->endReason().find("of its 20 frames"), std::string::npos) << source->endReason();
}

struct ImageRow {
  const char* name;
  const char* file;
  int type;  // of the written picture
  int readType;
};

// The parameter comes through WithParamInterface because SourceFiles is already a Test;
// TestWithParam would add a second Test base.
class ImageFiles : public SourceFiles, public ::testing::WithParamInterface<ImageRow> {};

TEST_P(ImageFiles, ImageIsOneFrame) {
  const ImageRow& row = GetParam();
  const std::string path = (folder_ / row.file).string();
  // Mat takes rows before columns, so this picture is 17 wide and 31 high. Unequal sides make
  // swapped values show below.
  cv::Mat picture(31, 17, row.type);
  // A fixed seed gives the same picture on each run. The upper bound is exclusive, so samples go
  // from 0 to 254, also in the 16-bit row; only types are compared below, not samples.
  cv::RNG(31 * 17).fill(picture, cv::RNG::UNIFORM, 0, 255);
  ASSERT_TRUE(cv::imwrite(path, picture));
  std::string error;
  auto source = OpenSource(path, error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->Get(SourceProperty::FrameWidth), 17);
  EXPECT_EQ(source->Get(SourceProperty::FrameHeight), 31);
  // Opened without a pacing, a picture has no rate and ends after its one frame; opened in real
  // time it repeats at a requested rate, as a later test shows.
  EXPECT_EQ(source->Get(SourceProperty::FramesPerSecond), 0);
  ASSERT_EQ(source->Take(kLong), FrameStatus::Ready);
  EXPECT_EQ(source->frame()->mat.type(), row.readType);
  EXPECT_EQ(source->Take(kLong), FrameStatus::Ended);
}

// Colour and gray keep their channels, whereas 16-bit samples come out as 8-bit ones and the alpha
// channel is dropped.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImageFiles,
    ::testing::Values(ImageRow{"ColorPng", "a.png", CV_8UC3, CV_8UC3},
                      ImageRow{"GrayPng", "g.png", CV_8UC1, CV_8UC1},
                      ImageRow{"ColorBmp", "c.bmp", CV_8UC3, CV_8UC3},
                      ImageRow{"SixteenBitPngReadAs8", "w.png", CV_16UC3, CV_8UC3},
                      ImageRow{"AlphaPngReadAsColor", "t.png", CV_8UC4, CV_8UC3}),
    RowName);

// ---- Pacing: the panel plays files in real time, the headless command reads them at once.

using SteadyClock = std::chrono::steady_clock;

// Seconds from `start` to the arrival of each frame the source gives until it ends.
std::vector<double> ArrivalTimes(FrameSource& source, SteadyClock::time_point start) {
  std::vector<double> times;
  while (source.Take(kLong) == FrameStatus::Ready) {
    times.push_back(std::chrono::duration<double>(SteadyClock::now() - start).count());
  }
  return times;
}

struct PacingRow {
  const char* name;
  SourcePacing pacing;
  bool paced;
};

class FilePacing : public SourceFiles, public ::testing::WithParamInterface<PacingRow> {};

TEST_P(FilePacing, VideoFramesLeaveOnTheirScheduleOnlyInRealTime) {
  const PacingRow& row = GetParam();
  // At 4 frames a second the five frames are due at 0, 0.25, 0.5, 0.75 and 1 s.
  constexpr double kRate = 4;
  constexpr int kFrames = 5;
  const std::string path = WriteVideo("paced.avi", kFrames, {64, 48}, kRate);
  std::string error;
  auto source = OpenSource(path, error, kDefaultOpenTimeout, row.pacing);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->Get(SourceProperty::FramesPerSecond), kRate);
  // The clock starts after the opening, so a schedule that began during the opening would hand
  // frames out too early for the check below.
  const auto start = SteadyClock::now();
  const std::vector<double> times = ArrivalTimes(*source, start);
  ASSERT_EQ(times.size(), size_t(kFrames));
  // The end of a file is the end of the stream, as for an unplugged camera: no reason given.
  EXPECT_TRUE(source->endReason().empty()) << source->endReason();
  // Four periods lie between five frames: (5 - 1) / 4 = 1 s.
  const double schedule = (kFrames - 1) / kRate;
  // Real time has only lower bounds, since a busy machine can make a frame late but not early.
  // Without pacing, all five frames must come in less than the one second that playing them takes.
  if (row.paced) {
    // Frame k is never handed out before k periods have passed.
    for (int k = 0; k < kFrames; ++k) EXPECT_GE(times[size_t(k)], k / kRate) << "frame " << k;
  } else {
    EXPECT_LT(times.back(), schedule);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FilePacing,
                         ::testing::Values(PacingRow{"AsRead", SourcePacing::AsRead, false},
                                           PacingRow{"RealTime", SourcePacing::RealTime, true}),
                         RowName);

TEST_F(SourceFiles, LiveImageIsACameraGivingItsPictureAtTheRequestedRate) {
  const std::string path = (folder_ / "still.png").string();
  cv::Mat picture(31, 17, CV_8UC3);
  cv::randu(picture, 0, 255);
  // PNG loses nothing, so the frames can be compared exactly with this picture.
  ASSERT_TRUE(cv::imwrite(path, picture));
  std::string error;
  auto source = OpenSource(path, error, kDefaultOpenTimeout, SourcePacing::RealTime);
  ASSERT_TRUE(source) << error;
  // Its size is its own; its rate is what is asked for.
  EXPECT_FALSE(source->Set(SourceProperty::FrameWidth, 640));
  // A rate of 0 would give no period between frames, so it is refused; the request for 20 that
  // follows is accepted.
  EXPECT_FALSE(source->Set(SourceProperty::FramesPerSecond, 0));
  EXPECT_TRUE(source->Set(SourceProperty::FramesPerSecond, 20));
  EXPECT_EQ(source->Get(SourceProperty::FrameWidth), 17);
  EXPECT_EQ(source->Get(SourceProperty::FrameHeight), 31);
  EXPECT_EQ(source->Get(SourceProperty::FramesPerSecond), 20);
  // The picture repeats without an end, so there is no count to give, unlike a video file with its
  // 12 frames.
  EXPECT_EQ(source->frameCount(), -1);
  const auto start = SteadyClock::now();
  constexpr int kFrames = 6;
  for (int k = 0; k < kFrames; ++k) {
    ASSERT_EQ(source->Take(kLong), FrameStatus::Ready) << "frame " << k;
    // Frame 5 may not come before 5 / 20.0 = 0.25 s. The divisor has to be floating point: k / 20
    // would be 0 for each of these frames and the check would prove nothing.
    EXPECT_GE(std::chrono::duration<double>(SteadyClock::now() - start).count(), k / 20.0);
    EXPECT_EQ(cv::norm(source->frame()->mat, picture, cv::NORM_INF), 0) << "frame " << k;
  }
  // Released while its reader holds the next frame back.
  source.reset();
}

TEST(GstreamerSourceTest, TestSourcePipelineGivesItsFrames) {
  std::string error;
  auto source = OpenSource(
      "gst:videotestsrc num-buffers=9 ! video/x-raw,width=160,height=120 ! videoconvert ! "
      "appsink",
      error);
  ASSERT_TRUE(source) << error;
  EXPECT_FALSE(source->Set(SourceProperty::FrameHeight, 480));  // would stop the pipeline
  std::vector<cv::Size> sizes;
  // The pipeline stops by itself after nine buffers, which is what lets Drain return.
  EXPECT_EQ(Drain(*source, &sizes), 9);
  EXPECT_EQ(sizes.back(), cv::Size(160, 120));
}

struct OpenFailRow {
  const char* name;
  const char* text;  // "@" stands for the test's folder
  const char* reason;
};

class OpenFailures : public SourceFiles, public ::testing::WithParamInterface<OpenFailRow> {};

TEST_P(OpenFailures, SourceDoesNotOpenAndSaysWhy) {
  // All the files are made for each row, and the row's text picks one. The temporary streams close
  // at the end of their statements, so the contents are on disk before the source opens.
  std::ofstream(folder_ / "noise.png") << "this is not a picture";
  std::ofstream(folder_ / "noise.avi") << "nor is this a video";
  {
    const cv::Mat picture(64, 64, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::imwrite((folder_ / "cut.png").string(), picture);
    // Sixty bytes keep the PNG signature and header chunk (8 + 25 bytes) but not the whole
    // picture. The file is still recognised as a PNG and fails as damaged, whereas noise.png was
    // never one and gives another reason.
    fs::resize_file(folder_ / "cut.png", 60);
  }
  std::string text = GetParam().text;
  // Turns "@/none.avi" into a path inside the folder and "@" alone into the folder itself; texts
  // for cameras, pipelines and patterns pass unchanged.
  if (const auto at = text.find('@'); at != std::string::npos) {
    text.replace(at, 1, folder_.string());
  }
  std::string error;
  // Both halves matter: no source comes back, and the reason names the cause, so a row that fails
  // for some other cause does not pass.
  EXPECT_EQ(OpenSource(text, error), nullptr);
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// MissingCamera counts on the machine having no camera 63. The pipeline rows share one reason,
// whether the sink is not an appsink or an element does not exist.
INSTANTIATE_TEST_SUITE_P(
    Rows, OpenFailures,
    ::testing::Values(OpenFailRow{"MissingCamera", "camera:63", "camera 63 does not open"},
                      OpenFailRow{"MissingFile", "@/none.avi", "is not a readable file"},
                      OpenFailRow{"Folder", "@", "is not a readable file"},
                      OpenFailRow{"NoisePng", "@/noise.png", "cannot read a frame"},
                      OpenFailRow{"NoiseVideo", "@/noise.avi", "cannot read"},
                      OpenFailRow{"TruncatedImage", "@/cut.png", "damaged: "},
                      OpenFailRow{"PipelineWithoutSink", "gst:videotestsrc ! fakesink",
                                  "GStreamer pipeline does not start"},
                      OpenFailRow{"UnknownElement", "gst:nosuchelement ! appsink",
                                  "GStreamer pipeline does not start"},
                      OpenFailRow{"BadText", "pattern:bogus", "unknown pattern option"}),
    RowName);

}  // namespace
}  // namespace morvik
