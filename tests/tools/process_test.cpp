/*
 * Runs the processing tool inside the test process and judges it by its exit status, its error
 * text, the report it streams and the files it leaves. The fixture builds the inputs in a scratch
 * folder before each test, and the two tables derive from it so that their rows can use those
 * inputs. The first table sends its arguments through ParseProcessOptions and then RunProcess; the
 * other tests fill ProcessOptions directly. The picture table reads the written images back and
 * compares them with what ChannelsForFormat and the chosen working size predict.
 */
#include "tools/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <regex>
#include <sstream>

#include "pass/settings.h"
#include "record/capture_record.h"
#include "source/pattern.h"
#include "tests/support/files.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

namespace morvik::tool {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, with a short video, a truncated copy and a picture.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_.path();
    // Made for every test, also those that write nothing: OutputFiles iterates over this folder,
    // and directory_iterator throws when the folder does not exist.
    fs::create_directories(folder_ / "out");
    {
      // The writer lives in a block of its own because its destructor finishes the file; the copy
      // and the halving below need the complete clip.
      cv::VideoWriter writer((folder_ / "clip.avi").string(),
                             cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, {320, 240});
      for (int i = 0; i < 12; ++i) writer.write(RenderPatternFrame({320, 240}, i));
    }
    fs::copy_file(folder_ / "clip.avi", folder_ / "cut.avi");
    // Half the bytes are cut from the end, so the start of the file still describes 12 frames
    // while the later ones are gone. The TruncatedVideo row looks for "of its 12 frames" in the
    // error.
    fs::resize_file(folder_ / "cut.avi", fs::file_size(folder_ / "clip.avi") / 2);
    cv::imwrite((folder_ / "still.png").string(), RenderPatternFrame({200, 150}, 3));
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Counts every entry directly in the folder, the run's record as well as the images.
  int OutputFiles() const {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_ / "out")) ++n;
    return n;
  }

  morvik::testing::ScratchFolder scratch_{morvik::testing::CurrentTestName()};
  fs::path folder_;
};

struct RunRow {
  const char* name;
  std::string source;  // "@" stands for the test's folder
  std::vector<std::string> extra;
  int status;
  int frames;          // -1: no report expected; -2: a report of any length
  const char* reason;  // a part of the error line
};

// WithParamInterface rather than TestWithParam: ProcessTest already derives from ::testing::Test,
// and TestWithParam would bring in a second copy of that base.
class RunTable : public ProcessTest, public ::testing::WithParamInterface<RunRow> {};

TEST_P(RunTable, SourceIsProcessedEndToEnd) {
  const RunRow& row = GetParam();
  std::vector<std::string> args;
  std::string source = row.source;
  // Only the first '@' is replaced; a source without one, such as a pattern or a pipeline, passes
  // through unchanged.
  if (const auto at = source.find('@'); at != std::string::npos) {
    source.replace(at, 1, folder_.string());
  }
  args.push_back(source);
  args.insert(args.end(), row.extra.begin(), row.extra.end());
  const ParseResult parsed = ParseProcessOptions(args);
  // A row whose arguments do not parse stops here, so every status checked below comes from the
  // run itself.
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  std::ostringstream report;
  const RunResult result = RunProcess(parsed.options, report);
  EXPECT_EQ(result.status, row.status) << result.error;
  // The empty reason needs its own branch: find("") succeeds in any text, so the search below
  // would let an unexpected error pass.
  if (std::string(row.reason).empty()) {
    EXPECT_EQ(result.error, "");
  } else {
    EXPECT_NE(result.error.find(row.reason), std::string::npos) << result.error;
  }
  if (row.frames == -1) {
    EXPECT_TRUE(report.str().empty()) << report.str();
  } else {
    // regex_match must cover the whole report, so a missing, extra or reordered line fails. The
    // numbers admit only digits and points, which also rules out a rate or mean printed as "nan"
    // or "inf".
    const std::regex lines(
        "frames: ([0-9]+)\nrate: [0-9.]+ frames/s\nmean ms per frame: normalize [0-9.]+, color "
        "[0-9.]+, edges [0-9.]+, crosshair [0-9.]+, display [0-9.]+, pass [0-9.]+\nended: "
        "[^\n]+\n");
    std::smatch match;
    const std::string text = report.str();
    ASSERT_TRUE(std::regex_match(text, match, lines)) << text;
    // A row with -2 has had the form of its report checked above; only its frame count is left
    // open.
    if (row.frames >= 0) {
      EXPECT_EQ(std::stoi(match[1]), row.frames);
    }
  }
  EXPECT_EQ(OutputFiles(), 0);  // nothing is written without --output
}

