#include "stream/controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <opencv2/imgcodecs.hpp>

#include "pixel/ops.h"
#include "stream/controls.h"
#include "source/pattern.h"
#include "tests/stream/fakes.h"
#include "tests/support/jpeg_tables.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using testing::RecordingPanel;
using testing::ScriptedFrame;
using testing::ScriptedSource;
using Calls = std::vector<std::string>;

constexpr std::chrono::milliseconds kNoWait{0};

using testing::InitialisedSettings;

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_.path();
    controller_.SetOpenGrace(testing::kUnhurriedOpen);
    controller_.SetRateClock(testing::SteppingClock(100.0, 0.5));
    controller_.SetSnapshotFolder(folder_);
    controller_.SetSnapshotClock([] { return int64_t(1262304000); });
  }

  void UseSource(std::unique_ptr<FrameSource> source) {
    controller_.SetSourceOpener(testing::OpenerOf(std::move(source)));
  }

  std::vector<std::string> SnapshotFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  StreamSettings settings_ = InitialisedSettings();
  RecordingPanel panel_;
  StreamController controller_{settings_, panel_, "pattern:fast"};
  testing::ScratchFolder scratch_{testing::CurrentTestName()};
  fs::path folder_;
};

const Calls kNineEnables = {"enable 1019", "enable 1020", "enable 1023",
                            "enable 1021", "enable 1022", "enable 1003",
                            "enable 1026", "enable 1028", "enable 1029"};

// ---- The start, one pass and the end of a source, effect by effect.

// A stream of two frames, run to its end: the calls the panel saw.
class TwoFrameRun : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    controller_.SetSourceText("pattern:fast,frames=2");
    controller_.RunOpenVideo();
  }
  // The calls from `from` on, `count` of them (fewer when the run made fewer).
  Calls Slice(size_t from, size_t count) const {
    const auto& c = panel_.calls;
    if (from >= c.size()) return {};
    return Calls(c.begin() + long(from), c.begin() + long(std::min(c.size(), from + count)));
  }
};

const Calls kStart = {"save",
                      "disable 1019",
                      "disable 1020",
                      "disable 1023",
                      "disable 1021",
                      "disable 1022",
                      "disable 1003",
                      "width 1001",
                      "embed MVWndSrcCameraRE 1001 286x214",
                      "embed MVWndSrcExper 1002 286x214",
                      "embed MVWndRAD 1017 286x214",
                      "text 1018 RGB 8U",
                      "load"};
const Calls kPass = {"text 1024 2.000000",
                     "selection",
                     "disable 1028",
                     "disable 1029",
                     "show MVWndSrcCameraRE 286x214",
                     "wait 10",
                     "show MVWndSrcExper 286x214",
                     "wait 10",
                     "show MVWndRAD 286x214",
                     "wait 10"};

// The start: save, the six settings controls disabled, the views embedded at the display size,
// the frame's format shown, then the reported values loaded.
TEST_F(TwoFrameRun, StartSavesDisablesEmbedsAndLoads) {
  EXPECT_EQ(Slice(0, kStart.size()), kStart);
  EXPECT_EQ(settings_.statusText, "RGB 8U");
}

// Every pass, the first on the start's own frame: the rate, the model list, the controls of
// the detector that does not run, and the three views each with its key wait.
TEST_F(TwoFrameRun, EachPassShowsTheRateThenTheThreeViews) {
  EXPECT_EQ(Slice(kStart.size(), kPass.size()), kPass);
  EXPECT_EQ(Slice(kStart.size() + kPass.size(), kPass.size()), kPass);
}

// The end of the source: the third pass takes its rate reading, finds no frame and stops.
TEST_F(TwoFrameRun, EndOfTheSourceStopsAfterOneMoreRateReading) {
  EXPECT_EQ(Slice(kStart.size() + 2 * kPass.size(), 100), Calls{"text 1024 2.000000"});
  EXPECT_EQ(controller_.phase(), StreamPhase::Stopped);
  EXPECT_EQ(settings_.measuredFpsText, "2.000000");
}

// ---- Every row of the state table, from Closed.

struct OpenRow {
  const char* name;
  const char* description;  // nullptr: no source opens
  StreamPhase phase;
  int passes;
  const char* message;  // nullptr: none
  const char* status;
};

class OpenTable : public ControllerTest, public ::testing::WithParamInterface<OpenRow> {};

