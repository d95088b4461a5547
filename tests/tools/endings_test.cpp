// How morvik-process ends: sources that stall or never open, stopped by a signal; the report on
// every ending; the statuses of detector refusals, write failures and an unwritable report; the
// output folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "source/pattern.h"
#include "tests/support/stalling_fifo.h"
#include "tests/support/free_port.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using morvik::testing::CatchesSignal;
using morvik::testing::ReadAll;
using morvik::testing::StallingFifo;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Waits up to 20 s for `ready`, looking every 10 ms.
bool WaitFor(const std::function<bool()>& ready) {
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(20);
  while (!ready()) {
    if (SteadyClock::now() >= giveUp) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}


// A source that stalls: `source` is what the program reads; `Prepare` sets it up in `folder`
// and returns what keeps it going; `Stall` runs once the program reads (null: a source that
// never opens, signalled as soon as the program catches the signal).
struct StallRow {
  const char* name;
  int signal;
  std::function<std::shared_ptr<void>(const fs::path& folder, std::string& source)> prepare;
  std::function<void(std::shared_ptr<void>&)> stall;
  const char* ended;  // a part of the report's "ended:" line
};

// The port of this process's network camera, the same for its sender and its receiver.
int LoopbackPort() {
  static const int port = morvik::testing::FreeLoopbackPort();
  return port;
}

std::shared_ptr<void> Fifo(const fs::path& folder, std::string& source) {
  source = (folder / "camera.mjpeg").string();
  return std::make_shared<StallingFifo>(folder / "camera.mjpeg");
}
void StallFifo(std::shared_ptr<void>& fifo) {
  static_cast<StallingFifo*>(fifo.get())->Stall();
}
// A sender on the loopback that sends bursts of frames until Stall, and then dies.
class LoopbackSender {
 public:
  LoopbackSender() {
    sender_ = std::thread([this] {
      const std::string burst =
          "gst-launch-1.0 -q videotestsrc num-buffers=10 ! "
          "video/x-raw,format=I420,width=160,height=120,framerate=30/1 ! jpegenc ! rtpjpegpay ! "
          "udpsink host=127.0.0.1 port=" + std::to_string(LoopbackPort());
      while (!stalled_.load()) {
        if (std::system(burst.c_str()) != 0) break;
      }
    });
  }
  ~LoopbackSender() { Stall(); }
  void Stall() {
    stalled_.store(true);
    if (sender_.joinable()) sender_.join();
  }

 private:
  std::atomic<bool> stalled_{false};
  std::thread sender_;
};

// The receiver of a network camera; its sender dies at Stall and it then waits for packets that
// never come.
std::shared_ptr<void> Receiver(const fs::path&, std::string& source) {
  source = "gst:udpsrc address=127.0.0.1 port=" + std::to_string(LoopbackPort()) +
           " ! application/x-rtp,encoding-name=JPEG,payload=26 ! rtpjpegdepay ! jpegdec ! "
           "videoconvert ! appsink";
  return std::make_shared<LoopbackSender>();
}
void SenderDies(std::shared_ptr<void>& sender) {
  static_cast<LoopbackSender*>(sender.get())->Stall();
}
// A receiver with no sender at all: the pipeline never starts.
std::shared_ptr<void> SilentReceiver(const fs::path& folder, std::string& source) {
  Receiver(folder, source);
  return nullptr;
}
// A pipeline whose own file reader is stuck: GStreamer's filesrc reads a FIFO whose writer sent
// the first half of a Motion-JPEG AVI and then went silent with the FIFO open.
std::shared_ptr<void> StuckPipeline(const fs::path& folder, std::string& source) {
  const fs::path clip = folder / "clip.avi";
  {
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                           {160, 120});
    EXPECT_TRUE(writer.isOpened());
    // Noise compresses badly: half the file is far more than a pipe holds.
    cv::Mat noise(120, 160, CV_8UC3);
    for (int i = 0; i < 40; ++i) {
      cv::randu(noise, 0, 256);
      writer.write(noise);
    }
  }
  const std::string bytes = ReadAll(clip);
  source = "gst:filesrc location=" + (folder / "clip.fifo").string() +
           " ! avidemux ! jpegdec ! videoconvert ! appsink";
  return std::make_shared<StallingFifo>(
      folder / "clip.fifo",
      std::vector<unsigned char>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)));
}
// A pipeline with a stage that sleeps two seconds over every frame.
std::shared_ptr<void> SlowPipeline(const fs::path&, std::string& source) {
  source = "gst:videotestsrc ! video/x-raw,width=160,height=120 ! identity sleep-time=2000000 ! "
           "videoconvert ! appsink";
  return nullptr;
}
// For sources that stall by themselves.
void AlreadyStalled(std::shared_ptr<void>&) {}