// The pipeline ends by itself after 9 buffers, which is why its row expects 9 frames without
// giving --frames.
const char* const kTestSource =
    "gst:videotestsrc num-buffers=9 ! video/x-raw,width=160,height=120 ! videoconvert ! appsink";

// The successful rows end in different ways: the file runs out (12 frames), --frames stops it
// sooner (5), or the pattern's own frames=4 does. Rows with -1 fail before any frame is processed
// and so must leave the report empty, while the truncated video fails after some frames and still
// owes one.
INSTANTIATE_TEST_SUITE_P(
    Rows, RunTable,
    ::testing::Values(
        RunRow{"VideoFile", "@/clip.avi", {}, kExitOk, 12, ""},
        RunRow{"VideoFileFirstFrames", "@/clip.avi", {"--frames", "5"}, kExitOk, 5, ""},
        RunRow{"Image", "@/still.png", {"--size", "640x480"}, kExitOk, 1, ""},
        RunRow{"Pipeline", kTestSource, {}, kExitOk, 9, ""},
        RunRow{"Pattern", "pattern:fast", {"--frames", "6", "--camera", "320x240"}, kExitOk, 6, ""},
        RunRow{"PatternThatStops", "pattern:fast,frames=4,channels=1", {}, kExitOk, 4, ""},
        RunRow{"PatternBottomUpOtherSize",
               "pattern:fast,bottomup",
               {"--frames", "2", "--size", "320x240"},
               kExitOk,
               2,
               ""},
        RunRow{"TruncatedVideo", "@/cut.avi", {}, kExitSourceFailed, -2, "of its 12 frames"},
        RunRow{"MissingCamera", "camera:63", {}, kExitSourceFailed, -1, "camera 63 does not open"},
        RunRow{"MissingFile", "@/none.avi", {}, kExitSourceFailed, -1, "not a readable file"},
        RunRow{"PipelineNotStarting",
               "gst:nosuchelement ! appsink",
               {},
               kExitSourceFailed,
               -1,
               "does not start"},
        RunRow{"PipelineWithoutFrames",
               "gst:videotestsrc num-buffers=0 ! appsink",
               {},
               kExitSourceFailed,
               -1,
               "ended before its first frame"},
        RunRow{"NotEightBit",
               "pattern:fast,depth=16",
               {},
               kExitSourceFailed,
               -1,
               "16-bit unsigned frames"},
        RunRow{"NoFrameAtAll", "pattern:fast,frames=0", {}, kExitSourceFailed, -1, "gave no frame"},
        RunRow{"OutputFolderMissing",
               "pattern:fast",
               {"--output", "/nonexistent/out"},
               kExitOutputFailed,
               -1,
               "does not exist, nor does its parent folder"}),
    RowName);

// The truncated file: the frames before the cut are processed, then the failure is reported.
TEST_F(ProcessTest, TruncatedFileReportsWhatItProcessed) {
  ProcessOptions options;
  options.source = Path("cut.avi");
  std::ostringstream report;
  const RunResult result = RunProcess(options, report);
  EXPECT_EQ(result.status, kExitSourceFailed);
  // rfind with position 0 can match only at the start of the text, so this asks whether the report
  // begins with "frames: ".
  EXPECT_EQ(report.str().rfind("frames: ", 0), 0u);
}

