// What morvik-process writes, byte for byte, for tiny pictures whose every sample is known: each
// of --model, --format, --percent and --sobel changes the COLOR and EDGE files as worked out by
// hand, and --ext jpg writes at full quality.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <ostream>
#include <string>

#include "tests/support/jpeg_tables.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Four columns, three rows of (B, G, R) = (50, 100, 200): the worked pixel of the color models.
cv::Mat FlatPicture() {
  return cv::Mat(3, 4, CV_8UC3, cv::Scalar(50, 100, 200));
}

// Two rows of three gray samples, all 100 but 105 at the bottom right: the only pixel that the
// difference detector writes, (row 0, column 1), has the neighbour mean 805 / 8 = 100.
cv::Mat BrightCornerPicture() {
  cv::Mat gray = (cv::Mat_<uchar>(2, 3) << 100, 100, 100, 100, 100, 105);
  cv::Mat picture;
  cv::merge(std::vector<cv::Mat>{gray, gray, gray}, picture);
  return picture;
}

// Three equal rows of the gray columns 0, 0, 30, 60.
cv::Mat RampPicture() {
  cv::Mat gray = (cv::Mat_<uchar>(3, 4) << 0, 0, 30, 60, 0, 0, 30, 60, 0, 0, 30, 60);
  cv::Mat picture;
  cv::merge(std::vector<cv::Mat>{gray, gray, gray}, picture);
  return picture;
}

// A gray image of `rows` x `cols` with the samples listed row by row.
cv::Mat Gray(int rows, int cols, std::initializer_list<int> samples) {
  cv::Mat m(rows, cols, CV_8UC1);
  auto it = samples.begin();
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) m.at<uchar>(y, x) = uchar(*it++);
  }
  return m;
}

struct BytesRow {
  const char* name;
  cv::Mat (*picture)();
  const char* options;
  cv::Mat color;  // COLOR1.png as read back, channels unchanged
  cv::Mat edge;   // EDGE1.png
};

// Rows print as their names.
void PrintTo(const BytesRow& row, std::ostream* os) {
  *os << row.name;
}

class BytesTable : public ::testing::TestWithParam<BytesRow> {
 protected:
  morvik::testing::ScratchFolder folder_{morvik::testing::CurrentTestName()};
};

// Runs the program in the folder with `arguments`; its exit status, or -1 when it did not exit.
int RunProgram(const fs::path& folder, const std::string& arguments) {
  const morvik::testing::ProgramRun run = morvik::testing::RunInFolder(
      folder, std::string("'") + MORVIK_PROCESS_PATH + "' " + arguments);
  return run.exited ? run.status : -1;
}

void ExpectSameBytes(const cv::Mat& written, const cv::Mat& expected, const char* file) {
  ASSERT_FALSE(written.empty()) << file << " missing";
  ASSERT_EQ(written.size(), expected.size()) << file;
  ASSERT_EQ(written.type(), expected.type()) << file;
  EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0) << file << "\nwritten:\n"
                                                          << written << "\nexpected:\n"
                                                          << expected;
}

TEST_P(BytesTable, OptionGivesTheWorkedBytes) {
  const BytesRow& row = GetParam();
  ASSERT_TRUE(cv::imwrite((folder_ / "in.png").string(), row.picture()));
  fs::create_directory(folder_ / "out");
  ASSERT_EQ(
      RunProgram(folder_.path(), std::string("in.png --no-crosshair --output out ") + row.options),
      0);
  ExpectSameBytes(cv::imread((folder_ / "out/COLOR1.png").string(), cv::IMREAD_UNCHANGED),
                  row.color, "COLOR1.png");
  ExpectSameBytes(cv::imread((folder_ / "out/EDGE1.png").string(), cv::IMREAD_UNCHANGED), row.edge,
                  "EDGE1.png");
}

const cv::Mat kWhite3x4(3, 4, CV_8UC1, cv::Scalar(255));
const cv::Mat kWhite2x3(2, 3, CV_8UC1, cv::Scalar(255));

