#include "record/recorder.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <thread>
#include <opencv2/videoio.hpp>
#include <sstream>

#include "record/digest.h"
#include "tests/support/read_record.h"
#include "tests/support/played_video.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

const cv::Size kSize{96, 64};

// The three images of pass `i`: each changes with the pass, so frames can be told apart.
struct Pass {
  cv::Mat source, color, edge;
};
Pass PassImages(int i, cv::Size size = kSize) {
  Pass p;
  p.source = cv::Mat(size, CV_8UC3, cv::Scalar(i % 256, 40, 200));
  p.color = cv::Mat(size, CV_8UC3, cv::Scalar(10, i % 256, 90));
  p.edge = cv::Mat(size, CV_8UC1, cv::Scalar(i % 256));
  return p;
}

using testing::PlayedVideo;
using testing::PlayVideo;

// Waits until `done` holds, looking again every millisecond, so that the recorder's writers, at
// idle priority, get the core a spinning test would keep; false after a minute (a safety net).
template <typename Done>
bool WaitUntil(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

RecordingSetup SetupIn(const fs::path& folder, double rate = 25) {
  RecordingSetup setup;
  setup.folder = folder;
  setup.clockNumber = 1262304000;
  setup.size = kSize;
  setup.rate = rate;
  setup.facts.sourceText = "pattern";
  return setup;
}

// A writer that holds every frame until the gate opens, as a disk that has stopped answering.
class GatedWriter : public FrameWriter {
 public:
  GatedWriter(std::unique_ptr<FrameWriter> inner, std::shared_future<void> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}
  bool Write(const cv::Mat& image, std::string& error) override {
    gate_.wait();
    return inner_->Write(image, error);
  }
  bool Close(std::string& error) override { return inner_->Close(error); }
  int64_t frames() const override { return inner_->frames(); }
  void SetRate(double rate) override { inner_->SetRate(rate); }

 private:
  std::unique_ptr<FrameWriter> inner_;
  std::shared_future<void> gate_;
};

TEST(RecorderTest, RecordsEveryPassIntoThreeVideosAndARecord) {
  testing::TempFolder folder("recorder");
  std::string error;
  auto recorder = Recorder::Start(SetupIn(folder.path()), error);
  ASSERT_TRUE(recorder) << error;
  for (int i = 0; i < 12; ++i) {
    const Pass p = PassImages(i);
    EXPECT_TRUE(recorder->Offer(p.source, p.color, p.edge, i / 25.0, true));
  }
  const RecordingSummary summary = recorder->Stop("turned off");
  EXPECT_EQ(summary.framesWritten, 12);
  EXPECT_EQ(summary.framesDropped, 0);
  EXPECT_TRUE(summary.complete);
  for (const char* name : {"SOURCE1262304000.avi", "COLOR1262304000.avi", "EDGE1262304000.avi"}) {
    const PlayedVideo played = PlayVideo(folder / name);
    EXPECT_EQ(played.frames, 12) << name;
    EXPECT_NEAR(played.rate, 25, 0.01) << name;
  }
  EXPECT_EQ(recorder->recordError(), "");  // waits for the record
  const CaptureRecord record = testing::ReadRecordFile(folder / "MORVIK1262304000.json");
  EXPECT_EQ(record.kind, "recording");
  ASSERT_TRUE(record.recording);
  EXPECT_EQ(record.recording->framesWritten, 12);
  EXPECT_EQ(record.recording->stopReason, "turned off");
  EXPECT_EQ(record.recording->rateOrigin, "reported");
  ASSERT_EQ(record.files.size(), 3u);
  EXPECT_EQ(record.files[1].sha256, FileSha256(folder / "COLOR1262304000.avi"));
  // Stopping again changes nothing.
  EXPECT_EQ(recorder->Stop("program ended").stopReason, "turned off");
}

TEST(RecorderTest, StopLeavesTheDigestsAndTheRecordToTheRecorder) {
  testing::TempFolder folder("recorder");
  RecordingSetup setup = SetupIn(folder.path());
  // The digests wait for the test: a Stop that read the files itself would never return.
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  setup.hashFile = [gate](const fs::path& path) {
    gate.wait();
    return FileSha256(path);
  };
  std::string error;
  auto recorder = Recorder::Start(setup, error);
  ASSERT_TRUE(recorder) << error;
  for (int i = 0; i < 5; ++i) {
    const Pass p = PassImages(i);
    ASSERT_TRUE(recorder->Offer(p.source, p.color, p.edge, i / 25.0, true));
  }
  const RecordingSummary summary = recorder->Stop("turned off");
  EXPECT_EQ(summary.framesWritten, 5);
  EXPECT_FALSE(recorder->recordFinished());
  // Meanwhile the record is there without the digests, marked incomplete: a program that ends
  // before they are made leaves that one.
  const CaptureRecord early = testing::ReadRecordFile(folder / "MORVIK1262304000.json");
  ASSERT_TRUE(early.recording);
  EXPECT_FALSE(early.recording->complete);
  EXPECT_EQ(early.recording->stopReason,
            "turned off; the videos' digests were not made");
  EXPECT_TRUE(early.files.empty());
  // The videos are closed already: they play whole before their digests are made.
  EXPECT_EQ(PlayVideo(folder / "EDGE1262304000.avi").frames, 5);
  open.set_value();
  EXPECT_EQ(recorder->recordError(), "");
  EXPECT_TRUE(recorder->recordFinished());
  const CaptureRecord record = testing::ReadRecordFile(folder / "MORVIK1262304000.json");
  ASSERT_TRUE(record.recording);
  EXPECT_TRUE(record.recording->complete);
  EXPECT_EQ(record.recording->stopReason, "turned off");
  EXPECT_FALSE(fs::exists(folder / "MORVIK1262304000.json.part"));
  ASSERT_EQ(record.files.size(), 3u);
  for (const FileDigest& file : record.files) {
    EXPECT_EQ(file.sha256, FileSha256(folder / file.name)) << file.name;
  }
}

// Opens writers that hold every frame until the gate opens.
VideoOpener GatedOpener(std::shared_future<void> gate) {
  return [gate](const fs::path& path, cv::Size size, double rate, std::string& error)
             -> std::unique_ptr<FrameWriter> {
    auto inner = OpenMjpegAvi(path, size, rate, error);
    if (!inner) return nullptr;
    return std::make_unique<GatedWriter>(std::move(inner), gate);
  };
}

// The edge levels of a video's frames.
std::vector<int> EdgeLevels(const fs::path& path) {
  cv::VideoCapture video(path.string());
  std::vector<int> levels;
  cv::Mat frame;
  while (video.read(frame)) levels.push_back(int(std::lround(cv::mean(frame)[0])));
  return levels;
}

struct KeepUpCase {
  const char* name;
  bool spares;  // the recording was given the stream's images to make spare sets of
  int sets;     // the sets of samples the passes take in turn
};

class KeepingUp : public ::testing::TestWithParam<KeepUpCase> {};

// The writers keep up (the test waits for them after each pass). With spare sets the stream
// still moves off the samples it lent, to the set that has waited longest, so that no pass
// writes what the writers have just read; without, it writes its own samples again. Either way
// every pass reaches the videos as it was lent.
TEST_P(KeepingUp, EachPassReachesTheVideosAsLent) {
  const KeepUpCase& c = GetParam();
  testing::TempFolder folder("recorder");
  RecordingSetup setup = SetupIn(folder.path());
  setup.queued = 2;
  Pass images = PassImages(0);
  if (c.spares) setup.streamImages = {images.source, images.color, images.edge};
  std::string error;
  auto recorder = Recorder::Start(setup, error);
  ASSERT_TRUE(recorder) << error;
  std::vector<const uchar*> written;  // the edge samples each pass wrote
  int kept = 0;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(recorder->Reclaim(images.source, images.color, images.edge), c.sets > 1 && i > 0)
        << "pass " << i;
    written.push_back(images.edge.data);
    images.edge.setTo(cv::Scalar(i * 30));
    ASSERT_TRUE(recorder->Lend(images.source, images.color, images.edge, i / 25.0)) << i;
    ++kept;
    // Each pass finds all three writers asleep, and each must be woken for it.
    ASSERT_TRUE(WaitUntil([&] { return recorder->framesWritten() >= kept; })) << "pass " << i;
  }
  for (size_t i = 0; i < written.size(); ++i) {
    for (size_t back = 1; back < size_t(c.sets) && back <= i; ++back) {
      EXPECT_NE(written[i], written[i - back])
          << "pass " << i << " wrote the samples of pass " << i - back;
    }
    if (i >= size_t(c.sets)) {
      EXPECT_EQ(written[i], written[i - size_t(c.sets)]) << "pass " << i;
    }
  }
  images.edge.setTo(cv::Scalar(255));  // after the last pass: must not reach the video
  EXPECT_EQ(recorder->Stop("turned off").framesWritten, 8);
  EXPECT_EQ(EdgeLevels(folder / "EDGE1262304000.avi"),
            (std::vector<int>{0, 30, 60, 90, 120, 150, 180, 210}));
}

