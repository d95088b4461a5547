#include "stream/source_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <thread>

#include "stream/controls.h"
#include "pixel/detached.h"
#include "source/source_list.h"
#include "tests/support/read_record.h"
#include "tests/stream/fakes.h"
#include "tests/support/played_video.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using testing::RecordingPanel;

using testing::MemoryStore;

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
      session_->SetClocks([] { return int64_t(1262304000); }, [this] { return passClock_ += 0.2; });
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
  // A small disk a test mounts in the folder: it goes after the session, so the recording's files
  // are closed when it is unmounted (a busy disk would stay mounted, and the folder with it).
  std::unique_ptr<testing::SmallDisk> smallDisk_;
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
  const char* on;       // the source in use when one is chosen
  StreamPhase before;   // Closed, Running, Stopped (at its end) or Opening (held while it opens)
  const char* pending;  // a choice made first and still opening when the next comes; null: none
  const char* text;     // the source chosen; "{clip}" and "{short}" stand for Motion-JPEG clips
  bool taken;           // the session uses it from now on
  StreamPhase after;    // how the stream stands once the choice has opened or been refused
  int closes;           // how often the stream's views went meanwhile
  const char* note;     // the start of the last status note
};

class ChoiceTest : public SessionTest {
 protected:
  // Camera 0 as "camera:0" streams three frames of the test pattern, then stops as an unplugged
  // camera does; it refuses to open a second time as "0" or through its device node. A text
  // with "slow" in it opens only once the test lets it, as a pipeline that takes long to start:
  // the opener shares the gate, so an open abandoned at the gate can end after the test.
  void SetUp() override {
    SessionTest::SetUp();
    controller_.SetSourceOpener([real = controller_.sourceOpener(), gate = letOpen_](
                                    const std::string& text, std::string& error) {
      for (int i = 0; i < 1000 && text.find("slow") != std::string::npos && !gate->load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (text == "0" || text.find("/dev/video0") != std::string::npos) {
        error = "the device is busy";
        return std::unique_ptr<FrameSource>();
      }
      if (text == "gst:slow") return real("pattern:fast,size=320x240", error);
      return real(text == "camera:0" ? "pattern:fast,frames=3" : text, error);
    });
  }
  void TearDown() override {
    // Opens still held at the gate finish now, releasing what they opened on their own threads.
    letOpen_->store(true);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadsLeftBehind() > 0 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ThreadsLeftBehind(), 0);
  }
  std::string Expand(const std::string& text) {
    for (const auto& [place, frames] : {std::pair<std::string, int>{"{clip}", 50}, {"{short}", 3}}) {
      const size_t at = text.find(place);
      if (at == std::string::npos) continue;
      const fs::path clip = folder_ / (place.substr(1, place.size() - 2) + ".avi");
      if (!fs::exists(clip)) {
        cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                               {160, 120});
        for (int i = 0; i < frames; ++i) {
          writer.write(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(i * 5)));
        }
      }
      return text.substr(0, at) + clip.string() + text.substr(at + place.size());
    }
    return text;
  }
  // Steps the stream until no open is in progress and a source that opened has its first frame.
  void Settle() {
    const auto busy = [this] {
      const StreamPhase phase = controller_.phase();
      return controller_.switching() || phase == StreamPhase::Opening ||
             phase == StreamPhase::Starting;
    };
    for (int i = 0; i < 2000 && busy(); ++i) {
      controller_.Advance(std::chrono::milliseconds(5));
    }
  }
  // Starts the session on `on` and brings the stream to `phase`: Closed, Running, Stopped (at
  // the end of a source that ends) or Opening (a slow source held at the gate).
  void Begin(const std::string& on, StreamPhase phase) {
    controller_.SetSourceText(on);
    Session();
    if (phase != StreamPhase::Closed) controller_.OnOpenVideo();
    if (phase == StreamPhase::Running) {
      ASSERT_GT(RunPasses(2), 0);
    } else if (phase == StreamPhase::Stopped) {
      ASSERT_GT(RunPasses(1000), 0);
    }
    ASSERT_EQ(controller_.phase(), phase);
  }
  std::shared_ptr<std::atomic<bool>> letOpen_ = std::make_shared<std::atomic<bool>>(false);
};