INSTANTIATE_TEST_SUITE_P(
    Rows, BytesTable,
    ::testing::Values(
        // The three models on (50, 100, 200); a flat picture has no difference edge.
        BytesRow{"MinOfRgb", FlatPicture, "--model 313",
                 cv::Mat(3, 4, CV_8UC3, cv::Scalar::all(50)), kWhite3x4},
        BytesRow{"MaxOfRgb", FlatPicture, "--model 323",
                 cv::Mat(3, 4, CV_8UC3, cv::Scalar(63, 127, 254)), kWhite3x4},
        BytesRow{"RelativeRgbLevels", FlatPicture, "--model 343",
                 cv::Mat(3, 4, CV_8UC3, cv::Scalar(91, 193, 238)), kWhite3x4},
        // One channel: Relative RGB Levels gives 238, Min. 50; Sobel on a flat picture gives 0
        // everywhere, the border included.
        BytesRow{"GrayRelativeRgbLevels", FlatPicture, "--format 'BW 8U' --model 343",
                 cv::Mat(3, 4, CV_8UC1, cv::Scalar(238)), cv::Mat(3, 4, CV_8UC1, cv::Scalar(0))},
        // Min. of a gray picture is the picture. Mean 100: the 105 is an edge at a tolerance of 4,
        // not at 5; 0 stands for 5.
        BytesRow{"PercentFourMarksADifferenceOfFive", BrightCornerPicture,
                 "--model 313 --percent 4", BrightCornerPicture(),
                 Gray(2, 3, {255, 0, 255, 255, 255, 255})},
        BytesRow{"PercentFiveDoesNot", BrightCornerPicture, "--model 313 --percent 5",
                 BrightCornerPicture(), kWhite2x3},
        BytesRow{"PercentZeroStandsForFive", BrightCornerPicture, "--model 313 --percent 0",
                 BrightCornerPicture(), kWhite2x3},
        // Columns 0 0 30 60, edge samples repeated beyond the border: the x derivative is
        // 4 x (0, 30, 60, 30), the second x derivative 4 x (0, 30, 0, -30), the mixed one 0.
        BytesRow{"SobelFirstOrderByDefault", RampPicture, "--format 'BW 8U' --model 313",
                 Gray(3, 4, {0, 0, 30, 60, 0, 0, 30, 60, 0, 0, 30, 60}),
                 Gray(3, 4, {0, 120, 240, 120, 0, 120, 240, 120, 0, 120, 240, 120})},
        BytesRow{"SobelSecondOrder", RampPicture, "--format 'BW 8U' --model 313 --sobel 2,0",
                 Gray(3, 4, {0, 0, 30, 60, 0, 0, 30, 60, 0, 0, 30, 60}),
                 Gray(3, 4, {0, 120, 0, 120, 0, 120, 0, 120, 0, 120, 0, 120})},
        BytesRow{"SobelMixedOrders", RampPicture, "--format 'BW 8U' --model 313 --sobel 1,1",
                 Gray(3, 4, {0, 0, 30, 60, 0, 0, 30, 60, 0, 0, 30, 60}),
                 cv::Mat(3, 4, CV_8UC1, cv::Scalar(0))}),
    RowName);

// --ext jpg writes every file at quality 100: every entry of its quantization tables is 1.
TEST(CliJpegFiles, AreWrittenAtFullQuality) {
  const morvik::testing::ScratchFolder folder(morvik::testing::CurrentTestName());
  fs::create_directory(folder / "out");
  ASSERT_EQ(RunProgram(folder.path(), "pattern:fast --frames 2 --ext jpg --output out"), 0);
  for (const char* name : {"SOURCE2.jpg", "COLOR2.jpg", "EDGE2.jpg"}) {
    const std::vector<int> entries =
        morvik::testing::JpegQuantizationEntries(folder / "out" / name);
    ASSERT_FALSE(entries.empty()) << name << " has no quantization table";
    EXPECT_TRUE(morvik::testing::JpegIsFullQuality(folder / "out" / name))
        << name << ": first entries " << entries[0] << ", " << entries[1] << ", " << entries[2];
  }
}

// A write that fails in the middle of a run (frame 2's source file is taken by a folder) ends
// the run with status 4 and names the file; what was written before stays.
TEST(CliOutputFailure, WriteFailureMidRunEndsWithStatusFour) {
  const morvik::testing::ScratchFolder folder(morvik::testing::CurrentTestName());
  fs::create_directories(folder / "out" / "SOURCE2.png");
  EXPECT_EQ(RunProgram(folder.path(), "pattern:fast --frames 3 --output out"), 4);
  for (const char* name : {"SOURCE1.png", "COLOR1.png", "EDGE1.png"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / "out" / name)) << name;
  }
  EXPECT_FALSE(fs::exists(folder / "out" / "COLOR2.png"));
  std::ifstream errors(folder / "err.txt");
  std::string line;
  std::getline(errors, line);
  EXPECT_EQ(line.rfind("morvik-process: ", 0), 0u) << line;
  EXPECT_NE(line.find("SOURCE2.png"), std::string::npos) << line;
}

}  // namespace
