// Pause and step, the pass again on the frozen frame, and the probe's marker on the views.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <utility>

#include "pixel/ops.h"
#include "stream/controller.h"
#include "stream/controls.h"
#include "pass/pass.h"
#include "tests/stream/fakes.h"
#include "tests/support/temp_folder.h"

namespace morvik {
namespace {

using testing::RecordingPanel;
using testing::ScriptedFrame;
using testing::ScriptedSource;

cv::Mat RandomFrame(cv::Size size, uint64_t seed) {
  cv::Mat m(size, CV_8UC3);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
  // Dark and zero areas reach the models' special cases.
  m(cv::Rect(0, 0, size.width / 3, size.height / 2)) /= 20;
  return m;
}

bool Equal(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class PauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.FillTables();
    settings_.colorModelText = "Relative RGB Levels";
    settings_.imageWidth = size_.width;
    settings_.imageHeight = size_.height;
    panel_.selection = 0;
    controller_.SetSnapshotFolder(scratch_.path());
    controller_.SetRateClock(testing::SteppingClock(100.0, 0.25));
    std::deque<ScriptedFrame> script;
    for (int i = 0; i < 5; ++i) {
      frames_.push_back(RandomFrame(size_, uint64_t(i + 1)));
      script.emplace_back(FrameStatus::Ready, frames_.back());
    }
    controller_.SetSourceOpener(testing::OpenerOf(
        std::make_unique<ScriptedSource>(std::move(script), size_.width, size_.height, 30)));
    controller_.SetPassObserver([this] { ++passes_; });
    controller_.SetOpenGrace(testing::kUnhurriedOpen);
    controller_.OnOpenVideo();
  }

  // Advances until a pass has shown all three views (or the loop stops or pauses).
  LoopStatus Pass() {
    LoopStatus status = LoopStatus::Stepped;
    for (int i = 0; i < 3 && status == LoopStatus::Stepped; ++i)
      status = controller_.Advance(kNoWait);
    return status;
  }

  // The images a pass of frame i makes with this model and the current percentage.
  WorkingImages Expected(int i, int code) {
    WorkingImages images;
    EXPECT_TRUE(AllocateWorkingImages(images, size_, 3, {3, 1}));
    PassParameters p;
    p.colorModelCode = code;
    p.differencePercent = settings_.differencePercent;
    RunPass(*WrapImage(frames_[size_t(i)]), images, p);
    return images;
  }

  void ExpectImages(const WorkingImages& expected) {
    const WorkingImages& now = controller_.state().images;
    EXPECT_TRUE(Equal(now.sourceImage->mat, expected.sourceImage->mat));
    EXPECT_TRUE(Equal(now.colorImage->mat, expected.colorImage->mat));
    EXPECT_TRUE(Equal(now.edgeImage->mat, expected.edgeImage->mat));
  }

  static constexpr std::chrono::milliseconds kNoWait{0};
  const cv::Size size_{67, 41};
  StreamSettings settings_;
  RecordingPanel panel_;
  StreamController controller_{settings_, panel_, "scripted"};
  std::vector<cv::Mat> frames_;
  testing::TempFolder scratch_{testing::CurrentTestName()};
  int passes_ = 0;
};

struct Change {
  const char* name;
  int selection, percent, code;
};

// Every change of the model or the percentage runs the pass again on the same frame, shows the
// three views again and takes no frame.
TEST_F(PauseTest, FrozenFrameIsRecomputedForEverySetting) {
  ASSERT_EQ(Pass(), LoopStatus::Stepped);
  controller_.SetPaused(true);
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Paused);
  ExpectImages(Expected(0, kRelativeRgbLevels));
  const int shown = panel_.Count("show");
  const int passes = passes_;
  const Change changes[] = {{"Max", 1, 4, kMaxOfRgbLevel},
                            {"Min", 2, 4, kMinOfRgbLevel},
                            {"Percent", 2, 40, kMinOfRgbLevel},
                            {"Back", 0, 0, kRelativeRgbLevels}};
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    panel_.selection = change.selection;
    settings_.differencePercent = change.percent;
    ASSERT_TRUE(controller_.RerunFrozen());
    ExpectImages(Expected(0, change.code));
    EXPECT_EQ(controller_.lastParameters().colorModelCode, change.code);
    EXPECT_EQ(controller_.lastParameters().differencePercent, change.percent);
  }
  EXPECT_EQ(panel_.Count("show"), shown + 3 * 4);
  EXPECT_EQ(passes_, passes + 4);
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Paused);
  ExpectImages(Expected(0, kRelativeRgbLevels));
}

// A pause between the source display and the other two: the rerun shows all three and the
// next step starts a new pass.
TEST_F(PauseTest, PauseInsideAPassFinishesItsDisplays) {
  ASSERT_EQ(controller_.Advance(kNoWait), LoopStatus::Stepped);
  controller_.SetPaused(true);
  // The pass in progress shows its color and edge views, then the loop waits.
  EXPECT_EQ(Pass(), LoopStatus::Paused);
  panel_.selection = 2;
  ASSERT_TRUE(controller_.RerunFrozen());
  ExpectImages(Expected(0, kMinOfRgbLevel));
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Paused);
}