TEST_P(OpenTable, EndsInTheStateOfTheTable) {
  const OpenRow& row = GetParam();
  if (row.description == nullptr) {
    UseSource(nullptr);
  } else {
    controller_.SetSourceText(row.description);
  }
  controller_.RunOpenVideo();
  EXPECT_EQ(controller_.phase(), row.phase);
  EXPECT_FALSE(controller_.loopActive());
  EXPECT_EQ(panel_.Count("show MVWndSrcCameraRE"), row.passes);
  EXPECT_EQ(panel_.Count("message"), row.message ? 1 : 0);
  if (row.message) {
    EXPECT_EQ(panel_.From("message").front(), std::string("message ") + row.message);
  }
  EXPECT_EQ(settings_.statusText, row.status);
  if (row.phase == StreamPhase::Closed) {
    // Nothing changes without a camera; the status note says why.
    EXPECT_EQ(panel_.calls, (Calls{"save", "note " + controller_.lastOpenError()}));
    EXPECT_FALSE(controller_.lastOpenError().empty());
  } else {
    EXPECT_EQ(panel_.Count("disable 10"), 6 + 2 * row.passes);
    EXPECT_EQ(panel_.Count("embed"), 3);
    EXPECT_EQ(panel_.Count("enable"), 0);  // a stopped stream keeps its controls disabled
    EXPECT_EQ(panel_.Count("destroy"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OpenTable,
    ::testing::Values(OpenRow{"NoCamera", nullptr, StreamPhase::Closed, 0, nullptr, "Closed"},
                      OpenRow{"NoFirstFrame", "pattern:fast,frames=0", StreamPhase::Stopped, 0,
                              nullptr, "Closed"},
                      OpenRow{"Depth16", "pattern:fast,frames=5,depth=16", StreamPhase::Stopped, 0,
                              "This camera depth is not supported", "Closed"},
                      OpenRow{"DepthFloat", "pattern:fast,frames=5,depth=32f", StreamPhase::Stopped,
                              0, "This camera depth is not supported", "Closed"},
                      OpenRow{"StopsAfterItsFourFrames", "pattern:fast,frames=4",
                              StreamPhase::Stopped, 4, nullptr, "RGB 8U"},
                      OpenRow{"OnlyAFirstFrameStillPasses", "pattern:fast,frames=1",
                              StreamPhase::Stopped, 1, nullptr, "RGB 8U"}),
    RowName);

// ---- The images of a pass for each frame kind, format and model.

struct PassRow {
  const char* name;
  const char* options;  // pattern options after "pattern:fast,frames=2"
  const char* format;
  int selection;
  const char* status;
  cv::Size reported;  // what the camera reports back
  int colorChannels, edgeChannels;
  bool sobel;
  int code;
};

// Around the crosshair of a 640 x 480 working image, with two samples to spare: the edge
// detectors read the color image before the crosshair is drawn on it, so next to the crosshair
// their maps cannot be made again from the images the pass leaves.
const cv::Rect kAroundCrosshair{298, 222, 45, 37};

// `actual` equals `expected` outside `box`.
void ExpectSameOutside(const cv::Mat& actual, const cv::Mat& expected, cv::Rect box,
                       const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  ASSERT_EQ(actual.type(), expected.type()) << what;
  cv::Mat a = actual.clone(), e = expected.clone();
  a(box).setTo(cv::Scalar::all(0));
  e(box).setTo(cv::Scalar::all(0));
  EXPECT_EQ(cv::norm(a, e, cv::NORM_INF), 0) << what;
}

// The color image that the reference conversion makes of `source` with `code`, on a start of
// 0 as the stream's (a fourth channel keeps it).
cv::Mat ReferenceColor(const Image& source, int channels, int code) {
  ImagePtr color = CreateImage(source.mat.size(), CV_8U, channels);
  color->mat.setTo(cv::Scalar::all(0));
  EXPECT_EQ(reference::ConvertColorModel(&source, color.get(), code), code);
  return color->mat;
}

class PassTable : public ControllerTest, public ::testing::WithParamInterface<PassRow> {};

TEST_P(PassTable, PassGivesTheImagesOfItsFormatAndModel) {
  const PassRow& row = GetParam();
  settings_.colorFormatText = row.format;
  panel_.selection = row.selection;
  const std::string options = row.options;
  controller_.SetSourceText("pattern:fast,frames=2" + (options.empty() ? "" : "," + options));
  controller_.RunOpenVideo();

  EXPECT_EQ(settings_.statusText, row.status);
  EXPECT_EQ(settings_.cameraWidth, row.reported.width);
  EXPECT_EQ(settings_.cameraHeight, row.reported.height);
  const WorkingImages& images = controller_.state().images;
  ASSERT_TRUE(images.sourceImage && images.colorImage && images.edgeImage);
  EXPECT_EQ(images.sourceImage->mat.size(), cv::Size(640, 480));
  EXPECT_EQ(images.colorImage->channels(), row.colorChannels);
  EXPECT_EQ(images.edgeImage->channels(), row.edgeChannels);
  // Both frames went through a pass.
  EXPECT_EQ(panel_.Count("disable 1026"), row.sobel ? 2 : 0);
  EXPECT_EQ(panel_.Count("disable 1028"), row.sobel ? 0 : 2);

  // Upright whatever the row order: white bar top left, black ramp start bottom left.
  const cv::Mat& source = images.sourceImage->mat;
  const int channels = source.channels();
  for (int k = 0; k < std::min(channels, 3); ++k) {
    EXPECT_EQ(source.ptr<uchar>(0)[k], 255) << "channel " << k;
    EXPECT_EQ(source.ptr<uchar>(479)[k], 0) << "channel " << k;
  }

  // The color and edge images are what the reference operations that the row names make of
  // the images the pass leaves: the model's conversion, then the chosen detector with the
  // settings' orders or tolerance; the detector's unwritten border keeps the start's samples.
  ExpectSameOutside(images.colorImage->mat,
                    ReferenceColor(*images.sourceImage, row.colorChannels, row.code),
                    kAroundCrosshair, "color");
  ImagePtr edge = CreateImage({640, 480}, CV_8U, row.edgeChannels);
  edge->mat.setTo(cv::Scalar::all(row.sobel ? 0 : 255));
  if (row.sobel) {
    EXPECT_EQ(reference::DetectEdgesSobel(images.colorImage.get(), edge.get(), 1, 0, 3), 0);
  } else {
    // A four-channel color image is refused: the edge image stays as it started.
    reference::DetectEdgesDifference(images.colorImage.get(), edge.get(), 4);
  }
  ExpectSameOutside(images.edgeImage->mat, edge->mat, kAroundCrosshair, "edge");
}

const cv::Size kVga{640, 480};
INSTANTIATE_TEST_SUITE_P(
    Rows, PassTable,
    ::testing::Values(
        PassRow{"NoFormatChosen", "", "", -1, "RGB 8U", kVga, 3, 1, false, 343},
        PassRow{"ThreeToOne", "", "3RGB->1BW 8U", 0, "RGB 8U", kVga, 3, 1, false, 343},
        PassRow{"Gray", "", "BW 8U", 1, "RGB 8U", kVga, 1, 1, true, 323},
        PassRow{"Rgb", "", "RGB 8U", 2, "RGB 8U", kVga, 3, 3, false, 313},
        PassRow{"OtherCaseFallsBack", "", "rgb 8u", 2, "RGB 8U", kVga, 3, 1, false, 313},
        PassRow{"OneChannelCamera", "channels=1", "", 0, "BW 8U", kVga, 1, 1, true, 343},
        PassRow{"FourChannelCamera", "channels=4", "", 0, "RGB 8U", kVga, 4, 1, false, 343},
        PassRow{"OtherColorModelText", "model=YUV", "", 0, "3RGB->1BW 8U", kVga, 3, 1, false, 343},
        PassRow{"FourLetterGray", "model=GRAY", "", 0, "BW 8U", kVga, 3, 1, false, 343},
        PassRow{"BottomUp", "bottomup", "", 0, "RGB 8U", kVga, 3, 1, false, 343},
        PassRow{
            "IgnoresRequestedSize", "size=320x240", "", 0, "RGB 8U", {320, 240}, 3, 1, false, 343},
        PassRow{"BottomUpOtherSize",
                "bottomup,size=1280x720",
                "",
                0,
                "RGB 8U",
                {1280, 720},
                3,
                1,
                false,
                343},
        PassRow{"SelectionOutOfList", "", "", 7, "RGB 8U", kVga, 3, 1, false, 343}),
    RowName);

// ---- The model list read at every pass; no selection keeps the last valid code.

struct SelectionRow {
  const char* name;
  int first, second;
  int secondCode;
};

class SelectionTable : public ControllerTest, public ::testing::WithParamInterface<SelectionRow> {};

TEST_P(SelectionTable, SecondPassUsesTheCodeOfTheSelectionThen) {
  const SelectionRow& row = GetParam();
  panel_.selection = row.first;
  panel_.onWait = [&](int wait) {
    if (wait == 3) panel_.selection = row.second;
  };
  controller_.SetSourceText("pattern:fast,frames=3");
  controller_.RunOpenVideo();
  ASSERT_EQ(panel_.Count("show MVWndSrcExper"), 3);

  const Image& source = *controller_.state().images.sourceImage;
  ExpectSameOutside(controller_.state().images.colorImage->mat,
                    ReferenceColor(source, 3, row.secondCode), kAroundCrosshair, "color");
}

INSTANTIATE_TEST_SUITE_P(Rows, SelectionTable,
                         ::testing::Values(SelectionRow{"NeverSelected", -1, -1, 343},
                                           SelectionRow{"MinChosenDuringRun", 0, 2, 313},
                                           SelectionRow{"SelectionLostKeepsLast", 2, -1, 313},
                                           SelectionRow{"PastTheEndKeepsLast", 1, 3, 323}),
                         RowName);

// ---- What the camera reports is written back unchecked.

struct ReportRow {
  const char* name;
  double width, height, rate;
  int storedWidth, storedHeight;
  double storedRate;
};

class ReportTable : public ControllerTest, public ::testing::WithParamInterface<ReportRow> {};

TEST_P(ReportTable, ReportedValuesReachSettingsAndPanel) {
  const ReportRow& row = GetParam();
  std::vector<std::string> requests;
  auto source = std::make_unique<ScriptedSource>(
      std::deque<ScriptedFrame>{{FrameStatus::Ready, cv::Mat(48, 64, CV_8UC3, cv::Scalar(9))}},
      row.width, row.height, row.rate);
  source->requests = &requests;
  UseSource(std::move(source));
  controller_.RunOpenVideo();
  EXPECT_EQ(requests, (Calls{"width 640.000000", "height 480.000000", "fps 5.000000"}));
  EXPECT_EQ(settings_.cameraWidth, row.storedWidth);
  EXPECT_EQ(settings_.cameraHeight, row.storedHeight);
  if (std::isnan(row.storedRate)) {
    EXPECT_TRUE(std::isnan(settings_.framesPerSecond));
  } else {
    EXPECT_EQ(settings_.framesPerSecond, row.storedRate);
  }
  // One load transfer shows the written-back values.
  EXPECT_EQ(panel_.Count("load"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReportTable,
    ::testing::Values(ReportRow{"AsAsked", 640, 480, 5, 640, 480, 5.0},
                      ReportRow{"RealWidthTruncated", 639.9, 479.99, 15, 639, 479, 15.0},
                      ReportRow{"RateAboveRange", 640, 480, 60, 640, 480, 60.0},
                      ReportRow{"SizeOutsideRange", 4000, 50, 30, 4000, 50, 30.0},
                      ReportRow{"RateNotANumber", 640, 480, NAN, 640, 480, NAN}),
    RowName);

// ---- Working and display sizes that cannot be used are held back.

struct SizeRow {
  const char* name;
  int imageWidth, imageHeight, frameWidth;
  cv::Size working, display;
};

class SizeTable : public ControllerTest, public ::testing::WithParamInterface<SizeRow> {};

TEST_P(SizeTable, StreamUsesOnlyUsableSizes) {
  const SizeRow& row = GetParam();
  settings_.imageWidth = row.imageWidth;
  settings_.imageHeight = row.imageHeight;
  panel_.frameWidth = row.frameWidth;
  controller_.SetSourceText("pattern:fast,frames=2");
  controller_.RunOpenVideo();
  EXPECT_EQ(controller_.workingSize(), row.working);
  EXPECT_EQ(controller_.displaySize(), row.display);
  ASSERT_TRUE(controller_.state().images.sourceImage);
  EXPECT_EQ(controller_.state().images.sourceImage->mat.size(), row.working);
  EXPECT_EQ(panel_.Count("show MVWndRAD " + RecordingPanel::SizeText(row.display)), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SizeTable,
    ::testing::Values(SizeRow{"Default", 640, 480, 296, {640, 480}, {286, 214}},
                      SizeRow{"TallWorkingImage", 160, 1080, 296, {160, 1080}, {286, 1930}},
                      SizeRow{"ZeroWidthHeldBack", 0, 480, 296, {640, 480}, {286, 214}},
                      SizeRow{"NegativeHeightHeldBack", 320, -240, 296, {640, 480}, {286, 214}},
                      SizeRow{"NarrowFrameHeldBack", 320, 240, 17, {320, 240}, {286, 214}},
                      SizeRow{"FlatDisplayHeldBack", 1920, 10, 296, {1920, 10}, {286, 214}}),
    RowName);

TEST_F(ControllerTest, HeldBackSizeIsTheLastOneUsed) {
  settings_.imageWidth = 320;
  settings_.imageHeight = 240;
  controller_.SetSourceText("pattern:fast,frames=1");
  controller_.RunOpenVideo();
  controller_.OnCloseVideo();
  settings_.imageWidth = 0;
  controller_.RunOpenVideo();
  EXPECT_EQ(controller_.workingSize(), cv::Size(320, 240));
  EXPECT_EQ(controller_.displaySize(), cv::Size(286, 214));
}

// ---- Commands pressed during a run, and from Stopped.

TEST_F(ControllerTest, CloseDuringRunShowsRateOnceMoreAndFreesControls) {
  panel_.onWait = [&](int wait) {
    if (wait == 5) controller_.OnCloseVideo();  // after the color display of the second pass
  };
  controller_.RunOpenVideo();
  const Calls expected = {"destroy",     "load",        "enable 1019", "enable 1020",
                          "enable 1023", "enable 1021", "enable 1022", "enable 1003",
                          "enable 1026", "enable 1028", "enable 1029", "text 1024 2.000000"};
  EXPECT_EQ(panel_.From("destroy"), expected);  // the edge display finds no image
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
  EXPECT_FALSE(controller_.loopActive());
  EXPECT_EQ(settings_.statusText, "Closed");
  EXPECT_FALSE(controller_.state().images.colorImage);
  EXPECT_FALSE(controller_.state().images.edgeImage);
  EXPECT_TRUE(controller_.state().images.sourceImage);
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Idle);
}

// A source whose release waits, as a camera's does, until its frame read in progress is over;
// here until the test lets it go (or five seconds, so that a wrong order fails instead of hanging).
class SlowToReleaseSource : public testing::ScriptedSource {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool released = false;
  };
  explicit SlowToReleaseSource(std::shared_ptr<Gate> gate)
      : ScriptedSource({}, 640, 480, 30), gate_(std::move(gate)) {}
  ~SlowToReleaseSource() override {
    std::unique_lock lock(gate_->mutex);
    gate_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate_->open; });
    gate_->released = true;
  }

 private:
  std::shared_ptr<Gate> gate_;
};

TEST(ControllerReleaseTest, CloseReturnsBeforeTheSourceHasFinishedReleasing) {
  auto gate = std::make_shared<SlowToReleaseSource::Gate>();
  StreamSettings settings = InitialisedSettings();
  RecordingPanel panel;
  bool releasedDuringClose = false;
  {
    StreamController controller(settings, panel);
    controller.SetOpenGrace(testing::kUnhurriedOpen);
    controller.SetSourceOpener(testing::OpenerOf(std::make_unique<SlowToReleaseSource>(gate)));
    controller.OnOpenVideo();
    // Open, with no frame to give: the stream has stopped on its source.
    ASSERT_EQ(controller.phase(), StreamPhase::Stopped);
    controller.OnCloseVideo();
    EXPECT_EQ(controller.phase(), StreamPhase::Closed);
    EXPECT_EQ(panel.Count("destroy"), 1);
    {
      std::lock_guard lock(gate->mutex);
      releasedDuringClose = gate->released;
      gate->open = true;
    }
    gate->changed.notify_all();
  }
  EXPECT_FALSE(releasedDuringClose);
  // The controller waits for what is still closing when it goes.
  std::lock_guard lock(gate->mutex);
  EXPECT_TRUE(gate->released);
}

TEST_F(ControllerTest, CloseFromStoppedAndCloseTwice) {
  controller_.SetSourceText("pattern:fast,frames=3");
  controller_.RunOpenVideo();
  ASSERT_EQ(controller_.phase(), StreamPhase::Stopped);
  panel_.calls.clear();
  controller_.OnCloseVideo();
  Calls expected = {"destroy", "load"};
  expected.insert(expected.end(), kNineEnables.begin(), kNineEnables.end());
  EXPECT_EQ(panel_.calls, expected);
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
  panel_.calls.clear();
  settings_.statusText = "untouched";
  controller_.OnCloseVideo();
  EXPECT_EQ(panel_.calls, kNineEnables);
  EXPECT_EQ(settings_.statusText, "untouched");
}

struct EndRow {
  const char* name;
  bool cancel;
  bool transferPasses;
  Calls afterRelease;
};

class EndTable : public ControllerTest, public ::testing::WithParamInterface<EndRow> {};

TEST_P(EndTable, ReleasesAtOnceAndEndsThePanelAsTheCommandSays) {
  const EndRow& row = GetParam();
  panel_.transferResult = row.transferPasses;
  panel_.onWait = [&](int wait) {
    if (wait != 2) return;
    if (row.cancel) {
      controller_.OnCancelButton();
    } else {
      controller_.OnExit();
    }
  };
  controller_.RunOpenVideo();
  EXPECT_EQ(panel_.From("destroy"), row.afterRelease);
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
  EXPECT_EQ(settings_.statusText, "RGB 8U");  // neither command sets "Closed"
  EXPECT_EQ(panel_.Count("enable"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EndTable,
    ::testing::Values(
        EndRow{"Exit", false, true, {"destroy", "save", "end 1", "text 1024 2.000000"}},
        EndRow{"ExitWithRangeError", false, false, {"destroy", "save", "text 1024 2.000000"}},
        EndRow{"Cancel", true, true, {"destroy", "end 2", "text 1024 2.000000"}},
        EndRow{"CancelWithRangeError", true, false, {"destroy", "end 2", "text 1024 2.000000"}}),
    RowName);

TEST_F(ControllerTest, ExitAndCancelWithoutStreamOnlyEndThePanel) {
  controller_.OnExit();
  controller_.OnCancelButton();
  EXPECT_EQ(panel_.calls, (Calls{"save", "end 1", "end 2"}));
}

TEST_F(ControllerTest, SecondOpenDuringRunIsIgnored) {
  const FrameSource* first = nullptr;
  const FrameSource* later = nullptr;
  panel_.onWait = [&](int wait) {
    if (wait == 1) {
      first = controller_.source();
      controller_.RunOpenVideo();
    }
    if (wait == 4) {
      later = controller_.source();
      controller_.OnCloseVideo();
    }
  };
  controller_.RunOpenVideo();
  EXPECT_EQ(panel_.Count("save"), 1);
  EXPECT_EQ(panel_.Count("embed"), 3);
  EXPECT_EQ(panel_.Count("show MVWndSrcCameraRE"), 2);  // the run went on with its own source
  EXPECT_EQ(first, later);
}

TEST_F(ControllerTest, CloseAndOpenInsideOneWaitRunTheNewStream) {
  panel_.onWait = [&](int wait) {
    if (wait != 2) return;
    controller_.OnCloseVideo();
    controller_.SetSourceText("pattern:fast,frames=3");
    controller_.RunOpenVideo();  // the first run's loop must not touch the new stream's images
  };
  controller_.RunOpenVideo();
  EXPECT_EQ(panel_.Count("embed"), 6);
  EXPECT_EQ(panel_.Count("show MVWndSrcCameraRE"), 4);  // one of the first stream, three of the new
  EXPECT_EQ(panel_.Count("show MVWndRAD"), 3);          // the first stream's edge view never came
  EXPECT_EQ(controller_.phase(), StreamPhase::Stopped);
  EXPECT_FALSE(controller_.loopActive());
}

TEST_F(ControllerTest, OpenAfterCloseStartsAFreshStream) {
  controller_.SetSourceText("pattern:fast,frames=2");
  controller_.RunOpenVideo();
  const Image* old = controller_.state().images.sourceImage.get();
  controller_.OnCloseVideo();
  settings_.colorFormatText = "BW 8U";
  controller_.RunOpenVideo();
  EXPECT_NE(controller_.state().images.sourceImage.get(), old);
  EXPECT_EQ(controller_.state().images.colorImage->channels(), 1);
  EXPECT_EQ(panel_.Count("save"), 2);
}

// ---- The panel's timer: non-blocking steps.

TEST_F(ControllerTest, AdvanceWaitsWithoutDoingAnythingOfThePass) {
  const cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(30, 60, 90));
  UseSource(
      std::make_unique<ScriptedSource>(std::deque<ScriptedFrame>{{FrameStatus::NotReady, {}},
                                                                 {FrameStatus::Ready, picture},
                                                                 {FrameStatus::NotReady, {}},
                                                                 {FrameStatus::NotReady, {}},
                                                                 {FrameStatus::Ready, picture},
                                                                 {FrameStatus::Ended, {}}},
                                       64, 48, 30));
  controller_.OnOpenVideo();
  EXPECT_EQ(controller_.phase(), StreamPhase::Starting);
  EXPECT_EQ(panel_.Count("text 1018"), 0);
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Stepped);  // the first frame
  EXPECT_EQ(controller_.phase(), StreamPhase::Running);
  EXPECT_EQ(panel_.Count("text 1018 RGB 8U"), 1);
  // The first pass runs on the frame the start took, without asking for another.
  const auto threeDisplays = [&] {
    EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Stepped);
    EXPECT_EQ(panel_.calls.back(), "show MVWndSrcCameraRE 286x214");
    EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Stepped);
    EXPECT_EQ(panel_.calls.back(), "show MVWndSrcExper 286x214");
    EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Stepped);
    EXPECT_EQ(panel_.calls.back(), "show MVWndRAD 286x214");
  };
  threeDisplays();
  // The second pass takes its rate reading once, then waits for its frame doing nothing more.
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Waiting);
  EXPECT_EQ(panel_.calls.back(), "text 1024 2.000000");
  const size_t before = panel_.calls.size();
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Waiting);
  EXPECT_EQ(panel_.calls.size(), before);
  threeDisplays();
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Ended);
  EXPECT_EQ(panel_.Count("text 1024"), 3);
  EXPECT_EQ(controller_.phase(), StreamPhase::Stopped);
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Idle);
}