// A recording of a source that fails says so, and that it is incomplete.
TEST_F(ProcessTest, ASourceThatFailsLeavesAnIncompleteRecording) {
  ProcessOptions options;
  options.source = Path("cut.avi");
  options.recordDir = (folder_ / "videos").string();
  // A folder apart from "out" and used by this run alone, so the count of records at the end is
  // this run's own.
  fs::create_directory(folder_ / "videos");
  std::ostringstream report;
  EXPECT_EQ(RunProcess(options, report).status, kExitSourceFailed);
  int records = 0;
  for (const auto& entry : fs::directory_iterator(folder_ / "videos")) {
    if (entry.path().extension() != ".json") continue;
    ++records;
    std::string error;
    const auto record = ParseCaptureRecord(testing::ReadAll(entry.path()), error);
    // Stops the test before the lines below dereference a record that did not parse or that has no
    // recording part.
    ASSERT_TRUE(record && record->recording) << error;
    EXPECT_FALSE(record->recording->complete);
    EXPECT_EQ(record->recording->stopReason.rfind("source failed: ", 0), 0u)
        << record->recording->stopReason;
    EXPECT_GT(record->recording->framesWritten, 0);
  }
  // Without this count the test would pass when no record was written, since the loop's checks
  // would never run.
  EXPECT_EQ(records, 1);
}

TEST_F(ProcessTest, StopRequestEndsAnEndlessSourceWithItsReport) {
  ProcessOptions options;
  options.source = "pattern:fast";
  options.outputDir = (folder_ / "out").string();
  // The request is already set when the run starts, so no frame is processed. Zero frames is a
  // success here, unlike in the NoFrameAtAll row, where the source itself gives none.
  const std::atomic<bool> stop{true};
  std::ostringstream report;
  EXPECT_EQ(RunProcess(options, report, &stop).status, kExitOk);
  EXPECT_EQ(report.str().rfind("frames: 0\n", 0), 0u);
}

TEST_F(ProcessTest, OutputHoldsThreeImagesPerFrame) {
  ProcessOptions options;
  options.source = Path("clip.avi");
  options.frames = 3;
  options.outputDir = (folder_ / "out").string();
  options.ext = "jpg";
  std::ostringstream report;
  ASSERT_EQ(RunProcess(options, report).status, kExitOk);
  // 3 frames x 3 images + 1 record = 10.
  EXPECT_EQ(OutputFiles(), 10);  // three images for each frame, and the run's record
  EXPECT_TRUE(fs::is_regular_file(folder_ / "out" / "MORVIK1.json"));
  for (const char* name : {"SOURCE3.jpg", "COLOR3.jpg", "EDGE3.jpg"}) {
    // imread returns an empty image for a missing or unreadable file, whose size of 0 x 0 fails
    // this comparison too.
    EXPECT_EQ(cv::imread(Path("out/") + name).size(), cv::Size(320, 240)) << name;
  }
}

// ---- Every option over 1- and 3-channel pictures from 1 x 1 up.

struct PictureRow {
  const char* name;
  cv::Size size;
  int channels;
  bool resize;  // also run at the smallest working size
};

class PictureTable : public ProcessTest, public ::testing::WithParamInterface<PictureRow> {};