INSTANTIATE_TEST_SUITE_P(Rows, KeepingUp,
                         ::testing::Values(KeepUpCase{"WithoutSpareSets", false, 1},
                                           KeepUpCase{"WithSpareSets", true, 3}),
                         RowName);

struct HeldCase {
  const char* name;
  bool spares;  // the recording was given the stream's images to make spare sets of
};

class LentWhileHeld : public ::testing::TestWithParam<HeldCase> {};

// The writers are held back on the first pass, so the recorder holds every pass it took: the
// stream moves to samples no writer reads before each write, and once every slot is taken its
// passes are dropped and counted; no call waits for the writers (they are held until the end).
TEST_P(LentWhileHeld, TheStreamWritesOtherSamplesAndDropsWhatFindsNoSlot) {
  testing::TempFolder folder("recorder");
  RecordingSetup setup = SetupIn(folder.path());
  setup.queued = 2;
  Pass images = PassImages(0);
  if (GetParam().spares) setup.streamImages = {images.source, images.color, images.edge};
  std::promise<void> open;
  setup.openVideo = GatedOpener(open.get_future().share());
  std::string error;
  auto recorder = Recorder::Start(setup, error);
  ASSERT_TRUE(recorder) << error;
  std::vector<bool> moved, kept;
  std::vector<const uchar*> lent;  // the edge samples of the passes kept
  for (int i = 0; i < 20; ++i) {
    moved.push_back(recorder->Reclaim(images.source, images.color, images.edge));
    for (const uchar* held : lent) EXPECT_NE(images.edge.data, held) << "pass " << i;
    images.edge.setTo(cv::Scalar(i * 10));
    kept.push_back(recorder->Lend(images.source, images.color, images.edge, i / 25.0));
    if (kept.back()) lent.push_back(images.edge.data);
  }
  std::vector<bool> expectedKept(20, false), expectedMoved(20, false);
  expectedKept[0] = expectedKept[1] = true;
  // After each kept pass the next one moves; a dropped pass leaves the stream's samples its own.
  expectedMoved[1] = expectedMoved[2] = true;
  EXPECT_EQ(kept, expectedKept);
  EXPECT_EQ(moved, expectedMoved);
  EXPECT_EQ(recorder->framesDropped(), 18);
  open.set_value();
  const RecordingSummary summary = recorder->Stop("turned off");
  EXPECT_EQ(summary.framesWritten, 2);
  EXPECT_EQ(summary.framesDropped, 18);
  // The videos hold the passes as lent, untouched by the later passes' writes.
  EXPECT_EQ(EdgeLevels(folder / "EDGE1262304000.avi"), (std::vector<int>{0, 10}));
  EXPECT_EQ(recorder->recordError(), "");
  const CaptureRecord record = testing::ReadRecordFile(folder / "MORVIK1262304000.json");
  ASSERT_TRUE(record.recording);
  EXPECT_EQ(record.recording->framesDropped, 18);
}

