// The morvik-process program as a user runs it: exit status, the one error line, the report.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "morvik_version.h"
#include "source/pattern.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using morvik::testing::CatchesSignal;

struct CliRow {
  const char* name;
  const char* command;  // after the program: arguments, or a whole line with {} for it
  int status;
  const char* out;  // a part of standard output ("" for none)
  const char* err;  // the error line's start after "morvik-process: " ("" for no error)
};

class CliTable : public ::testing::TestWithParam<CliRow> {
 protected:
  void SetUp() override {
    folder_ = scratch_.path();
    cv::imwrite((folder_ / "still.png").string(), morvik::RenderPatternFrame({64, 48}, 0));
  }
  morvik::testing::ScratchFolder scratch_{morvik::testing::CurrentTestName()};
  fs::path folder_;
};

TEST_P(CliTable, ProgramAnswersWithStatusReportAndOneLine) {
  const CliRow& row = GetParam();
  std::string line = row.command;
  const std::string program = MORVIK_PROCESS_PATH;
  if (const auto at = line.find("{}"); at != std::string::npos) {
    line.replace(at, 2, program);
  } else {
    line = program + " " + line;
  }
  const morvik::testing::ProgramRun run = morvik::testing::RunInFolder(folder_, line);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, row.status);
  const std::string& out = run.out;
  const std::string& err = run.err;
  EXPECT_NE(out.find(row.out), std::string::npos) << out;
  if (std::string(row.err).empty()) {
    EXPECT_TRUE(err.empty()) << err;
  } else {
    // One line of ours, the last one; a failing pipeline may have GStreamer's own notes before.
    const std::string ours = std::string("morvik-process: ") + row.err;
    const size_t at = err.find("morvik-process: ");
    EXPECT_EQ(err.compare(at == std::string::npos ? 0 : at, ours.size(), ours), 0) << err;
    EXPECT_EQ(err.find('\n', at), err.size() - 1) << err;
    EXPECT_EQ(err.find("morvik-process: ", at + 1), std::string::npos) << err;
  }
  // Without --output nothing is written beside the input and the captured streams.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++files;
  EXPECT_EQ(files, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliTable,
    ::testing::Values(
        CliRow{"Help", "--help", 0, "usage: morvik-process", ""},
        CliRow{"Version", "--version", 0, "morvik-process " MORVIK_VERSION "\n", ""},
        CliRow{"Image", "still.png", 0, "frames: 1\n", ""},
        CliRow{"PatternFrames", "pattern:fast --frames 3", 0, "frames: 3\n", ""},
        CliRow{"Pipeline",
               "'gst:videotestsrc num-buffers=4 ! video/x-raw,width=64,height=48 ! videoconvert ! "
               "appsink'",
               0, "frames: 4\n", ""},
        CliRow{"MissingCamera", "camera:63", 3, "", "camera 63 does not open"},
        CliRow{"MissingFile", "none.avi", 3, "", "'none.avi' is not a readable file"},
        CliRow{"PipelineNotStarting", "'gst:nosuchelement ! appsink'", 3, "",
               "GStreamer pipeline does not start"},
        CliRow{"PipelineSilent", "'gst:appsrc ! appsink' --timeout 0.3", 3, "",
               "GStreamer pipeline does not start within 0.3 s"},
        CliRow{"PipelineWithoutSink", "'gst:videotestsrc ! fakesink'", 3, "",
               "GStreamer pipeline does not start"},
        CliRow{"NotEightBit", "pattern:fast,depth=32f", 3, "", "'pattern:fast,depth=32f' gives"},
        CliRow{"BadOption", "still.png --frames none", 2, "", "--frames"},
        CliRow{"ValueAfterEquals", "pattern:fast --frames=3", 0, "frames: 3\n", ""},
        CliRow{"DoubleDashBeforeTheSource", "--frames 1 -- still.png", 0, "frames: 1\n", ""},
        CliRow{"UnknownOptionWithValue", "still.png --fast=1", 2, "",
               "unknown option '--fast=1' (see --help)"},
        CliRow{"OutputFolderNotWritable", "still.png --output /proc", 4, "",
               "output folder '/proc' cannot be written: it is on the kernel's proc file system, "
               "which takes no files"}),
    RowName);

// Ctrl+C ends a run that would go on for ever with status 0 and its report. The signal goes once
// the program catches it (a signal sent earlier would end the program as any other), so the
// moment does not depend on how fast the machine starts it.
TEST(CliInterrupt, EndsTheRunWithItsReport) {
  const morvik::testing::ScratchFolder folder(morvik::testing::CurrentTestName());
  const pid_t pid = morvik::testing::Spawn(folder.path(), MORVIK_PROCESS_PATH, {"pattern:fast"});
  ASSERT_GT(pid, 0);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!CatchesSignal(pid, SIGINT) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(CatchesSignal(pid, SIGINT)) << "no handler for Ctrl+C within 20 s";
  ::kill(pid, SIGINT);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  const std::string report = morvik::testing::ReadAll(folder / "out.txt");
  EXPECT_NE(report.find("mean ms per frame"), std::string::npos) << report;
  EXPECT_EQ(morvik::testing::ReadAll(folder / "err.txt"), "");
}

}  // namespace