TEST_F(ControllerTest, CloseWhileStartingEndsTheStartQuietly) {
  UseSource(std::make_unique<ScriptedSource>(
      std::deque<ScriptedFrame>{{FrameStatus::NotReady, {}}, {FrameStatus::NotReady, {}}}, 64, 48,
      30));
  controller_.OnOpenVideo();
  ASSERT_EQ(controller_.phase(), StreamPhase::Starting);
  controller_.OnCloseVideo();
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
  EXPECT_EQ(controller_.Advance(kNoWait), LoopStatus::Ended);
  EXPECT_EQ(panel_.Count("text 1024"), 0);
  EXPECT_EQ(panel_.Count("text 1018"), 0);
}

// ---- The rate text.

struct RateRow {
  const char* name;
  double start, step;
  const char* text;
};

class RateTable : public ControllerTest, public ::testing::WithParamInterface<RateRow> {};

TEST_P(RateTable, RateIsOneOverTheInterval) {
  controller_.SetRateClock(testing::SteppingClock(GetParam().start, GetParam().step));
  controller_.SetSourceText("pattern:fast,frames=2");
  controller_.RunOpenVideo();
  EXPECT_EQ(settings_.measuredFpsText, GetParam().text);
  // Two passes and the reading of the third, which finds no frame.
  EXPECT_EQ(panel_.Count(std::string("text 1024 ") + GetParam().text), 3);
}