INSTANTIATE_TEST_SUITE_P(Rows, LentWhileHeld,
                         ::testing::Values(HeldCase{"SpareSets", true},
                                           HeldCase{"CopiesWithoutSpares", false}),
                         RowName);

// A writer whose every write fails, as a disk that has gone.
class FailingWriter : public FrameWriter {
 public:
  bool Write(const cv::Mat&, std::string& error) override {
    error = "the disk is gone";
    return false;
  }
  bool Close(std::string&) override { return true; }
  int64_t frames() const override { return 0; }
  void SetRate(double) override {}
};

TEST(RecorderTest, AfterAFailedWriteTheStreamKeepsItsImages) {
  testing::TempFolder folder("recorder");
  RecordingSetup setup = SetupIn(folder.path());
  setup.openVideo = [](const fs::path&, cv::Size, double, std::string&) {
    return std::unique_ptr<FrameWriter>(std::make_unique<FailingWriter>());
  };
  std::string error;
  auto recorder = Recorder::Start(setup, error);
  ASSERT_TRUE(recorder) << error;
  Pass images = PassImages(0);
  const uchar* const own = images.edge.data;
  ASSERT_TRUE(recorder->Lend(images.source, images.color, images.edge, 0));
  ASSERT_TRUE(WaitUntil([&] { return recorder->failed(); }));
  EXPECT_FALSE(recorder->Lend(images.source, images.color, images.edge, 0.04));
  EXPECT_FALSE(recorder->Stop("turned off").complete);
  // The lent pass was never written, yet the stopped writers read nothing more: the images stay
  // the stream's.
  EXPECT_FALSE(recorder->Reclaim(images.source, images.color, images.edge));
  EXPECT_EQ(images.edge.data, own);
}