std::shared_ptr<void> FifoWithoutWriter(const fs::path& folder, std::string& source) {
  source = (folder / "silent.mjpeg").string();
  EXPECT_EQ(::mkfifo(source.c_str(), 0600), 0);
  return nullptr;
}

// Starts the headless command with `args` in `folder`; -1 on failure.
pid_t Spawn(const fs::path& folder, std::vector<std::string> args) {
  return morvik::testing::Spawn(folder, MORVIK_PROCESS_PATH, std::move(args));
}

class StallTable : public ::testing::TestWithParam<StallRow> {};

TEST_P(StallTable, SignalEndsTheRunAtOnceWithItsReport) {
  const StallRow& row = GetParam();
  const morvik::testing::ScratchFolder folder(morvik::testing::CurrentTestName());
  std::string source;
  std::shared_ptr<void> keep = row.prepare(folder.path(), source);
  const fs::path err = folder / "err.txt";
  const pid_t pid = Spawn(folder.path(), {"--verbose", "--timeout", "86400", source});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitFor([&] { return CatchesSignal(pid, row.signal); }));
  if (row.stall) {
    EXPECT_TRUE(WaitFor([&] { return ReadAll(err).find("reading ") != std::string::npos; }))
        << ReadAll(err);
    row.stall(keep);
    // The frames in flight are through: the reader now waits in a read that does not return.
    std::this_thread::sleep_for(milliseconds(300));
  }
  const auto signalled = SteadyClock::now();
  ::kill(pid, row.signal);
  int raw = 0;
  ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &raw, WNOHANG) == pid; }));
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - signalled).count();
  EXPECT_LT(seconds, 1.0);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0) << ReadAll(err);
  const std::string report = ReadAll(folder / "out.txt");
  EXPECT_NE(report.find("mean ms per frame"), std::string::npos) << report;
  EXPECT_NE(report.find(std::string("ended: ") + row.ended), std::string::npos) << report;
  EXPECT_NE(ReadAll(err).find("ended after"), std::string::npos) << ReadAll(err);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StallTable,
    ::testing::Values(StallRow{"StalledFifoInterrupted", SIGINT, Fifo, StallFifo, "interrupted"},
                      StallRow{"StalledFifoTerminated", SIGTERM, Fifo, StallFifo, "interrupted"},
                      StallRow{"SilentNetworkCameraInterrupted", SIGINT, Receiver, SenderDies,
                               "interrupted"},
                      StallRow{"SilentNetworkCameraTerminated", SIGTERM, Receiver, SenderDies,
                               "interrupted"},
                      StallRow{"PipelineStuckInItsReadInterrupted", SIGINT, StuckPipeline,
                               AlreadyStalled, "interrupted"},
                      StallRow{"PipelineStuckInItsReadTerminated", SIGTERM, StuckPipeline,
                               AlreadyStalled, "interrupted"},
                      StallRow{"SlowPipelineTerminated", SIGTERM, SlowPipeline, AlreadyStalled,
                               "interrupted"},
                      StallRow{"PipelineThatNeverStartsInterrupted", SIGINT, SilentReceiver, nullptr,
                               "interrupted while opening"},
                      StallRow{"FifoWithoutWriterTerminated", SIGTERM, FifoWithoutWriter, nullptr,
                               "interrupted while opening"}),
    RowName);