TEST_F(PauseTest, StepTakesOneFrameAndKeepsTheRate) {
  ASSERT_EQ(Pass(), LoopStatus::Stepped);
  ASSERT_EQ(Pass(), LoopStatus::Stepped);
  controller_.SetPaused(true);
  const std::string rate = settings_.measuredFpsText;
  EXPECT_EQ(rate, "4.000000");
  const int rateShown = panel_.Count("text 1024");
  for (int frame : {2, 3}) {
    SCOPED_TRACE(frame);
    controller_.StepFrame();
    ASSERT_EQ(Pass(), LoopStatus::Stepped);
    ExpectImages(Expected(frame, kRelativeRgbLevels));
    EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Paused);
    EXPECT_TRUE(controller_.paused());
  }
  EXPECT_EQ(settings_.measuredFpsText, rate);
  EXPECT_EQ(panel_.Count("text 1024"), rateShown);
  // Running on takes the frame after the stepped ones; its rate covers one pass, not the pause.
  controller_.SetPaused(false);
  ASSERT_EQ(Pass(), LoopStatus::Stepped);
  ExpectImages(Expected(4, kRelativeRgbLevels));
  EXPECT_EQ(panel_.Count("text 1024"), rateShown);
}

// "Capture" while paused writes the images of the last rerun; "Close Video" ends the pause and
// the loop.
TEST_F(PauseTest, CaptureWritesTheFrozenImagesAndCloseEndsThePause) {
  ASSERT_EQ(Pass(), LoopStatus::Stepped);
  controller_.SetPaused(true);
  panel_.selection = 1;
  ASSERT_TRUE(controller_.RerunFrozen());
  controller_.SetLosslessCopies(true);
  controller_.OnCaptureImages();
  EXPECT_EQ(panel_.From("message").front(), "message Saved in same directory that applicaion");
  const WorkingImages expected = Expected(0, kMaxOfRgbLevel);
  const std::pair<const char*, const Image*> copies[] = {
      {"SOURCE", expected.sourceImage.get()},
      {"COLOR", expected.colorImage.get()},
      {"EDGE", expected.edgeImage.get()}};
  for (const auto& [prefix, image] : copies) {
    SCOPED_TRACE(prefix);
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".png") continue;
      ++found;
      EXPECT_TRUE(Equal(cv::imread(entry.path().string(), cv::IMREAD_UNCHANGED), image->mat));
    }
    EXPECT_EQ(found, 1);
  }
  controller_.OnCloseVideo();
  EXPECT_FALSE(controller_.paused());
  EXPECT_FALSE(controller_.RerunFrozen());
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Ended);
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
}

TEST_F(PauseTest, RerunOnlyWhilePausedAndPauseOnlyWithASource) {
  ASSERT_EQ(Pass(), LoopStatus::Stepped);
  EXPECT_FALSE(controller_.RerunFrozen());
  controller_.StepFrame();
  EXPECT_FALSE(controller_.paused());
  controller_.OnCloseVideo();
  controller_.SetPaused(true);
  EXPECT_FALSE(controller_.paused());
}

// The marker goes on the display copies only: the working images are those of a pass without it,
// and the views differ from plain copies only around the marked pixel.
TEST_F(PauseTest, MarkerOnTheDisplayCopiesOnly) {
  const cv::Point marked(30, 20);
  controller_.SetMarker(marked);
  ASSERT_EQ(Pass(), LoopStatus::Stepped);
  ExpectImages(Expected(0, kRelativeRgbLevels));
  ASSERT_EQ(panel_.shown.size(), 3u);
  const cv::Size display = controller_.displaySize();
  const WorkingImages& images = controller_.state().images;
  const Image* views[3] = {images.sourceImage.get(), images.colorImage.get(),
                           images.edgeImage.get()};
  const int x = marked.x * display.width / size_.width;
  const int y = marked.y * display.height / size_.height;
  const cv::Rect around(x - 2, y - 2, display.width / size_.width + 6,
                        display.height / size_.height + 6);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    cv::Mat plain;
    ASSERT_EQ(ScaleForDisplay(views[i], display, plain), 0);
    const cv::Mat& shown = panel_.shown[size_t(i)];
    ASSERT_EQ(shown.size(), plain.size());
    cv::Mat differs = cv::Mat(shown != plain).reshape(1, shown.rows);
    EXPECT_GT(cv::countNonZero(differs), 0);
    cv::Mat outside = cv::Mat(shown != plain).clone();
    outside(around & cv::Rect(0, 0, shown.cols, shown.rows)).setTo(cv::Scalar::all(0));
    EXPECT_EQ(cv::countNonZero(outside.reshape(1)), 0);
  }
  // Without a marker the views are the plain copies again.
  controller_.SetMarker(std::nullopt);
  ASSERT_EQ(Pass(), LoopStatus::Stepped);
  for (int i = 0; i < 3; ++i) {
    cv::Mat plain;
    ASSERT_EQ(ScaleForDisplay(views[i], display, plain), 0);
    EXPECT_TRUE(Equal(panel_.shown[size_t(3 + i)], plain)) << i;
  }
}

}  // namespace
}  // namespace morvik