INSTANTIATE_TEST_SUITE_P(Rows, RateTable,
                         ::testing::Values(RateRow{"HalfSecond", 1262304000.0, 0.5, "2.000000"},
                                           RateRow{"QuarterSecond", 0.0, 0.25, "4.000000"},
                                           RateRow{"Fast", 0.0, 0.03125, "32.000000"},
                                           RateRow{"Slow", 0.0, 3.0, "0.333333"},
                                           RateRow{"NoInterval", 1262304000.0, 0.0, "inf"}),
                         RowName);

// A source whose frames take `period` seconds of a shared clock to come and whose end comes at
// once, as a camera that is unplugged or a file that ends.
class TimedSource : public ScriptedSource {
 public:
  TimedSource(int frames, std::shared_ptr<double> now, double period)
      : ScriptedSource(Frames(frames), 64, 48, 1 / period), now_(std::move(now)), period_(period) {}
  FrameStatus Take(std::chrono::milliseconds wait) override {
    const FrameStatus status = ScriptedSource::Take(wait);
    *now_ += status == FrameStatus::Ready ? period_ : 0.001;
    return status;
  }

 private:
  static std::deque<ScriptedFrame> Frames(int n) {
    return std::deque<ScriptedFrame>(size_t(n),
                                     ScriptedFrame(FrameStatus::Ready, cv::Mat(48, 64, CV_8UC3)));
  }
  std::shared_ptr<double> now_;
  double period_;
};

