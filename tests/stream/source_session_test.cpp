#include "stream/source_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <thread>

#include "stream/controls.h"
#include "tests/stream/fakes.h"
#include "tests/stream/played_video.h"
#include "tests/stream/small_disk.h"
#include "tests/stream/temp_folder.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using testing::RecordingPanel;

// Keeps the choices in memory and counts the saves.
class MemoryStore : public SettingsStore {
 public:
  KeptSettings kept;
  int saves = 0;
  KeptSettings Load() override { return kept; }
  void Save(const KeptSettings& k) override {
    kept = k;
    ++saves;
  }
};

StreamSettings SmallSettings() {
  StreamSettings s = testing::InitialisedSettings();
  s.imageWidth = 160;  // small views: the recordings' writers keep up
  s.imageHeight = 120;
  return s;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { store_.kept.captureFolder = folder_.path().string(); }

  SourceSession& Session() {
    if (!session_) {
      session_ = std::make_unique<SourceSession>(controller_, panel_, store_);
      session_->SetClocks([] { return int64_t(1262304000); }, [this] { return passClock_ += 0.1; });
    }
    return *session_;
  }

  // Drives the frame loop until `passes` more passes have been shown or the loop ends; returns
  // the passes shown.
  int RunPasses(int passes) {
    const int before = panel_.Count("show MVWndSrcCameraRE");
    for (int steps = 0; steps < 100000; ++steps) {
      if (panel_.Count("show MVWndSrcCameraRE") - before >= passes) break;
      if (controller_.Advance(std::chrono::milliseconds(20)) == LoopStatus::Idle) break;
    }
    return panel_.Count("show MVWndSrcCameraRE") - before;
  }

  std::vector<std::string> Notes() const {
    std::vector<std::string> notes;
    for (const std::string& c : panel_.calls) {
      if (c.rfind("note ", 0) == 0) notes.push_back(c.substr(5));
    }
    return notes;
  }

  testing::TempFolder folder_{"session"};
  MemoryStore store_;
  StreamSettings settings_ = SmallSettings();
  RecordingPanel panel_;
  StreamController controller_{settings_, panel_, "pattern:fast"};
  std::unique_ptr<SourceSession> session_;
  double passClock_ = 0;
};

// ---- Choosing a source.

struct ChooseCase {
  const char* name;
  const char* runningOn;  // the source of the stream that runs when one is chosen; null: closed
  const char* text;       // the source chosen; "{clip}" stands for a Motion-JPEG clip
  bool taken;             // the session uses it from now on
  bool open;              // the stream is open afterwards
  int closes;             // how often the stream's views went meanwhile
  const char* note;       // the start of the last status note
};

class ChooseSources : public SessionTest, public ::testing::WithParamInterface<ChooseCase> {
 protected:
  // Camera 0 as "camera:0" streams the test pattern, and refuses to open a second time as "0" or
  // through its device node.
  void OpenCameraAsPattern() {
    controller_.SetSourceOpener([real = controller_.sourceOpener()](
                                    const std::string& text, std::string& error) {
      if (text == "0" || text.find("/dev/video0") != std::string::npos) {
        error = "the device is busy";
        return std::unique_ptr<FrameSource>();
      }
      return real(text == "camera:0" ? "pattern:fast" : text, error);
    });
  }
  std::string Expand(const std::string& text) {
    const size_t at = text.find("{clip}");
    if (at == std::string::npos) return text;
    const fs::path clip = folder_ / "clip.avi";
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                           {160, 120});
    for (int i = 0; i < 50; ++i) writer.write(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(i * 5)));
    return text.substr(0, at) + clip.string() + text.substr(at + 6);
  }
};