class ChooseSources : public ChoiceTest, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(ChooseSources, SwitchOrKeepTheSource) {
  const ChooseCase& c = GetParam();
  const std::string on = Expand(c.on);
  const std::string text = Expand(c.text);
  ASSERT_NO_FATAL_FAILURE(Begin(on, c.before));
  SourceSession& session = Session();
  const std::vector<std::string> recentBefore = session.recentSources();
  const int destroyed = panel_.Count("destroy");
  if (c.pending) {
    ASSERT_TRUE(session.ChooseSource(c.pending));
    ASSERT_TRUE(controller_.switching() || controller_.phase() == StreamPhase::Opening);
  }
  const int shown = panel_.Count("show ");
  const bool taken = session.ChooseSource(text);
  Settle();
  // A refusal may come at once (false) or once the open has finished (true: still opening).
  if (c.taken) {
    EXPECT_TRUE(taken);
  }
  // The source in use, the checked entry and the one "Open Video" opens.
  EXPECT_EQ(session.sourceText(), c.taken ? text : on);
  EXPECT_TRUE(session.InUse(c.taken ? text : on));
  EXPECT_EQ(session.sourceName(), DefaultSourceName(session.sourceText()));
  EXPECT_EQ(controller_.phase(), c.after);
  EXPECT_EQ(panel_.Count("destroy") - destroyed, c.closes);
  ASSERT_FALSE(Notes().empty());
  // A source opened again after a refusal shows the reason again at its first pass.
  if (c.after != StreamPhase::Running) {
    EXPECT_EQ(Notes().back().rfind(c.note, 0), 0u) << Notes().back();
  }
  if (c.after == StreamPhase::Stopped) {
    // The views keep the last frame of the source that ended.
    EXPECT_EQ(panel_.Count("show "), shown);
    EXPECT_NE(controller_.state().images.sourceImage, nullptr);
  }
  if (c.after == StreamPhase::Running) {
    EXPECT_GT(RunPasses(2), 0);  // the stream runs on the source in use
    EXPECT_EQ(controller_.phase(), StreamPhase::Running);
    EXPECT_EQ(controller_.StreamFacts().sourceText, session.sourceText());
  }
  if (c.taken) {
    EXPECT_EQ(session.recentSources().front(), text);
  } else {
    EXPECT_EQ(session.recentSources(), recentBefore);
  }
  // A refusal's reason stays through the passes that follow it.
  EXPECT_EQ(Notes().back().rfind(c.note, 0), 0u) << ::testing::PrintToString(Notes());
}

constexpr StreamPhase kClosed = StreamPhase::Closed, kRunning = StreamPhase::Running,
                      kStopped = StreamPhase::Stopped, kOpening = StreamPhase::Opening;

INSTANTIATE_TEST_SUITE_P(
    Rows, ChooseSources,
    ::testing::Values(
        ChooseCase{"WhileClosedForTheNextOpen", "pattern:fast", kClosed, nullptr,
                   "pattern:fast,size=320x240", true, kClosed, 0, ""},
        ChooseCase{"WhileRunningReopensAtOnce", "pattern:fast", kRunning, nullptr,
                   "pattern:fast,size=320x240", true, kRunning, 1, ""},
        ChooseCase{"MissingFileWhileRunningKeepsTheStream", "pattern:fast", kRunning, nullptr,
                   "file:/nonexistent/clip.avi", false, kRunning, 0, "cannot open clip.avi"},
        ChooseCase{"ClipWhileRunningTakesOver", "pattern:fast", kRunning, nullptr, "file:{clip}",
                   true, kRunning, 1, ""},
        ChooseCase{"SameCameraThatFailsOpensThePreviousAgain", "camera:0", kRunning, nullptr, "0",
                   false, kRunning, 1, "cannot open Camera 0: the device is busy"},
        ChooseCase{"PipelineOnTheSameCameraOpensThePreviousAgain", "camera:0", kRunning, nullptr,
                   "gst:v4l2src device=/dev/video0 ! videoconvert ! appsink", false, kRunning, 1,
                   "cannot open v4l2src device=/dev/video0 ! videoconvert ! appsink: the device"},
        ChooseCase{"TextThatNamesNoSource", "pattern:fast", kRunning, nullptr, "pattern:nonsense",
                   false, kRunning, 0, "cannot use pattern:nonsense: "},
        ChooseCase{"MissingFileReplacingOneOpeningBesideKeepsTheStream", "pattern:fast", kRunning,
                   "gst:slow", "file:/nonexistent/clip.avi", false, kRunning, 0,
                   "cannot open clip.avi"},
        ChooseCase{"MissingFileWhileStoppedKeepsTheLastFrame", "file:{short}", kStopped, nullptr,
                   "file:/nonexistent/clip.avi", false, kStopped, 0, "cannot open clip.avi"},
        ChooseCase{"ClipWhileStoppedTakesOverAndRuns", "file:{short}", kStopped, nullptr,
                   "file:{clip}", true, kRunning, 1, ""},
        ChooseCase{"TheSameClipWhileStoppedStartsAgain", "file:{short}", kStopped, nullptr,
                   "file:{short}", true, kRunning, 1, ""},
        ChooseCase{"MissingFileReplacingOneOpeningBesideAStoppedStream", "file:{short}",
                   kStopped, "gst:slow", "file:/nonexistent/clip.avi", false, kStopped, 0,
                   "cannot open clip.avi"},
        ChooseCase{"SameCameraWhileStoppedOpensThePreviousAgain", "camera:0", kStopped, nullptr,
                   "0", false, kRunning, 1, "cannot open Camera 0: the device is busy"},
        ChooseCase{"MissingFileWhileOpeningEndsClosedOnTheOldSource", "gst:slow", kOpening,
                   nullptr, "file:/nonexistent/clip.avi", false, kClosed, 0,
                   "cannot open clip.avi"},
        ChooseCase{"ClipWhileOpeningReplacesTheOpen", "gst:slow", kOpening, nullptr,
                   "file:{clip}", true, kRunning, 0, ""},
        ChooseCase{"MissingFileReplacingAChoiceThatLetTheCameraGoOpensTheCameraAgain",
                   "camera:0", kRunning, "gst:v4l2src device=/dev/video0 name=slow ! appsink",
                   "file:/nonexistent/clip.avi", false, kRunning, 1, "cannot open clip.avi"}),
    RowName);

