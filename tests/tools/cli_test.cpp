// The morvik-process program as a user runs it: exit status, the one error line, the report.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "stream/pattern.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  const std::string shell = "cd '" + folder_.string() + "' && " + line + " >out.txt 2>err.txt";
  const int raw = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), row.status);
  const std::string out = ReadAll(folder_ / "out.txt");
  const std::string err = ReadAll(folder_ / "err.txt");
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
        CliRow{"Image", "still.png", 0, "frames: 1\n", ""},
        CliRow{"PatternFrames", "pattern:fast --frames 3", 0, "frames: 3\n", ""},
        CliRow{"Pipeline",
               "'gst:videotestsrc num-buffers=4 ! video/x-raw,width=64,height=48 ! videoconvert ! "
               "appsink'",
               0, "frames: 4\n", ""},
        CliRow{"StoppedByInterrupt", "timeout --preserve-status -s INT 0.5 {} pattern:fast", 0,
               "mean ms per frame", ""},
        CliRow{"MissingCamera", "camera:63", 3, "", "camera 63 does not open"},
        CliRow{"MissingFile", "none.avi", 3, "", "'none.avi' is not a readable file"},
        CliRow{"PipelineNotStarting", "'gst:nosuchelement ! appsink'", 3, "",
               "GStreamer pipeline does not start"},
        CliRow{"PipelineSilent", "'gst:appsrc ! appsink' --timeout 0.3", 3, "",
               "GStreamer pipeline does not start within 0.3 s"},
        CliRow{"PipelineWithoutSink", "'gst:videotestsrc ! fakesink'", 3, "",
               "GStreamer pipeline does not start"},
        CliRow{"NotEightBit", "pattern:fast,depth=32f", 3, "", "'pattern:fast,depth=32f' gives"},
        CliRow{"BadOption", "still.png --frames none", 2, "", "--frames"}),
    RowName);

}  // namespace