TEST_P(ChooseSources, SwitchOrKeepTheSource) {
  const ChooseCase& c = GetParam();
  const std::string text = Expand(c.text);
  OpenCameraAsPattern();
  SourceSession& session = Session();
  const std::string before = c.runningOn ? c.runningOn : "pattern:fast";
  controller_.SetSourceText(before);
  if (c.runningOn) {
    controller_.OnOpenVideo();
    ASSERT_GT(RunPasses(2), 0);
  }
  const std::vector<std::string> recentBefore = session.recentSources();
  const int destroyed = panel_.Count("destroy");
  const bool taken = session.ChooseSource(text);
  // A source that opens beside the running stream may take longer than the choice.
  for (int i = 0; i < 1000 && controller_.switching(); ++i) {
    controller_.Advance(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(taken, c.taken);
  EXPECT_EQ(session.sourceText(), c.taken ? text : before);
  EXPECT_EQ(controller_.phase() != StreamPhase::Closed, c.open);
  EXPECT_EQ(panel_.Count("destroy") - destroyed, c.closes);
  ASSERT_FALSE(Notes().empty());
  EXPECT_EQ(Notes().back().rfind(c.note, 0), 0u) << Notes().back();
  if (c.taken) {
    EXPECT_EQ(session.recentSources().front(), text);
  } else {
    EXPECT_EQ(session.recentSources(), recentBefore);
  }
  if (c.open) {
    EXPECT_GT(RunPasses(2), 0);  // the stream runs on the source in use
    EXPECT_EQ(controller_.phase(), StreamPhase::Running);
    EXPECT_EQ(controller_.StreamFacts().sourceText, session.sourceText());
  }
  // A refusal's reason stays through the passes that follow it.
  EXPECT_EQ(Notes().back().rfind(c.note, 0), 0u) << ::testing::PrintToString(Notes());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChooseSources,
    ::testing::Values(
        ChooseCase{"WhileClosedForTheNextOpen", nullptr, "pattern:fast,size=320x240", true,
                   false, 0, ""},
        ChooseCase{"WhileRunningReopensAtOnce", "pattern:fast", "pattern:fast,size=320x240", true,
                   true, 1, ""},
        ChooseCase{"MissingFileWhileRunningKeepsTheStream", "pattern:fast",
                   "file:/nonexistent/clip.avi", false, true, 0, "cannot open clip.avi"},
        ChooseCase{"ClipWhileRunningTakesOver", "pattern:fast", "file:{clip}", true, true, 1, ""},
        ChooseCase{"SameCameraThatFailsOpensThePreviousAgain", "camera:0", "0", false, true, 1,
                   "cannot open Camera 0: the device is busy"},
        ChooseCase{"PipelineOnTheSameCameraOpensThePreviousAgain", "camera:0",
                   "gst:v4l2src device=/dev/video0 ! videoconvert ! appsink", false, true, 1,
                   "cannot open v4l2src device=/dev/video0 ! videoconvert ! appsink: the device"},
        ChooseCase{"TextThatNamesNoSource", "pattern:fast", "pattern:nonsense", false, true, 0,
                   "cannot use pattern:nonsense: "}),
    RowName);

// ---- A command while a chosen source still opens beside the running stream.

struct SwitchEndCase {
  const char* name;
  std::function<void(StreamController&)> command;
  std::string lastCall;  // the panel's last call after the command
};

class SwitchEnds : public SessionTest, public ::testing::WithParamInterface<SwitchEndCase> {};

TEST_P(SwitchEnds, AbandonTheSourceStillOpening) {
  // "gst:slow" opens only once the test lets it, as a pipeline that takes long to start.
  auto letOpen = std::make_shared<std::atomic<bool>>(false);
  controller_.SetSourceOpener([real = controller_.sourceOpener(), letOpen](
                                  const std::string& text, std::string& error) {
    if (text != "gst:slow") return real(text, error);
    for (int i = 0; i < 500 && !letOpen->load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return real("pattern:fast,size=320x240", error);
  });
  SourceSession& session = Session();
  controller_.OnOpenVideo();
  ASSERT_GT(RunPasses(2), 0);
  EXPECT_TRUE(session.ChooseSource("gst:slow"));
  ASSERT_TRUE(controller_.switching());
  EXPECT_EQ(Notes().back(), "opening gst:slow");
  // The pattern streams on while the new source opens.
  EXPECT_EQ(RunPasses(3), 3);
  EXPECT_EQ(controller_.phase(), StreamPhase::Running);
  EXPECT_EQ(session.sourceText(), "pattern:fast");

  GetParam().command(controller_);
  EXPECT_FALSE(controller_.switching());
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
  EXPECT_EQ(panel_.calls.back(), GetParam().lastCall);
  letOpen->store(true);
  // The abandoned source never takes the stream's place: no views come back.
  const int embedded = panel_.Count("embed");
  for (int i = 0; i < 20; ++i) controller_.Advance(std::chrono::milliseconds(10));
  EXPECT_EQ(controller_.Advance(std::chrono::milliseconds(10)), LoopStatus::Idle);
  EXPECT_EQ(panel_.Count("embed"), embedded);
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
  EXPECT_EQ(session.sourceText(), "pattern:fast");
  EXPECT_EQ(session.sourceName(), "Test Pattern (fast)");
  // The abandoned choice is over: a later open that fails tells its own reason.
  session.ChooseSource("file:/nonexistent/later.avi");
  controller_.OnOpenVideo();
  for (int i = 0; i < 500 && controller_.phase() == StreamPhase::Opening; ++i) {
    controller_.Advance(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
  EXPECT_EQ(Notes().back().find("slow"), std::string::npos) << Notes().back();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SwitchEnds,
    ::testing::Values(
        SwitchEndCase{"CloseVideo", [](StreamController& c) { c.OnCloseVideo(); },
                      "enable " + std::to_string(control::kSobelY)},
        SwitchEndCase{"Exit", [](StreamController& c) { c.OnExit(); },
                      "end " + std::to_string(control::kExit)},
        SwitchEndCase{"Cancel", [](StreamController& c) { c.OnCancelButton(); },
                      "end " + std::to_string(control::kCancel)}),
    RowName);

TEST_F(SessionTest, NextOpenVideoUsesTheSourceChosenWhileClosed) {
  Session().ChooseSource("pattern:fast,size=200x100", "My Pattern");
  controller_.OnOpenVideo();
  ASSERT_GT(RunPasses(1), 0);
  EXPECT_EQ(settings_.cameraWidth, 200);
  EXPECT_EQ(controller_.StreamFacts().sourceName, "My Pattern");
  EXPECT_EQ(Session().sourceName(), "My Pattern");
}

TEST_F(SessionTest, ASourceChosenWhileClosedLeavesTheRecentListWhenItDoesNotOpen) {
  SourceSession& session = Session();
  ASSERT_TRUE(session.ChooseSource("file:/nonexistent/clip.avi"));
  EXPECT_EQ(session.recentSources().front(), "file:/nonexistent/clip.avi");
  controller_.OnOpenVideo();
  for (int i = 0; i < 500 && controller_.phase() == StreamPhase::Opening; ++i) {
    controller_.Advance(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
  EXPECT_TRUE(session.recentSources().empty());
  EXPECT_TRUE(store_.kept.recentSources.empty());
  // The choice itself stays: the next "Open Video" tries it again.
  EXPECT_EQ(session.sourceText(), "file:/nonexistent/clip.avi");
}

TEST_F(SessionTest, RecentSourcesAreKeptMostRecentFirstAndFiveAtMost) {
  store_.kept.recentSources = {"a.avi", "b.avi", "a.avi", "", "c.avi", "d.avi", "e.avi", "f.avi"};
  SourceSession& session = Session();
  EXPECT_EQ(session.recentSources(),
            (std::vector<std::string>{"a.avi", "b.avi", "c.avi", "d.avi", "e.avi"}));
  // The first source goes into the list once it streams.
  controller_.OnOpenVideo();
  ASSERT_GT(RunPasses(1), 0);
  EXPECT_EQ(store_.kept.recentSources.front(), "pattern:fast");
  for (const char* text : {"pattern:fast,rate=10", "pattern:fast,size=320x240"}) {
    EXPECT_TRUE(session.ChooseSource(text));
  }
  // No camera here: chosen while closed, it waits for the next "Open Video".
  controller_.OnCloseVideo();
  EXPECT_TRUE(session.ChooseSource("camera:3"));
  EXPECT_EQ(store_.kept.recentSources,
            (std::vector<std::string>{"camera:3", "pattern:fast,size=320x240",
                                      "pattern:fast,rate=10", "pattern:fast", "a.avi"}));
  EXPECT_TRUE(session.InUse("3"));
  EXPECT_TRUE(session.InUse("camera:3"));
  EXPECT_FALSE(session.InUse("camera:0"));
}

TEST_F(SessionTest, CaptureFolderAndLosslessCopiesAreKeptAndUsed) {
  const fs::path other = folder_ / "captures";
  fs::create_directory(other);
  SourceSession& session = Session();
  session.SetCaptureFolder(other.string());
  session.SetLosslessCopies(true);
  EXPECT_EQ(store_.kept.captureFolder, other.string());
  EXPECT_TRUE(store_.kept.losslessCopies);
  EXPECT_TRUE(session.losslessCopies());
  controller_.SetSnapshotClock([] { return int64_t(7); });
  controller_.OnOpenVideo();
  ASSERT_GT(RunPasses(1), 0);
  controller_.OnCaptureImages();
  for (const char* name : {"SOURCE7.JPG", "FRAME7.png", "MORVIK7.json", "EDGE7.png"}) {
    EXPECT_TRUE(fs::is_regular_file(other / name)) << name;
  }
  // A new session starts from what was kept.
  session_.reset();
  EXPECT_TRUE(Session().losslessCopies());
  EXPECT_EQ(Session().captureFolder(), other.string());
}

// ---- Looping.

TEST_F(SessionTest, LoopStartsASourceAgainAtItsEnd) {
  controller_.SetSourceText("pattern:fast,frames=3");
  SourceSession& session = Session();
  EXPECT_FALSE(session.loop());
  session.SetLoop(true);
  EXPECT_TRUE(session.loop());
  controller_.OnOpenVideo();
  EXPECT_EQ(RunPasses(10), 10);
  EXPECT_EQ(controller_.phase(), StreamPhase::Running);
  // Turned off, the source ends at its next end.
  session.SetLoop(false);
  const int more = RunPasses(10);
  EXPECT_GE(more, 1);
  EXPECT_LE(more, 3);
  EXPECT_EQ(controller_.phase(), StreamPhase::Stopped);
}

TEST_F(SessionTest, WithoutLoopASourceEnds) {
  controller_.SetSourceText("pattern:fast,frames=3");
  Session();
  controller_.OnOpenVideo();
  EXPECT_EQ(RunPasses(10), 3);
  EXPECT_EQ(controller_.phase(), StreamPhase::Stopped);
}

TEST_F(SessionTest, LoopRestartsAVideoFile) {
  const fs::path clip = folder_ / "clip.avi";
  {
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                           {160, 120});
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < 4; ++i) writer.write(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(i * 60)));
  }
  controller_.SetSourceText("file:" + clip.string());
  Session().SetLoop(true);
  controller_.OnOpenVideo();
  EXPECT_EQ(RunPasses(9), 9);
  EXPECT_EQ(controller_.phase(), StreamPhase::Running);
}

// ---- Recording.

CaptureRecord ReadRecord(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  auto record = ParseCaptureRecord(text.str(), error);
  EXPECT_TRUE(record) << error;
  return record.value_or(CaptureRecord{});
}

struct RecordEnd {
  const char* name;
  std::function<void(SessionTest&, StreamController&, SourceSession&)> end;
  const char* reason;
};

class RecordingEnds : public SessionTest, public ::testing::WithParamInterface<RecordEnd> {};

TEST_P(RecordingEnds, KeepTheVideosAndSayWhy) {
  SourceSession& session = Session();
  EXPECT_FALSE(session.SetRecording(true));
  EXPECT_EQ(Notes().back(), "recording needs a running stream");
  controller_.OnOpenVideo();
  ASSERT_GT(RunPasses(1), 0);
  ASSERT_TRUE(session.SetRecording(true)) << Notes().back();
  EXPECT_TRUE(session.recording());
  const int passes = RunPasses(8);
  EXPECT_EQ(Notes().back().rfind("REC ", 0), 0u);
  GetParam().end(*this, controller_, session);
  EXPECT_FALSE(session.recording());
  EXPECT_FALSE(session.recording());
  const RecordingSummary& summary = session.lastRecording();
  EXPECT_EQ(summary.stopReason, GetParam().reason);
  EXPECT_EQ(summary.framesWritten + summary.framesDropped, passes);
  EXPECT_GT(summary.framesWritten, 0);
  EXPECT_EQ(summary.rateOrigin, "reported");  // the pattern gives its own rate
  EXPECT_EQ(testing::PlayVideo(folder_ / "COLOR1262304000.avi").frames, summary.framesWritten);
  session.WaitForRecords();
  const CaptureRecord record = ReadRecord(folder_ / "MORVIK1262304000.json");
  EXPECT_EQ(record.sourceText, "pattern:fast");
  EXPECT_EQ(record.workingWidth, 160);
  ASSERT_TRUE(record.recording);
  EXPECT_EQ(record.recording->stopReason, GetParam().reason);
  EXPECT_EQ(Notes().back().rfind("recorded ", 0), 0u) << Notes().back();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordingEnds,
    ::testing::Values(
        RecordEnd{"TurnedOff",
                  [](SessionTest&, StreamController&, SourceSession& s) { s.SetRecording(false); },
                  "turned off"},
        RecordEnd{"StreamClosed",
                  [](SessionTest&, StreamController& c, SourceSession&) { c.OnCloseVideo(); },
                  "stream closed"},
        RecordEnd{"SourceSwitched",
                  [](SessionTest&, StreamController&, SourceSession& s) {
                    s.ChooseSource("pattern:fast,size=320x240");
                  },
                  "stream closed"}),
    RowName);

TEST_F(SessionTest, TheEndOfTheProgramEndsTheRecording) {
  controller_.OnOpenVideo();
  ASSERT_GT(RunPasses(1), 0);
  ASSERT_TRUE(Session().SetRecording(true));
  RunPasses(3);
  session_.reset();
  const CaptureRecord record = ReadRecord(folder_ / "MORVIK1262304000.json");
  ASSERT_TRUE(record.recording);
  EXPECT_EQ(record.recording->stopReason, "program ended");
}

TEST_F(SessionTest, AFullDiskStopsTheRecordingWithAMessage) {
  const fs::path disk = folder_ / "disk";
  fs::create_directories(disk);
  testing::SmallDisk small(disk, "256k");
  if (!small.mounted()) GTEST_SKIP() << "no permission to mount a small tmpfs here";
  store_.kept.captureFolder = disk.string();
  controller_.OnOpenVideo();
  ASSERT_GT(RunPasses(1), 0);
  ASSERT_TRUE(Session().SetRecording(true));
  for (int i = 0; i < 5000 && Session().recording(); ++i) RunPasses(1);
  ASSERT_FALSE(Session().recording());
  EXPECT_EQ(panel_.Count("message Recording stopped: "), 1);
  EXPECT_NE(panel_.From("message Recording stopped: ").front().find("the disk is full"),
            std::string::npos);
  EXPECT_FALSE(Session().lastRecording().complete);
  EXPECT_GT(testing::PlayVideo(disk / "SOURCE1262304000.avi").frames, 0);
  EXPECT_EQ(controller_.phase(), StreamPhase::Running);  // the stream goes on
}

}  // namespace
}  // namespace morvik