// ---- "Close Video" while a choice still opens.

struct AbandonCase {
  const char* name;
  const char* on;      // the source in use when the choice is made
  StreamPhase before;  // how the stream stands then
  const char* chosen;  // a choice that stays opening until the test lets it
};

class AbandonChoices : public ChoiceTest, public ::testing::WithParamInterface<AbandonCase> {};

TEST_P(AbandonChoices, LeaveTheStreamClosedOnTheSourceInUseBefore) {
  const AbandonCase& c = GetParam();
  const std::string on = Expand(c.on);
  ASSERT_NO_FATAL_FAILURE(Begin(on, c.before));
  SourceSession& session = Session();
  const std::string name = session.sourceName();
  const std::vector<std::string> recentBefore = session.recentSources();
  EXPECT_TRUE(session.ChooseSource(c.chosen));
  ASSERT_TRUE(controller_.switching() || controller_.phase() == StreamPhase::Opening);
  controller_.OnCloseVideo();
  EXPECT_FALSE(controller_.switching());
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
  // The abandoned choice never came into use, and never does once its open ends.
  letOpen_->store(true);
  const int embedded = panel_.Count("embed");
  for (int i = 0; i < 20; ++i) controller_.Advance(std::chrono::milliseconds(10));
  EXPECT_EQ(panel_.Count("embed"), embedded);
  EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
  EXPECT_EQ(session.sourceText(), on);
  EXPECT_EQ(session.sourceName(), name);
  EXPECT_EQ(session.recentSources(), recentBefore);
  // "Open Video" opens it again.
  controller_.OnOpenVideo();
  EXPECT_GT(RunPasses(1), 0);
  EXPECT_EQ(controller_.StreamFacts().sourceText, on);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AbandonChoices,
    ::testing::Values(
        AbandonCase{"BesideAStoppedStream", "file:{short}", StreamPhase::Stopped, "gst:slow"},
        AbandonCase{"ThatLetTheCameraGo", "camera:0", StreamPhase::Running,
                    "gst:v4l2src device=/dev/video0 name=slow ! appsink"},
        AbandonCase{"ThatReplacedAnOpen", "gst:slow", StreamPhase::Opening,
                    "gst:videotestsrc name=slow ! videoconvert ! appsink"}),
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

TEST_F(SessionTest, LoopOpensTheSourceAgainOffTheCallersThread) {
  // A pipeline that takes long to start would hold the caller (the panel) for as long at every
  // end: the opens, the first and those of the loop, must all run on threads of their own.
  auto openedOn = std::make_shared<std::vector<std::thread::id>>();
  auto mutex = std::make_shared<std::mutex>();
  controller_.SetSourceOpener([real = controller_.sourceOpener(), openedOn, mutex](
                                  const std::string& text, std::string& error) {
    {
      std::lock_guard lock(*mutex);
      openedOn->push_back(std::this_thread::get_id());
    }
    return real(text, error);
  });
  controller_.SetOpenGrace(testing::kUnhurriedOpen);
  controller_.SetSourceText("pattern:fast,frames=2");
  Session().SetLoop(true);
  controller_.OnOpenVideo();
  EXPECT_EQ(RunPasses(7), 7);
  EXPECT_EQ(controller_.phase(), StreamPhase::Running);
  std::lock_guard lock(*mutex);
  EXPECT_GE(openedOn->size(), 4u);
  for (const std::thread::id& id : *openedOn) EXPECT_NE(id, std::this_thread::get_id());
}

// ---- Recording.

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
  // Without drops the passes came at the pattern's own rate; passes the writers were behind for
  // leave gaps, and the kept ones came at a lower rate.
  if (summary.framesDropped == 0) {
    EXPECT_EQ(summary.rateOrigin, "reported");
  }
  EXPECT_EQ(testing::PlayVideo(folder_ / "COLOR1262304000.avi").frames, summary.framesWritten);
  session.WaitForRecords();
  const CaptureRecord record = testing::ReadRecordFile(folder_ / "MORVIK1262304000.json");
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
                  [](SessionTest&, StreamController& c, SourceSession& s) {
                    s.ChooseSource("pattern:fast,size=320x240");
                    // A loaded machine opens the new source after the grace: the stream waits
                    // for it paused, so that no pass is added, until it takes the stream's place.
                    if (!c.switching()) return;
                    c.SetPaused(true);
                    for (int i = 0; i < 1000 && c.switching(); ++i) {
                      c.Advance(std::chrono::milliseconds(0));
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                  },
                  "stream closed"}),
    RowName);

