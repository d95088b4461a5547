// Files and still pictures as the panel's stream plays them.

#include <gtest/gtest.h>

#include <chrono>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "stream/controller.h"
#include "source/pattern.h"
#include "tests/stream/fakes.h"
#include "tests/support/temp_folder.h"

namespace morvik {
namespace {

using testing::RecordingPanel;
using SteadyClock = std::chrono::steady_clock;

using testing::InitialisedSettings;

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

class Playback : public ::testing::Test {
 protected:
  testing::TempFolder folder_{"playback"};
  StreamSettings settings_ = InitialisedSettings();
  RecordingPanel panel_;
  // The controller's own way of opening sources: the panel's.
  StreamController controller_{settings_, panel_};

  void SetUp() override { controller_.SetOpenGrace(testing::kUnhurriedOpen); }
};

TEST_F(Playback, StillPictureRunsPassesAtTheRequestedRateUntilClosed) {
  const cv::Scalar color(40, 120, 200);
  const std::string path = (folder_ / "still.png").string();
  ASSERT_TRUE(cv::imwrite(path, cv::Mat(48, 64, CV_8UC3, color)));
  const auto snapshots = folder_ / "snapshots";
  std::filesystem::create_directory(snapshots);
  controller_.SetSourceText(path);
  controller_.SetSnapshotFolder(snapshots);
  controller_.SetSnapshotClock([] { return int64_t(1262304000); });
  settings_.framesPerSecond = 20;

  constexpr int kPasses = 6;  // three waits a pass
  StreamPhase phaseInRun = StreamPhase::Closed;
  panel_.onWait = [&](int wait) {
    if (wait != 3 * kPasses) return;
    phaseInRun = controller_.phase();
    controller_.OnCaptureImages();
    controller_.OnCloseVideo();
  };
  const auto start = SteadyClock::now();
  controller_.RunOpenVideo();
  const double seconds = SecondsSince(start);

  EXPECT_EQ(phaseInRun, StreamPhase::Running);
  EXPECT_EQ(panel_.Count("show MVWndRAD"), kPasses);
  // The picture reports its own size and the rate asked for.
  EXPECT_EQ(settings_.cameraWidth, 64);
  EXPECT_EQ(settings_.cameraHeight, 48);
  EXPECT_EQ(settings_.framesPerSecond, 20);
  EXPECT_GE(seconds, (kPasses - 1) / 20.0);
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);

  // The capture holds the picture, not a black image.
  EXPECT_EQ(panel_.Count("message Saved in same directory that applicaion"), 1);
  const cv::Mat saved = cv::imread((snapshots / "SOURCE1262304000.JPG").string());
  ASSERT_EQ(saved.size(), cv::Size(640, 480));
  const cv::Scalar mean = cv::mean(saved);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], color[k], 4.0) << "channel " << k;
}

TEST_F(Playback, VideoFilePlaysAtItsOwnRateAndStopsAtItsEnd) {
  constexpr double kRate = 10;
  constexpr int kFrames = 5;
  const std::string path = (folder_ / "clip.avi").string();
  {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kRate, {64, 48});
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < kFrames; ++i) writer.write(RenderPatternFrame({64, 48}, i));
  }
  controller_.SetSourceText(path);
  const auto start = SteadyClock::now();
  controller_.RunOpenVideo();
  const double seconds = SecondsSince(start);

  // Every frame, the first included, went through a pass, none before its time.
  EXPECT_EQ(panel_.Count("show MVWndRAD"), kFrames);
  EXPECT_GE(seconds, (kFrames - 1) / kRate);
  EXPECT_EQ(settings_.framesPerSecond, kRate);
  // The end of the file is an unplugged camera: Stopped, controls still disabled, views kept.
  EXPECT_EQ(controller_.phase(), StreamPhase::Stopped);
  EXPECT_EQ(panel_.Count("enable"), 0);
  EXPECT_EQ(panel_.Count("destroy"), 0);
  EXPECT_EQ(panel_.Count("note"), 0);
}

}  // namespace
}  // namespace morvik