// A source that stalls after frames ends the run at its --timeout, with the report.
TEST(StallEnding, TimeoutAfterFramesGivesTheReport) {
  const morvik::testing::ScratchFolder folder(morvik::testing::CurrentTestName());
  StallingFifo fifo(folder / "camera.mjpeg");
  const pid_t pid =
      Spawn(folder.path(), {"--verbose", "--timeout", "0.5", (folder / "camera.mjpeg").string()});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(
      WaitFor([&] { return ReadAll(folder / "err.txt").find("reading ") != std::string::npos; }));
  fifo.Stall();
  int raw = 0;
  ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &raw, WNOHANG) == pid; }));
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 3);
  const std::string report = ReadAll(folder / "out.txt");
  EXPECT_NE(report.find("mean ms per frame"), std::string::npos) << report;
  EXPECT_NE(report.find("ended: no frame from"), std::string::npos) << report;
  EXPECT_NE(ReadAll(folder / "err.txt").find("for 0.5 s"), std::string::npos);
}

// A pipeline stuck in its own read ends the run at --timeout too, with the report, although
// its teardown never finishes.
TEST(StallEnding, TimeoutOfAPipelineStuckInItsReadGivesTheReport) {
  const morvik::testing::ScratchFolder folder(morvik::testing::CurrentTestName());
  std::string source;
  const std::shared_ptr<void> fifo = StuckPipeline(folder.path(), source);
  const pid_t pid = Spawn(folder.path(), {"--verbose", "--timeout", "0.5", source});
  ASSERT_GT(pid, 0);
  int raw = 0;
  ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &raw, WNOHANG) == pid; }))
      << "the run did not end";
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 3) << ReadAll(folder / "err.txt");
  const std::string report = ReadAll(folder / "out.txt");
  EXPECT_NE(report.find("mean ms per frame"), std::string::npos) << report;
  EXPECT_NE(report.find("ended: no frame from"), std::string::npos) << report;
}

// Ctrl+C before a file's end: the report says how many of the file's frames the run processed.
TEST(StallEnding, InterruptedFileSaysHowFarItCame) {
  const morvik::testing::ScratchFolder folder(morvik::testing::CurrentTestName());
  const std::string clip = (folder / "long.avi").string();
  {
    cv::VideoWriter writer(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, {160, 120});
    ASSERT_TRUE(writer.isOpened());
    const cv::Mat frame = morvik::RenderPatternFrame({160, 120}, 0);
    for (int i = 0; i < 3000; ++i) writer.write(frame);
  }
  const pid_t pid = Spawn(folder.path(), {"--verbose", clip});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitFor([&] { return CatchesSignal(pid, SIGINT); }));
  EXPECT_TRUE(
      WaitFor([&] { return ReadAll(folder / "err.txt").find("reading ") != std::string::npos; }));
  ::kill(pid, SIGINT);
  int raw = 0;
  ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &raw, WNOHANG) == pid; }));
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  const std::string report = ReadAll(folder / "out.txt");
  EXPECT_NE(report.find("ended: interrupted after "), std::string::npos) << report;
  EXPECT_NE(report.find(" of its 3000 frames\n"), std::string::npos) << report;
}

// ---- Endings that are not signals.

struct EndingRow {
  const char* name;
  const char* command;  // a shell line in the test's folder; {} is the program
  int status;
  const char* out;  // a part of standard output ("" for any)
  const char* err;  // a part of standard error ("" for none at all)
  // Checks the folder afterwards (may be null).
  std::function<void(const fs::path& folder)> check;
};

class EndingTable : public ::testing::TestWithParam<EndingRow> {};