// Each working size takes 3 models x 4 formats x 2 crosshair settings x 4 detectors = 96 runs, so
// a row with resize makes 192. The output folder is not emptied in between: every run that
// succeeds is expected to write its first frame under the same three names.
TEST_P(PictureTable, EveryModelFormatAndDetectorSettingProcesses) {
  const PictureRow& row = GetParam();
  cv::Mat picture(row.size, CV_MAKETYPE(CV_8U, row.channels));
  // The seed depends only on the row, so a failure repeats with the same picture. One pixel gives
  // 1 * 4 + 1 = 5 in gray and 1 * 4 + 3 = 7 in color. The upper bound 256 is exclusive, so samples
  // cover 0 to 255.
  cv::RNG(row.size.area() * 4 + row.channels).fill(picture, cv::RNG::UNIFORM, 0, 256);
  const std::string input = Path("in.png");
  ASSERT_TRUE(cv::imwrite(input, picture));
  struct Detector {
    int percent, x, y;
    bool sobelRefuses;  // orders the Sobel detector cannot compute
  };
  const Detector detectors[] = {
      {0, 1, 0, false}, {100, 0, 1, false}, {4, 2, 2, false}, {50, -1, 100, true}};
  // No size means that the run works at the picture's own size, as the value_or below expects.
  std::vector<std::optional<cv::Size>> sizes = {std::nullopt};
  if (row.resize) sizes.push_back(cv::Size(160, 120));
  for (const int model : {313, 323, 343}) {
    for (const char* format : {"", "3RGB->1BW 8U", "BW 8U", "RGB 8U"}) {
      for (const bool crosshair : {true, false}) {
        for (const Detector& d : detectors) {
          for (const auto& size : sizes) {
            ProcessOptions options;
            options.source = input;
            options.model = model;
            options.format = format;
            options.crosshair = crosshair;
            options.percent = d.percent;
            options.sobelX = d.x;
            options.sobelY = d.y;
            options.size = size;
            options.outputDir = (folder_ / "out").string();
            // Names the combination in each failure message, for example "313 'BW 8U' crosshair 4
            // 2,2 resized"; the row's name alone would not tell which run failed.
            const std::string what = std::to_string(model) + " '" + format + "' " +
                                     (crosshair ? "crosshair " : "") + std::to_string(d.percent) +
                                     " " + std::to_string(d.x) + "," + std::to_string(d.y) +
                                     (size ? " resized" : "");
            std::ostringstream report;
            const RunResult result = RunProcess(options, report);
            const cv::Size working = size.value_or(row.size);
            const ChannelCounts counts = ChannelsForFormat(format, row.channels);
            // The refused orders matter only where the channel counts select the Sobel detector.
            // With the difference detector the same orders must succeed and go on to the image
            // checks.
            if (d.sobelRefuses && UsesSobel(counts.color, counts.edge)) {
              // Said once, with the detector's own status; the difference detector takes all.
              ASSERT_EQ(result.status, kExitDetectorRefused) << what << ": " << result.error;
              continue;
            }
            ASSERT_EQ(result.status, kExitOk) << what << ": " << result.error;
            // The source image keeps the picture's channels whatever the format; only the color
            // and edge images follow it.
            const std::pair<const char*, int> outputs[] = {{"SOURCE1.png", row.channels},
                                                           {"COLOR1.png", counts.color},
                                                           {"EDGE1.png", counts.edge}};
            for (const auto& [file, channels] : outputs) {
              // IMREAD_UNCHANGED keeps the file's own channel count; by default imread would turn
              // a gray image into three channels and defeat the check below.
              const cv::Mat written = cv::imread(Path("out/") + file, cv::IMREAD_UNCHANGED);
              ASSERT_EQ(written.size(), working) << what << " " << file;
              ASSERT_EQ(written.channels(), channels) << what << " " << file;
            }
            // Only without the crosshair and resizing is the source image expected to equal the
            // input. PNG is lossless, so the largest difference must be exactly 0; cv::norm needs
            // equal sizes and types, which the loop above has established.
            if (!crosshair && !size) {
              const cv::Mat source = cv::imread(Path("out/SOURCE1.png"), cv::IMREAD_UNCHANGED);
              ASSERT_EQ(cv::norm(source, picture, cv::NORM_INF), 0) << what;
            }
          }
        }
      }
    }
  }
}

// Sizes are width first: {161, 7} is 161 wide and 7 high. The one-pixel rows with resize also
// cover enlarging a single sample to 160 x 120.
INSTANTIATE_TEST_SUITE_P(Rows, PictureTable,
                         ::testing::Values(PictureRow{"OnePixelGray", {1, 1}, 1, true},
                                           PictureRow{"OnePixelColor", {1, 1}, 3, true},
                                           PictureRow{"TwoByThreeColor", {2, 3}, 3, false},
                                           PictureRow{"OddWideColor", {161, 7}, 3, true},
                                           PictureRow{"OddTallGray", {7, 161}, 1, false},
                                           PictureRow{"LargerColor", {200, 150}, 3, false}),
                         RowName);

}  // namespace
}  // namespace morvik::tool