TEST_F(SessionTest, TheEndOfTheProgramEndsTheRecording) {
  controller_.OnOpenVideo();
  ASSERT_GT(RunPasses(1), 0);
  ASSERT_TRUE(Session().SetRecording(true));
  RunPasses(3);
  session_.reset();
  const CaptureRecord record = testing::ReadRecordFile(folder_ / "MORVIK1262304000.json");
  ASSERT_TRUE(record.recording);
  EXPECT_EQ(record.recording->stopReason, "program ended");
}

TEST_F(SessionTest, ASourceThatFailsLeavesAnIncompleteRecording) {
  // A file cut in half: it claims 12 frames and fails after the first few.
  const fs::path clip = folder_ / "clip.avi", cut = folder_ / "cut.avi";
  {
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                           {160, 120});
    ASSERT_TRUE(writer.isOpened());
    cv::Mat noise(120, 160, CV_8UC3);
    cv::RNG rng(12);
    for (int i = 0; i < 12; ++i) {
      rng.fill(noise, cv::RNG::UNIFORM, 0, 256);  // frames far larger than the headers
      writer.write(noise);
    }
  }
  fs::copy_file(clip, cut);
  fs::resize_file(cut, fs::file_size(clip) / 2);
  controller_.SetSourceText("file:" + cut.string());
  controller_.OnOpenVideo();
  ASSERT_GT(RunPasses(1), 0);
  ASSERT_TRUE(Session().SetRecording(true));
  RunPasses(100);  // to the failure
  ASSERT_FALSE(Session().recording());
  const RecordingSummary& summary = Session().lastRecording();
  EXPECT_FALSE(summary.complete);
  EXPECT_EQ(summary.stopReason.rfind("source failed: ", 0), 0u) << summary.stopReason;
  Session().WaitForRecords();
  const CaptureRecord record = testing::ReadRecordFile(folder_ / "MORVIK1262304000.json");
  ASSERT_TRUE(record.recording);
  EXPECT_FALSE(record.recording->complete);
  EXPECT_EQ(record.recording->stopReason, summary.stopReason);
}

TEST_F(SessionTest, AFullDiskStopsTheRecordingWithAMessage) {
  const fs::path disk = folder_ / "disk";
  fs::create_directories(disk);
  smallDisk_ = std::make_unique<testing::SmallDisk>(disk, "256k");
  if (!smallDisk_->mounted()) GTEST_SKIP() << "no permission to mount a small tmpfs here";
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