struct RateCase {
  const char* name;
  double reported;     // the rate the source reports; 0: none
  double interval;     // seconds between the passes
  bool measureRate;    // false: a file read as fast as it decodes
  int passes;
  const char* origin;  // the record's rateOrigin
  double rate;         // the videos' rate
};

class RecordingRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(RecordingRate, TheVideosPlayAsLongAsTheFramesCame) {
  const RateCase& c = GetParam();
  testing::TempFolder folder("recorder");
  RecordingSetup setup = SetupIn(folder.path(), c.reported);
  setup.measureRate = c.measureRate;
  std::string error;
  auto recorder = Recorder::Start(setup, error);
  ASSERT_TRUE(recorder) << error;
  for (int i = 0; i < c.passes; ++i) {
    const Pass p = PassImages(i);
    recorder->Offer(p.source, p.color, p.edge, 100.0 + i * c.interval, true);
  }
  const RecordingSummary summary = recorder->Stop("stream closed");
  EXPECT_EQ(summary.rateOrigin, c.origin);
  EXPECT_NEAR(summary.rate, c.rate, c.rate * 1e-3);
  EXPECT_EQ(recorder->recordError(), "");
  EXPECT_EQ(testing::ReadRecordFile(folder / "MORVIK1262304000.json").recording->rateOrigin, c.origin);
  const PlayedVideo played = PlayVideo(folder / "EDGE1262304000.avi");
  ASSERT_EQ(played.frames, c.passes);
  EXPECT_NEAR(played.rate, c.rate, c.rate * 1e-3);
  // A live stream's recording lasts as long as the frames took to come: each pass one interval.
  if (c.measureRate && c.passes > 1) {
    const double span = c.passes * c.interval;
    EXPECT_NEAR(played.frames / played.rate, span, 0.05 * span);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingRate,
    ::testing::Values(RateCase{"CameraWithoutARate", 0, 0.125, true, 30, "measured", 8.0},
                      RateCase{"FasterThanItReports", 5, 0.003, true, 30, "measured", 1 / 0.003},
                      RateCase{"SlowerThanItReports", 30, 1 / 26.5, true, 30, "measured", 26.5},
                      RateCase{"CloseToItsReportedRate", 25, 1 / 24.0, true, 30, "reported", 25},
                      RateCase{"FileReadAsFastAsItDecodes", 25, 0.001, false, 30, "reported", 25},
                      RateCase{"OneFrameWithoutARate", 0, 0.1, true, 1, "measured", 30}),
    RowName);

// A writer that notes the scheduling policy of the thread that writes its frames.
class PolicyNotingWriter : public FrameWriter {
 public:
  PolicyNotingWriter(std::unique_ptr<FrameWriter> inner, std::atomic<int>& policy)
      : inner_(std::move(inner)), policy_(policy) {}
  bool Write(const cv::Mat& image, std::string& error) override {
    policy_.store(sched_getscheduler(0));
    return inner_->Write(image, error);
  }
  bool Close(std::string& error) override { return inner_->Close(error); }
  int64_t frames() const override { return inner_->frames(); }

