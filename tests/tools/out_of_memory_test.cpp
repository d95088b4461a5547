// morvik-process when memory runs out: the program runs with an allocator shim preloaded that
// makes large allocations fail from a chosen one on, and must end with status 1, one line that
// says what found no memory, the report once the run's images exist, and only whole files.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>

#include "record/capture_record.h"
#include "source/pattern.h"
#include "record/digest.h"
#include "tests/support/files.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using morvik::testing::ReadAll;

struct MemoryRow {
  const char* name;
  const char* args;   // after the program, run in the test's folder; the output folder is o
  size_t bytes;       // allocations of this size or more are the shim's candidates
  int skip;           // candidates that still succeed before memory runs out
  const char* error;  // standard error's one line after "morvik-process: "
  const char* ended;  // the report's "ended:" text; null when no report is due
  int frames;         // frames the report counts
  std::set<std::string> files;  // what o holds afterwards
};

class OutOfMemoryTable : public ::testing::TestWithParam<MemoryRow> {
 protected:
  void SetUp() override {
#ifdef MORVIK_SANITIZED
    GTEST_SKIP() << "the sanitizer serves the program's allocations itself: an allocator "
                    "preloaded ahead of it stops the program at start, and sees no allocation "
                    "when let in";
#endif
    ASSERT_TRUE(cv::imwrite((folder_ / "big.png").string(),
                            morvik::RenderPatternFrame({1200, 900}, 0)));
    fs::create_directory(folder_ / "o");
  }

  morvik::testing::ScratchFolder folder_{morvik::testing::CurrentTestName()};
};

// Every image in the output folder is whole: the record lists each with the SHA-256 of its
// bytes, and each decodes.
void OnlyWholeFiles(const fs::path& out, const MemoryRow& row) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename());
  EXPECT_EQ(names, row.files);
  if (!names.count("MORVIK1.json")) return;
  std::string error;
  const auto record = morvik::ParseCaptureRecord(ReadAll(out / "MORVIK1.json"), error);
  ASSERT_TRUE(record) << error;
  EXPECT_EQ(record->frames.size(), size_t(row.frames));
  EXPECT_EQ(record->files.size() + 1, row.files.size());
  for (const auto& file : record->files) {
    EXPECT_EQ(morvik::Sha256Hex(ReadAll(out / file.name)), file.sha256) << file.name;
    EXPECT_FALSE(cv::imread((out / file.name).string(), cv::IMREAD_UNCHANGED).empty())
        << file.name;
  }
}

TEST_P(OutOfMemoryTable, EndsWithStatusOneAndItsCause) {
  const MemoryRow& row = GetParam();
  const std::string line = std::string("LD_PRELOAD='") + MORVIK_FAILING_ALLOC_PATH +
                           "' MORVIK_FAIL_ALLOC_BYTES=" + std::to_string(row.bytes) +
                           " MORVIK_FAIL_ALLOC_SKIP=" + std::to_string(row.skip) + " '" +
                           MORVIK_PROCESS_PATH + "' " + row.args;
  const morvik::testing::ProgramRun run = morvik::testing::RunInFolder(folder_.path(), line);
  ASSERT_TRUE(run.exited) << "ended by a signal:\n" << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, std::string("morvik-process: ") + row.error + "\n");
  if (row.ended == nullptr) {
    EXPECT_EQ(run.out, "");
  } else {
    EXPECT_EQ(run.out.rfind("frames: " + std::to_string(row.frames) + "\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(std::string("\nended: ") + row.ended + "\n"), std::string::npos)
        << run.out;
  }
  OnlyWholeFiles(folder_ / "o", row);
}

// The working size, 1920 x 1080, takes 6220800 bytes in three channels; the frames come at
// 160 x 120, or the other way round, so that the shim's candidates are only what the row aims at.
INSTANTIATE_TEST_SUITE_P(
    Rows, OutOfMemoryTable,
    ::testing::Values(
        // The picture's samples (1200 x 900 in three channels) as it is read in the open.
        MemoryRow{"WhileOpening", "big.png --output o", 1200 * 900 * 3, 0,
                  "out of memory while opening 'big.png'", nullptr, 0, {}},
        MemoryRow{"WorkingImages", "pattern:fast --camera 160x120 --size 1920x1080 --output o",
                  6220800, 0, "cannot allocate the working images at 1920x1080", nullptr, 0, {}},
        // The first frame has passed through the working images; its display copies then fail.
        MemoryRow{"DisplayCopies",
                  "pattern:fast --camera 160x120 --size 1920x1080 --display 2000x1500 --output o",
                  2000 * 1500 * 3, 0, "out of memory for the display copies",
                  "out of memory for the display copies", 0, {"MORVIK1.json"}},
        // The two four-channel working images come first; then each frame's source and color
        // images are made three-channel for writing: the second frame's color image fails.
        MemoryRow{"EncodingTheSecondFrame",
                  "pattern:fast,channels=4 --camera 160x120 --size 1920x1080 --frames 3 "
                  "--output o",
                  6220800, 5, "out of memory while encoding 'o/COLOR2.png'",
                  "out of memory while encoding 'o/COLOR2.png'", 2,
                  {"SOURCE1.png", "COLOR1.png", "EDGE1.png", "SOURCE2.png", "MORVIK1.json"}},
        // The source's own reader makes three frames; the fourth finds no memory.
        MemoryRow{"MakingTheFourthFrame",
                  "pattern:fast --camera 1920x1080 --size 160x120 --frames 10 --output o", 6220800,
                  3, "'pattern:fast': out of memory while making a frame",
                  "out of memory while making a frame", 3,
                  {"SOURCE1.png", "COLOR1.png", "EDGE1.png", "SOURCE2.png", "COLOR2.png",
                   "EDGE2.png", "SOURCE3.png", "COLOR3.png", "EDGE3.png", "MORVIK1.json"}}),
    RowName);

}  // namespace