TEST_P(EndingTable, StatusReportAndReason) {
  const EndingRow& row = GetParam();
  const morvik::testing::ScratchFolder folder(morvik::testing::CurrentTestName());
  cv::imwrite((folder / "still.png").string(), morvik::RenderPatternFrame({64, 48}, 0));
  cv::imwrite((folder / "still.jpg").string(), morvik::RenderPatternFrame({64, 48}, 0));
  {
    // A raw Motion-JPEG stream: ten pictures one after the other.
    std::ofstream clip(folder / "clip.mjpeg", std::ios::binary);
    std::vector<unsigned char> jpeg;
    for (int i = 0; i < 10; ++i) {
      cv::imencode(".jpg", morvik::RenderPatternFrame({64, 48}, i), jpeg);
      clip.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
  }
  std::ofstream(folder / ".morvik-write-test") << "a user's own file";
  std::string line = row.command;
  for (auto at = line.find("{}"); at != std::string::npos; at = line.find("{}")) {
    line.replace(at, 2, MORVIK_PROCESS_PATH);
  }
  const std::string shell =
      "cd '" + folder.path().string() + "' && (" + line + ") >out.txt 2>err.txt";
  const int raw = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  const std::string out = ReadAll(folder / "out.txt"), err = ReadAll(folder / "err.txt");
  EXPECT_EQ(WEXITSTATUS(raw), row.status) << err;
  EXPECT_NE(out.find(row.out), std::string::npos) << out;
  if (std::string(row.err).empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(err.find(row.err), std::string::npos) << err;
  }
  if (row.check) row.check(folder.path());
}

// The old probe's name in the output folder is a user's file: it stays as it was.
void ProbeNameUntouched(const fs::path& folder) {
  EXPECT_EQ(ReadAll(folder / ".morvik-write-test"), "a user's own file");
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".morvik-probe", 0), std::string::npos);
  }
}