 private:
  std::unique_ptr<FrameWriter> inner_;
  std::atomic<int>& policy_;
};

constexpr int kCallersPolicy = -2;  // the policy of the thread that starts the recording

struct PriorityCase {
  const char* name;
  bool yieldToStream;
  int writers;   // the policy of the threads that encode and write
  int finisher;  // the policy of the thread that hashes the videos and writes the record
};

class RecorderThreads : public ::testing::TestWithParam<PriorityCase> {};

// Beside a live stream the encoders run at idle priority, so that neither their work nor their
// wake-ups take a core from the stream, and the record's digests as a batch thread (an exit
// waits for them); a run that waits for every frame keeps its own priority. The caller's own
// thread is never lowered.
TEST_P(RecorderThreads, GiveWayToTheStreamWhenAsked) {
  const PriorityCase& c = GetParam();
  testing::TempFolder folder("recorder");
  RecordingSetup setup = SetupIn(folder.path());
  setup.yieldToStream = c.yieldToStream;
  std::array<std::atomic<int>, 3> writers = {-1, -1, -1};
  std::atomic<int> opened{0};
  setup.openVideo = [&writers, &opened](const fs::path& path, cv::Size size, double rate,
                                        std::string& error) -> std::unique_ptr<FrameWriter> {
    auto inner = OpenMjpegAvi(path, size, rate, error);
    if (!inner) return nullptr;
    return std::make_unique<PolicyNotingWriter>(std::move(inner), writers[size_t(opened++)]);
  };
  std::atomic<int> finisher{-1};
  setup.hashFile = [&finisher](const fs::path& path) {
    finisher.store(sched_getscheduler(0));
    return FileSha256(path);
  };
  const int caller = sched_getscheduler(0);
  std::string error;
  auto recorder = Recorder::Start(setup, error);
  ASSERT_TRUE(recorder) << error;
  for (int i = 0; i < 3; ++i) {
    const Pass p = PassImages(i);
    ASSERT_TRUE(recorder->Offer(p.source, p.color, p.edge, i / 25.0, true));
  }
  EXPECT_EQ(recorder->Stop("turned off").framesWritten, 3);
  EXPECT_EQ(recorder->recordError(), "");
  const auto expected = [caller](int policy) { return policy == kCallersPolicy ? caller : policy; };
  for (size_t v = 0; v < writers.size(); ++v) {
    EXPECT_EQ(writers[v].load(), expected(c.writers)) << "video " << v;
  }
  EXPECT_EQ(finisher.load(), expected(c.finisher));
  EXPECT_EQ(sched_getscheduler(0), caller);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecorderThreads,
    ::testing::Values(PriorityCase{"BesideAStream", true, SCHED_IDLE, SCHED_BATCH},
                      PriorityCase{"ForEveryFrame", false, kCallersPolicy, kCallersPolicy}),
    RowName);

TEST(RecorderTest, AWriterThatFallsBehindDropsPassesInsteadOfWaiting) {
  testing::TempFolder folder("recorder");
  RecordingSetup setup = SetupIn(folder.path());
  setup.queued = 2;
  std::promise<void> open;
  setup.openVideo = GatedOpener(open.get_future().share());
  std::string error;
  auto recorder = Recorder::Start(setup, error);
  ASSERT_TRUE(recorder) << error;
  // The writers are stuck on the first pass: the two slots fill, every later pass is dropped,
  // and none of the calls waits for the writers.
  std::vector<bool> kept;
  for (int i = 0; i < 20; ++i) {
    const Pass p = PassImages(i);
    kept.push_back(recorder->Offer(p.source, p.color, p.edge, i / 25.0));
  }
  std::vector<bool> expected(20, false);
  expected[0] = expected[1] = true;
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(recorder->framesDropped(), 18);
  open.set_value();
  const RecordingSummary summary = recorder->Stop("turned off");
  EXPECT_EQ(summary.framesDropped, 18);
  EXPECT_EQ(summary.framesWritten, 2);
  EXPECT_EQ(PlayVideo(folder / "SOURCE1262304000.avi").frames, 2);
  EXPECT_EQ(recorder->recordError(), "");
  const CaptureRecord record = testing::ReadRecordFile(folder / "MORVIK1262304000.json");
  ASSERT_TRUE(record.recording);
  EXPECT_EQ(record.recording->framesDropped, 18);
}

TEST(RecorderTest, AFullDiskStopsTheRecordingAndKeepsWhatWasWritten) {
  testing::TempFolder folder("recorder");
  const fs::path disk = folder / "disk";
  fs::create_directories(disk);
  testing::SmallDisk small(disk, "2m");
  if (!small.mounted()) GTEST_SKIP() << "no permission to mount a small tmpfs here";
  RecordingSetup setup = SetupIn(disk);
  setup.size = {320, 240};
  std::string error;
  auto recorder = Recorder::Start(setup, error);
  ASSERT_TRUE(recorder) << error;
  cv::Mat noise(240, 320, CV_8UC3);
  int offered = 0;
  while (!recorder->failed() && offered < 1000) {
    cv::randu(noise, 0, 256);  // noise compresses badly: the disk fills after a few passes
    recorder->Offer(noise, noise, noise, offered / 25.0, true);
    ++offered;
  }
  ASSERT_TRUE(recorder->failed());
  EXPECT_NE(recorder->failure().find("the disk is full"), std::string::npos) << recorder->failure();
  const RecordingSummary summary = recorder->Stop("turned off");
  EXPECT_FALSE(summary.complete);
  EXPECT_EQ(summary.stopReason.rfind("write failed: ", 0), 0u) << summary.stopReason;
  for (const char* name : {"SOURCE1262304000.avi", "COLOR1262304000.avi", "EDGE1262304000.avi"}) {
    EXPECT_GE(PlayVideo(disk / name).frames, summary.framesWritten) << name;
  }
  EXPECT_GT(summary.framesWritten, 0);
  // The record may not fit beside the videos; when it does, it says why the recording stopped.
  if (recorder->recordError().empty()) {
    const CaptureRecord record = testing::ReadRecordFile(disk / "MORVIK1262304000.json");
    ASSERT_TRUE(record.recording);
    EXPECT_FALSE(record.recording->complete);
    EXPECT_EQ(record.recording->stopReason, summary.stopReason);
  } else {
    EXPECT_FALSE(fs::exists(disk / "MORVIK1262304000.json"));
  }
}

TEST(RecorderTest, ATakenNumberMovesTheSetAndAFailedStartLeavesNothing) {
  testing::TempFolder folder("recorder");
  std::ofstream(folder / "FRAME1262304000.png") << "kept";
  std::string error;
  auto recorder = Recorder::Start(SetupIn(folder.path()), error);
  ASSERT_TRUE(recorder) << error;
  EXPECT_EQ(recorder->number(), 1262304001);
  EXPECT_EQ(recorder->fileNames(),
            (std::vector<std::string>{"SOURCE1262304001.avi", "COLOR1262304001.avi",
                                      "EDGE1262304001.avi", "MORVIK1262304001.json"}));
  recorder.reset();  // the end of the program stops it
  const CaptureRecord record = testing::ReadRecordFile(folder / "MORVIK1262304001.json");
  ASSERT_TRUE(record.recording);
  EXPECT_EQ(record.recording->stopReason, "program ended");

  // The third file cannot be created: the first two go again.
  RecordingSetup setup = SetupIn(folder / "other");
  fs::create_directories(folder / "other" / "EDGE1262304000.avi" / "x");
  setup.openVideo = [](const fs::path& path, cv::Size size, double rate, std::string& e) {
    return OpenMjpegAvi(path.filename().string().rfind("EDGE", 0) == 0 ? path / "x" : path, size,
                        rate, e);
  };
  EXPECT_FALSE(Recorder::Start(setup, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(folder / "other" / "SOURCE1262304000.avi"));
  EXPECT_FALSE(fs::exists(folder / "other" / "COLOR1262304000.avi"));
}

TEST(RecorderTest, ImagesOfAnotherSizeAreDropped) {
  testing::TempFolder folder("recorder");
  std::string error;
  auto recorder = Recorder::Start(SetupIn(folder.path()), error);
  ASSERT_TRUE(recorder) << error;
  const Pass wrong = PassImages(0, {20, 20});
  EXPECT_FALSE(recorder->Offer(wrong.source, wrong.color, wrong.edge, 0, true));
  EXPECT_EQ(recorder->Stop("turned off").framesDropped, 1);
}

TEST(RecordingNoteTest, ShowsFramesAndDrops) {
  EXPECT_EQ(RecordingNote(0, 0), "REC 0");
  EXPECT_EQ(RecordingNote(31, 2), "REC 31, dropped 2");
}

}  // namespace
}  // namespace morvik