TEST_F(ControllerTest, RateIsReadBeforeTheFrameRequest) {
  auto now = std::make_shared<double>(1000.0);
  controller_.SetRateClock([now] { return *now; });
  UseSource(std::make_unique<TimedSource>(3, now, 0.25));
  controller_.RunOpenVideo();
  Calls texts;
  for (const std::string& call : panel_.calls) {
    if (call.rfind("text 1024 ", 0) == 0) texts.push_back(call.substr(10));
  }
  // The first pass runs on the start's frame at once; each later reading covers a whole pass
  // with its wait, and the end of the source leaves the rate of its frames, not of its end.
  EXPECT_EQ(texts, (Calls{"inf", "4.000000", "4.000000", "4.000000"}));
  EXPECT_EQ(settings_.measuredFpsText, "4.000000");
}

TEST(ControllerRateTest, PacedSourceThatEndsLeavesItsOwnRate) {
  StreamSettings settings = InitialisedSettings();
  RecordingPanel panel;
  StreamController controller(settings, panel, "pattern:frames=4,rate=5");
  controller.RunOpenVideo();
  EXPECT_EQ(panel.Count("show MVWndRAD"), 4);
  // 5 frames a second; a reading after the end's request would show hundreds.
  const double shown = std::stod(settings.measuredFpsText);
  EXPECT_GT(shown, 1.0);
  EXPECT_LT(shown, 10.0);
}