void ColorPngHasThreeChannels(const fs::path& folder) {
  const cv::Mat color = cv::imread((folder / "COLOR1.png").string(), cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(color.empty());
  EXPECT_EQ(color.channels(), 3);
  EXPECT_GT(cv::countNonZero(color.reshape(1)), 0);
}

// Standard error holds the program's own line and nothing of the libraries'.
void OnlyOurLine(const fs::path& folder) {
  const std::string err = ReadAll(folder / "err.txt");
  EXPECT_EQ(err.rfind("morvik-process: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// A file larger than the user may write (RLIMIT_FSIZE) is left neither under its name nor under
// its temporary one.
void NoPartOfTheFileLeft(const fs::path& folder) {
  EXPECT_TRUE(fs::is_empty(folder / "o"));
}

// The frame's file under its name is a whole image, not a FIFO that a reader may leave.
void FrameFileIsWhole(const fs::path& folder) {
  EXPECT_TRUE(fs::is_regular_file(folder / "o" / "SOURCE1.png"));
  EXPECT_FALSE(cv::imread((folder / "o" / "SOURCE1.png").string()).empty());
}

void FolderMade(const fs::path& folder) {
  EXPECT_TRUE(fs::is_regular_file(folder / "out" / "SOURCE1.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EndingTable,
    ::testing::Values(
        EndingRow{"SourceEnd", "{} still.png", 0, "ended: the source's end\n", "", nullptr},
        EndingRow{"FramesDone", "{} pattern:fast --frames 2", 0, "ended: --frames 2 done\n", "",
                  nullptr},
        EndingRow{"MidStreamErrorIsNotAnEnd",
                  "{} 'gst:videotestsrc num-buffers=20 ! video/x-raw,width=64,height=48 ! "
                  "identity error-after=5 ! videoconvert ! appsink'",
                  3,
                  "frames: 4\n", "GStreamer error", nullptr},
        EndingRow{"WriteFailsWithItsCause",
                  "(trap '' XFSZ; ulimit -f 1; {} pattern:fast --camera 320x240 --output o)", 4,
                  "ended: write failed", "o/SOURCE1.png': file too large", NoPartOfTheFileLeft},
        EndingRow{"FifoUnderAFramesNameIsReplacedNotWrittenInto",
                  "mkdir o && mkfifo o/SOURCE1.png && {} still.png --output o", 0, "frames: 1\n",
                  "", FrameFileIsWhole},
        EndingRow{"ReportThatCannotBeWritten", "{} still.png >/dev/full", 4, "",
                  "cannot write the report: no space left on device", nullptr},
        // Damaged input is refused, or its damaged part dropped, never passed off as sound; the
        // decoders' own warnings stay quiet.
        EndingRow{"TruncatedJpegIsDamaged", "head -c 600 still.jpg >cut.jpg && {} cut.jpg", 3, "",
                  "morvik-process: damaged: 'cut.jpg': the JPEG data ends before its end marker\n",
                  nullptr},
        EndingRow{"TruncatedPngIsDamaged", "head -c 600 still.png >cut.png && {} cut.png", 3, "",
                  "morvik-process: damaged: 'cut.png': the PNG data ends before its end chunk\n",
                  nullptr},
        EndingRow{"MotionJpegCutShortDropsItsLastFrame",
                  "head -c -300 clip.mjpeg >cut.mjpeg && {} cut.mjpeg", 3,
                  "frames: 9\nrate: ", "'cut.mjpeg': the file's last frame is cut short", nullptr},
        EndingRow{"WholeMotionJpegGivesEveryFrame", "{} clip.mjpeg", 0, "frames: 10\nrate: ", "",
                  nullptr},
        EndingRow{"HelpThatCannotBeWritten", "{} --help >/dev/full", 4, "",
                  "cannot write the help: no space left on device", nullptr},
        EndingRow{"VersionThatCannotBeWritten", "{} --version >/dev/full", 4, "",
                  "cannot write the version: no space left on device", nullptr},
        EndingRow{"DetectorRefusesItsOrders", "{} still.png --format 'BW 8U' --sobel 0,0", 5,
                  "ended: the edge detector refused", "cannot take the orders X 0, Y 0", nullptr},
        EndingRow{"DetectorRefusesOrderThree", "{} still.png --format 'BW 8U' --sobel 3,0", 5, "",
                  "cannot take the orders X 3, Y 0", nullptr},
        EndingRow{"UnknownFormatListsTheThree", "{} still.png --format RGB", 2, "",
                  "--format must be \"3RGB->1BW 8U\", \"BW 8U\", \"RGB 8U\"", nullptr},
        EndingRow{"ModelByItsName", "{} still.png --model 'Min. of RGB Level'", 0, "frames: 1\n",
                  "", nullptr},
        EndingRow{"ProbeLeavesTheUsersFile", "{} still.png --output .", 0, "frames: 1\n", "",
                  ProbeNameUntouched},
        EndingRow{"FourChannelsWriteColorAsThree",
                  "{} pattern:fast,channels=4 --frames 1 --output .", 0, "frames: 1\n", "",
                  ColorPngHasThreeChannels},
        EndingRow{"MissingOutputFolderIsMade", "{} still.png --output out/", 0, "frames: 1\n",
                  "", FolderMade},
        EndingRow{"MissingParentFolder", "{} still.png --output nowhere/out", 4, "",
                  "'nowhere/out' does not exist, nor does its parent folder", nullptr},
        EndingRow{"LibraryMessagesStayOff", "printf 'not a video' > junk.avi && {} junk.avi", 3,
                  "", "cannot read 'junk.avi'", OnlyOurLine},
        EndingRow{"VerboseLetsLibraryWarningsThrough",
                  "printf 'not a video' > junk.avi && {} --verbose junk.avi", 3, "", "WARN",
                  nullptr},
        EndingRow{"VerboseTellsTheOpenAndTheEnd", "{} --verbose still.png", 0, "frames: 1\n",
                  "morvik-process: reading still.png\nmorvik-process: ended after 1 frames: the "
                  "source's end\n",
                  nullptr}),
    RowName);

}  // namespace