// ---- Snapshots.

TEST_F(ControllerTest, CaptureDuringRunWritesThreeFullQualityFiles) {
  cv::Mat source, color, edge;
  panel_.onWait = [&](int wait) {
    if (wait != 3) return;
    controller_.OnCaptureImages();
    source = controller_.state().images.sourceImage->mat.clone();
    color = controller_.state().images.colorImage->mat.clone();
    edge = controller_.state().images.edgeImage->mat.clone();
    controller_.OnCloseVideo();
  };
  controller_.RunOpenVideo();
  EXPECT_EQ(panel_.Count("message Saved in same directory that applicaion"), 1);
  EXPECT_EQ(SnapshotFiles(), (std::vector<std::string>{
                                 "COLOR1262304000.JPG", "EDGE1262304000.JPG", "FRAME1262304000.png",
                                 "MORVIK1262304000.json", "SOURCE1262304000.JPG"}));
  const std::pair<const char*, cv::Mat*> files[] = {
      {"SOURCE", &source}, {"COLOR", &color}, {"EDGE", &edge}};
  for (const auto& [name, image] : files) {
    const cv::Mat read =
        cv::imread((folder_ / (std::string(name) + "1262304000.JPG")).string(),
                   image->channels() == 1 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
    ASSERT_EQ(read.size(), image->size()) << name;
    // The file holds the image of the pass in progress...
    cv::Mat difference;
    cv::absdiff(read, *image, difference);
    EXPECT_LT(cv::mean(difference)[0], 1.5) << name;
    // ...at quality 100: every entry of its quantization tables is 1.
    const fs::path file = folder_ / (std::string(name) + "1262304000.JPG");
    EXPECT_FALSE(testing::JpegQuantizationEntries(file).empty()) << name;
    EXPECT_TRUE(testing::JpegIsFullQuality(file)) << name;
  }
}

TEST_F(ControllerTest, TwoCapturesInOneSecondTakeTheNextNumber) {
  controller_.SetSourceText("pattern:fast,frames=2");
  controller_.RunOpenVideo();
  controller_.OnCaptureImages();
  fs::resize_file(folder_ / "EDGE1262304000.JPG", 1);
  controller_.OnCaptureImages();
  EXPECT_EQ(panel_.Count("message Saved in same directory that applicaion"), 2);
  EXPECT_EQ(SnapshotFiles().size(), 10u);
  // The earlier file is kept as it was; the second capture's set has the next number.
  EXPECT_EQ(fs::file_size(folder_ / "EDGE1262304000.JPG"), 1u);
  EXPECT_GT(fs::file_size(folder_ / "EDGE1262304001.JPG"), 1u);
  EXPECT_TRUE(fs::is_regular_file(folder_ / "MORVIK1262304001.json"));
}

// Captures that cannot write the whole set: what is written, and the error message last.
struct CaptureRow {
  const char* name;
  // Runs before "Capture": the stream, and what stands in the way of the files.
  std::function<void(StreamController&, const fs::path& folder)> setUp;
  std::vector<std::string> files;  // in the folder afterwards
  bool onlyThese;                  // false: other files of the set may be there as well
  const char* note;                // the status note before the message; nullptr: not checked
};

// Rows print as their names.
void PrintTo(const CaptureRow& row, std::ostream* os) {
  *os << row.name;
}

class CaptureTable : public ControllerTest, public ::testing::WithParamInterface<CaptureRow> {};

TEST_P(CaptureTable, WritesWhatItCanAndSaysNotSaved) {
  const CaptureRow& row = GetParam();
  row.setUp(controller_, folder_);
  controller_.OnCaptureImages();
  ASSERT_FALSE(panel_.calls.empty());
  EXPECT_EQ(panel_.calls.back(), "message ERROR, Not saved");
  if (row.note != nullptr) {
    ASSERT_GE(panel_.calls.size(), 2u);
    EXPECT_EQ(panel_.calls[panel_.calls.size() - 2], row.note);
  }
  if (row.onlyThese) {
    EXPECT_EQ(SnapshotFiles(), row.files);
  }
  for (const std::string& file : row.files) {
    EXPECT_TRUE(fs::is_regular_file(folder_ / file)) << file;
    EXPECT_EQ(cv::imread((folder_ / file).string()).size(), cv::Size(640, 480)) << file;
  }
}

// Runs a stream of two frames to its end.
void RunTwoFrames(StreamController& controller) {
  controller.SetSourceText("pattern:fast,frames=2");
  controller.RunOpenVideo();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureTable,
    ::testing::Values(CaptureRow{"BeforeAnyStream",
                                 [](StreamController&, const fs::path&) {},
                                 {},
                                 true,
                                 "note not written: SOURCE1262304000.JPG, COLOR1262304000.JPG, "
                                 "EDGE1262304000.JPG, FRAME1262304000.png, MORVIK1262304000.json"},
                      // The source image outlives the stream; the color and edge images do not.
                      CaptureRow{"AfterClose",
                                 [](StreamController& c, const fs::path&) {
                                   RunTwoFrames(c);
                                   c.OnCloseVideo();
                                 },
                                 {"SOURCE1262304000.JPG"},
                                 true,
                                 nullptr},
                      // The source's temporary name is held by a folder that is not empty: the
                      // others are written all the same.
                      CaptureRow{"OneFileCannotBeWritten",
                                 [](StreamController& c, const fs::path& folder) {
                                   RunTwoFrames(c);
                                   fs::create_directories(folder / "SOURCE1262304000.JPG.part" /
                                                          "held");
                                 },
                                 {"COLOR1262304000.JPG", "EDGE1262304000.JPG"},
                                 false,
                                 nullptr},
                      CaptureRow{"FolderMissing",
                                 [](StreamController& c, const fs::path& folder) {
                                   RunTwoFrames(c);
                                   c.SetSnapshotFolder(folder / "missing");
                                 },
                                 {},
                                 true,
                                 nullptr}),
    RowName);

struct NameRow {
  const char* name;
  int64_t seconds;
  const char* number;
};

class NameTable : public ControllerTest, public ::testing::WithParamInterface<NameRow> {};

TEST_P(NameTable, NumberIsTheTimeCutTo32Bits) {
  controller_.SetSnapshotClock([] { return GetParam().seconds; });
  controller_.SetSourceText("pattern:fast,frames=2");
  controller_.RunOpenVideo();
  controller_.OnCaptureImages();
  const std::string n = GetParam().number;
  EXPECT_EQ(SnapshotFiles(), (std::vector<std::string>{"COLOR" + n + ".JPG", "EDGE" + n + ".JPG",
                                                       "FRAME" + n + ".png", "MORVIK" + n + ".json",
                                                       "SOURCE" + n + ".JPG"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, NameTable,
                         ::testing::Values(NameRow{"Year2010", 1262304000, "1262304000"},
                                           NameRow{"Zero", 0, "0"},
                                           NameRow{"LastPositive", 2147483647, "2147483647"},
                                           NameRow{"WrapsNegative", 2147483648, "-2147483648"},
                                           NameRow{"Year2106Wraps", (int64_t(1) << 32) + 7, "7"}),
                         RowName);

}  // namespace
}  // namespace morvik
