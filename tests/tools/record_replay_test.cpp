// morvik-process --replay, the run's record of --output, and --record, as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "record/capture.h"
#include "source/pattern.h"
#include "record/digest.h"
#include "tests/support/read_record.h"
#include "tests/support/files.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

using testing::ReadAll;
using Ran = testing::ProgramRun;
using testing::WriteAll;

// Runs the program with `args` in `folder`, leaving nothing of its output streams there.
Ran RunProgram(const fs::path& folder, const std::string& args) {
  // MORVIK_PROCESS_PATH has to be a string literal, since it is joined to the " " beside it at
  // compile time.
  const Ran r = testing::RunInFolder(folder, std::string(MORVIK_PROCESS_PATH " ") + args);
  // The tests read r.out and r.err once these files are gone, so the text must already be in r.
  // Removing a file that does not exist is no error for fs::remove.
  fs::remove(folder / "out.txt");
  fs::remove(folder / "err.txt");
  return r;
}

// A capture as the panel writes it: three passes of the pattern, lossless copies, number 77.
void Capture(const fs::path& folder, bool lossless) {
  WorkingImages images;
  // The pattern frames are 320x240 and the working images 120x90, so the passes have to scale. The
  // row WidthOf2To40 looks for this 120 in the record's text.
  AllocateWorkingImages(images, {120, 90}, 3, ChannelsForFormat("RGB 8U", 3));
  PassParameters parameters;
  // Several rows search the record for "modelCode": 323, so a different code here makes their
  // edits fail.
  parameters.colorModelCode = 323;
  parameters.differencePercent = 9;
  // The passes share one set of images, so the capture sees what they hold after the pass with i =
  // 2.
  for (int i = 0; i < 3; ++i) {
    RunPass(*WrapImage(RenderPatternFrame({320, 240}, i)), images, parameters);
  }
  CaptureRequest request;
  request.folder = folder;
  // The number becomes part of the file names, such as MORVIK77.json and FRAME77.png, which the
  // rows below spell out.
  request.clockNumber = 77;
  request.losslessCopies = lossless;
  // The request only points at the local images, so they must live until WriteCapture has
  // returned.
  request.images = &images;
  request.passRan = true;
  request.record.sourceText = "pattern";
  request.record.colorFormat = "RGB 8U";
  // This comes after the passes, because it takes the record's facts from the parameters and from
  // the images as the passes left them.
  SetPassFacts(request.record, parameters, images);
  WriteCapture(request);
}

// Replaces the first occurrence of `from` in the record. The text must match the written JSON
// exactly, blanks included. When it is not found the test fails, but ASSERT_NE leaves only this
// function and the caller goes on with the record unchanged.
void Edit(const fs::path& record, const std::string& from, const std::string& to) {
  std::string text = ReadAll(record);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  WriteAll(record, text.replace(at, from.size(), to));
}

// One way to treat a fresh capture before it is replayed, with the verdict expected of the
// program.
struct ReplayRow {
  const char* name;
  // Whether the capture also writes SOURCE77.png, COLOR77.png and EDGE77.png. Without them a
  // successful replay has no files to be compared with.
  bool lossless;
  // Gets the capture's folder after the capture is written and before the program starts.
  std::function<void(const fs::path&)> change;
  // In these rows 0 is a replay that matches, 6 one that differs and 7 a record that cannot be
  // replayed.
  int status;
  // An empty text is found in any output, so "" leaves standard output unchecked.
  const char* out;  // a part of standard output
  // The end of the message is left open, so a row need not know the pixel or the sample values
  // that follow. With "" nothing of standard error is compared.
  const char* err;  // the start of the error line after "morvik-process: "
};

// Holds no state: the test makes its own scratch folder, and the class ties the test body to its
// rows.
class ReplayCommand : public ::testing::TestWithParam<ReplayRow> {};

// Captures, lets the row change the files, replays into a separate empty folder, then checks
// status, output and error. A successful replay with lossless copies is also compared file by
// file.
TEST_P(ReplayCommand, ExitsWithTheVerdict) {
  const ReplayRow& row = GetParam();
  const testing::ScratchFolder scratch(testing::CurrentTestName());
  const fs::path folder = scratch.path();
  fs::create_directory(folder / "out");
  Capture(folder, row.lossless);
  row.change(folder);
  const Ran ran = RunProgram(folder, "--replay MORVIK77.json --output out");
  EXPECT_EQ(ran.status, row.status) << ran.out << ran.err;
  EXPECT_NE(ran.out.find(row.out), std::string::npos) << ran.out;
  const std::string expectedErr =
      row.err[0] == '\0' ? std::string() : std::string("morvik-process: ") + row.err;
  EXPECT_EQ(ran.err.substr(0, expectedErr.size()), expectedErr) << ran.err;
  if (row.status == 0 && row.lossless) {
    // The folder "out" starts empty, so the replay takes number 1. Equal bytes here mean the PNG
    // encoding is repeated too, not just the samples.
    for (const char* name : {"SOURCE", "COLOR", "EDGE"}) {
      EXPECT_EQ(ReadAll(folder / "out" / (std::string(name) + "1.png")),
                ReadAll(folder / (std::string(name) + "77.png")))
          << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReplayCommand,
    ::testing::Values(
        ReplayRow{"ReproducesByteForByte", true, [](const fs::path&) {}, 0,
                  "replay: the replay reproduces the capture's three images, byte for byte", ""},
        ReplayRow{"ReproducesTheDigestsWithoutCopies", false, [](const fs::path&) {}, 0,
                  "replay: the replay reproduces the capture's three images\n", ""},
        ReplayRow{"OtherModelDiffers", true,
                  [](const fs::path& f) {
                    // 343 is also a model the program knows, so the record is accepted and the
                    // pass runs; the result is a difference (6). The unknown code 999 further down
                    // ends in 7 instead.
                    Edit(f / "MORVIK77.json", "\"modelCode\": 323", "\"modelCode\": 343");
                  },
                  6, "", "replay differs: the COLOR image differs from the capture at pixel ("},
        ReplayRow{"NewerFormatCannotBeReplayed", true,
                  [](const fs::path& f) {
                    Edit(f / "MORVIK77.json", "\"formatVersion\": 1", "\"formatVersion\": 9");
                  },
                  7, "", "cannot replay: 'MORVIK77.json': the record has format version 9"},
        ReplayRow{"MissingFrameCannotBeReplayed", true,
                  [](const fs::path& f) { fs::remove(f / "FRAME77.png"); }, 7, "",
                  "cannot replay: the frame 'FRAME77.png' is missing"},
        // A lossless copy the record lists that is changed, cut short or gone is a difference,
        // named with the file and, where it still reads, the pixel.
        ReplayRow{"CopyWithOnePixelChanged", true,
                  [](const fs::path& f) {
                    // IMREAD_UNCHANGED keeps the stored channels and depth, so that writing the
                    // copy back alters nothing but the sample flipped below.
                    cv::Mat copy = cv::imread((f / "COLOR77.png").string(), cv::IMREAD_UNCHANGED);
                    // cv::Mat::at takes the row first, so (7, 5) is the pixel at x 5, y 7, which
                    // the message gives as (5, 7). The XOR flips the lowest bit and so changes the
                    // sample by exactly 1, whatever it was: 200 becomes 201, and 201 becomes 200.
                    copy.at<cv::Vec3b>(7, 5)[1] ^= 1;
                    cv::imwrite((f / "COLOR77.png").string(), copy);
                  },
                  6, "",
                  "replay differs: the lossless copy 'COLOR77.png' is not the file the capture "
                  "wrote: it differs from the replay at pixel (5, 7), channel 1: COLOR77.png holds "},
        ReplayRow{"CopyCutShort", true,
                  [](const fs::path& f) {
                    // The bytes are all read before the same file is written again. A PNG ends
                    // with its end chunk, so keeping the first half, 500 of 1001 bytes for
                    // example, loses it.
                    const std::string bytes = ReadAll(f / "EDGE77.png");
                    WriteAll(f / "EDGE77.png", bytes.substr(0, bytes.size() / 2));
                  },
                  6, "",
                  "replay differs: the lossless copy 'EDGE77.png' is not the file the capture "
                  "wrote: it is cut short (no PNG end)"},
        ReplayRow{"CopyMissing", true, [](const fs::path& f) { fs::remove(f / "COLOR77.png"); },
                  6, "",
                  "replay differs: the lossless copy 'COLOR77.png' the record lists is missing"},
        ReplayRow{"CopyRepackedWithTheSameSamples", true,
                  [](const fs::path& f) {
                    const cv::Mat copy =
                        cv::imread((f / "SOURCE77.png").string(), cv::IMREAD_UNCHANGED);
                    // Compression level 0 changes the file's bytes but not its samples. The row
                    // shows that the file's digest counts by itself: equal samples still give
                    // status 6.
                    cv::imwrite((f / "SOURCE77.png").string(), copy,
                                {cv::IMWRITE_PNG_COMPRESSION, 0});
                  },
                  6, "",
                  "replay differs: the lossless copy 'SOURCE77.png' is not the file the capture "
                  "wrote (its SHA-256 is not the record's), though its samples equal the replay's"},
        // Records no capture writes are refused, naming the member.
        ReplayRow{"WidthOf2To40", true,
                  [](const fs::path& f) {
                    // 1099511627776 is 2 to the power 40, far past the int limit 2147483647. Its
                    // low 32 bits are all zero, so cutting it down to 32 bits before the range
                    // check would turn it into an acceptable 0.
                    Edit(f / "MORVIK77.json", "\"width\": 120", "\"width\": 1099511627776");
                  },
                  7, "",
                  "cannot replay: 'MORVIK77.json': the record's \"images.source.width\" is not a "
                  "whole number from 0 to 2147483647"},
        ReplayRow{"UnknownColorFormat", true,
                  [](const fs::path& f) {
                    // The record stays valid JSON with a string in the right place, so the refusal
                    // has to come from the check of the value.
                    Edit(f / "MORVIK77.json", "\"colorFormat\": \"RGB 8U\"",
                         "\"colorFormat\": \"YUV 16U\"");
                  },
                  7, "",
                  "cannot replay: 'MORVIK77.json': the record's \"colorFormat\" \"YUV 16U\" is no "
                  "color format of this program"},
        ReplayRow{"InvalidUtf8", true,
                  [](const fs::path& f) {
                    // The byte 0xFF occurs nowhere in UTF-8. The C++ escape \xff ends before the
                    // "t" because that is no hexadecimal digit; a following letter from a to f
                    // would be read as part of it.
                    Edit(f / "MORVIK77.json", "\"text\": \"pattern\"", "\"text\": \"pat\xfftern\"");
                  },
                  7, "",
                  "cannot replay: 'MORVIK77.json': not a JSON document: invalid string: ill-formed "
                  "UTF-8 byte at line "},
        ReplayRow{"FrameNameWithANul", true,
                  [](const fs::path& f) {
                    Edit(f / "MORVIK77.json", "\"frameFile\": \"FRAME77.png\"",
                         "\"frameFile\": \"FRAME77.png\\u0000.txt\"");
                  },
                  7, "",
                  "cannot replay: 'MORVIK77.json': the record's \"frameFile\" holds a NUL "
                  "character"},
        ReplayRow{"UnknownModel", true,
                  [](const fs::path& f) {
                    Edit(f / "MORVIK77.json", "\"modelCode\": 323", "\"modelCode\": 999");
                  },
                  7, "",
                  "cannot replay: 'MORVIK77.json': the record's \"modelCode\" 999 is no color "
                  "model of this program"},
        ReplayRow{"NestedDeep", true,
                  [](const fs::path& f) {
                    // The brackets balance, so the text is well-formed JSON and its depth of
                    // 100000 is the reason for the refusal. WriteAll replaces the whole record
                    // here.
                    WriteAll(f / "MORVIK77.json",
                             std::string(100000, '[') + std::string(100000, ']'));
                  },
                  7, "", "cannot replay: 'MORVIK77.json': the record is nested more than 32 deep"},
        ReplayRow{"FarTooLarge", true,
                  [](const fs::path& f) {
                    // A sparse file: refused by its size, never read.
                    fs::resize_file(f / "MORVIK77.json", uintmax_t(1) << 34);
                  },
                  7, "",
                  "cannot replay: 'MORVIK77.json': the record is 17179869184 bytes, more than the "
                  "268435456 a record may have"},
        ReplayRow{"MissingRecord", true,
                  [](const fs::path& f) { fs::remove(f / "MORVIK77.json"); }, 7, "",
                  "cannot replay: cannot read 'MORVIK77.json'"}),
    RowName);

// Where a replay writes: the folder made as a run makes it, but only after the record has been
// checked; never over a file; under the first free number, with the names printed.
struct ReplayOutputRow {
  const char* name;
  std::function<void(const fs::path&)> prepare;  // in the capture's folder
  // With "" no --output is given, and the replay writes into the current folder, beside the
  // capture.
  const char* args;                              // after --replay MORVIK77.json
  int status;
  // Compared as a whole, so the wording, the order of the names and the line ends all count; ""
  // means that nothing may be printed.
  const char* out;  // the whole of standard output
  // Unlike in ReplayRow, "" demands that standard error is empty.
  const char* err;  // the start of standard error ("" for none)
  // Runs after the program and looks at the files it left; Nothing stands in where the status and
  // the output say enough.
  std::function<void(const fs::path&)> check;
};

class ReplayOutput : public ::testing::TestWithParam<ReplayOutputRow> {};

// The capture always has lossless copies here, as ReplayedAs needs them for comparison.
TEST_P(ReplayOutput, WritesTheSetUnderAFreeNumber) {
  const ReplayOutputRow& row = GetParam();
  const testing::ScratchFolder scratch(testing::CurrentTestName());
  const fs::path folder = scratch.path();
  // The capture comes first because some rows edit or remove its files in `prepare`.
  Capture(folder, true);
  row.prepare(folder);
  const Ran ran = RunProgram(folder, std::string("--replay MORVIK77.json ") + row.args);
  EXPECT_EQ(ran.status, row.status) << ran.err;
  EXPECT_EQ(ran.out, row.out);
  if (row.err[0] == '\0') {
    EXPECT_EQ(ran.err, "");
  } else {
    EXPECT_EQ(ran.err.substr(0, std::string(row.err).size()), row.err) << ran.err;
  }
  row.check(folder);
}

// The three replayed images under `number` in `out` are the capture's lossless copies.
void ReplayedAs(const fs::path& out, int number, const fs::path& capture) {
  for (const char* name : {"SOURCE", "COLOR", "EDGE"}) {
    const std::string file = std::string(name) + std::to_string(number) + ".png";
    EXPECT_EQ(ReadAll(out / file), ReadAll(capture / (std::string(name) + "77.png"))) << file;
  }
}

// Serves as `prepare` and as `check`, since both take the folder and return nothing.
void Nothing(const fs::path&) {}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReplayOutput,
    ::testing::Values(
        ReplayOutputRow{"MissingFolderIsMade", Nothing, "--output new", 0,
                        "replay: the replay reproduces the capture's three images, byte for byte "
                        "as its lossless copies\nwrote: new/SOURCE1.png\nwrote: new/COLOR1.png\n"
                        "wrote: new/EDGE1.png\n",
                        "", [](const fs::path& f) { ReplayedAs(f / "new", 1, f); }},
        ReplayOutputRow{"MissingParentFolder", Nothing, "--output no/new", 4, "",
                        "morvik-process: output folder 'no/new' does not exist, nor does its "
                        "parent folder\n",
                        Nothing},
        ReplayOutputRow{"BadRecordIsToldBeforeTheFolderIsMade",
                        [](const fs::path& f) { fs::remove(f / "FRAME77.png"); }, "--output new", 7,
                        "", "morvik-process: cannot replay: the frame 'FRAME77.png' is missing",
                        [](const fs::path& f) { EXPECT_FALSE(fs::exists(f / "new")); }},
        ReplayOutputRow{"BadRecordIsToldBeforeAMissingParent",
                        [](const fs::path& f) {
                          // Both the record and the output folder are wrong here. Status 7 rather
                          // than 4 shows that the record is judged first.
                          Edit(f / "MORVIK77.json", "\"formatVersion\": 1", "\"formatVersion\": 9");
                        },
                        "--output no/new", 7, "", "morvik-process: cannot replay: 'MORVIK77.json'",
                        Nothing},
        ReplayOutputRow{"TakenNamesAreKept",
                        [](const fs::path& f) {
                          fs::create_directory(f / "out");
                          // SOURCE1 blocks number 1 and EDGE2 blocks number 2 for the whole set,
                          // so 3 is the first number free for all three names.
                          WriteAll(f / "out" / "SOURCE1.png", "kept");
                          WriteAll(f / "out" / "EDGE2.png", "kept");
                        },
                        "--output out", 0,
                        "replay: the replay reproduces the capture's three images, byte for byte "
                        "as its lossless copies\nwrote: out/SOURCE3.png\nwrote: out/COLOR3.png\n"
                        "wrote: out/EDGE3.png\n",
                        "",
                        [](const fs::path& f) {
                          EXPECT_EQ(ReadAll(f / "out" / "SOURCE1.png"), "kept");
                          EXPECT_EQ(ReadAll(f / "out" / "EDGE2.png"), "kept");
                          // COLOR1.png was free, but the three images share one number, so it must
                          // not have been used.
                          EXPECT_FALSE(fs::exists(f / "out" / "COLOR1.png"));
                          ReplayedAs(f / "out", 3, f);
                        }},
        ReplayOutputRow{"CurrentFolderKeepsTheCapturesFiles",
                        [](const fs::path& f) { WriteAll(f / "COLOR1.png", "kept"); }, "", 0,
                        "replay: the replay reproduces the capture's three images, byte for byte "
                        "as its lossless copies\nwrote: SOURCE2.png\nwrote: COLOR2.png\nwrote: "
                        "EDGE2.png\n",
                        "",
                        [](const fs::path& f) {
                          EXPECT_EQ(ReadAll(f / "COLOR1.png"), "kept");
                          // The capture's own files under 77 do not push the number up: the first
                          // free one is 2, right after the taken COLOR1.png.
                          ReplayedAs(f, 2, f);
                        }},
        ReplayOutputRow{"ADifferingReplayWritesAndNamesItsImagesToo",
                        [](const fs::path& f) {
                          // The replay runs to its end with the other model, so its images are
                          // written and named on standard output while the verdict goes to
                          // standard error.
                          Edit(f / "MORVIK77.json", "\"modelCode\": 323", "\"modelCode\": 343");
                        },
                        "--output out", 6,
                        "wrote: out/SOURCE1.png\nwrote: out/COLOR1.png\nwrote: out/EDGE1.png\n",
                        "morvik-process: replay differs: the COLOR image differs",
                        [](const fs::path& f) {
                          // cv::imread returns an empty image for a file it cannot decode, so this
                          // asks for more than the file's existence.
                          EXPECT_FALSE(cv::imread((f / "out" / "EDGE1.png").string()).empty());
                        }}),
    RowName);

TEST(OutputRecord, EachRunWritesItsOwnRecordWithEveryFramesDigests) {
  const testing::ScratchFolder scratch(testing::CurrentTestName());
  const fs::path folder = scratch.path();
  fs::create_directory(folder / "out");
  // Both runs write into the same folder: the first must name MORVIK1.json and the second
  // MORVIK2.json.
  for (int run = 1; run <= 2; ++run) {
    const Ran ran = RunProgram(folder, "pattern:fast --camera 96x64 --frames 3 --output out");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("record: MORVIK" + std::to_string(run) + ".json"), std::string::npos)
        << ran.out;
  }
  // The frame files keep their numbering; the records do not replace each other.
  EXPECT_TRUE(fs::is_regular_file(folder / "out" / "MORVIK1.json"));
  const CaptureRecord record = testing::ReadRecordFile(folder / "out" / "MORVIK2.json");
  EXPECT_EQ(record.kind, "run");
  EXPECT_EQ(record.sourceText, "pattern:fast");
  // No --size is given, so the working size is the frame's own, 96 wide as asked with --camera.
  EXPECT_EQ(record.workingWidth, 96);
  // The pattern is no camera: it has no camera controls to record.
  EXPECT_FALSE(record.cameraControls);
  // The raw text is searched as well, to show that the key itself is absent and not just read as
  // having no value.
  EXPECT_EQ(ReadAll(folder / "out" / "MORVIK2.json").find("\"controls\""), std::string::npos);
  // The size must be asserted before frames[2] is read, or a short list would be indexed past its
  // end.
  ASSERT_EQ(record.frames.size(), 3u);
  // By default cv::imread would give three channels, and the digest of the one-channel edge
  // samples would not match.
  const cv::Mat edge3 = cv::imread((folder / "out" / "EDGE3.png").string(), cv::IMREAD_UNCHANGED);
  EXPECT_EQ(record.frames[2].edge.sha256, SamplesSha256(edge3));
  // Three frames with three images each make 9 files. Index 8 is the edge image of the third
  // frame: 3 * 2 + 2.
  ASSERT_EQ(record.files.size(), 9u);
  EXPECT_EQ(record.files[8].name, "EDGE3.png");
  // This digest covers the bytes of the PNG file, whereas the frame's digest above covers the
  // decoded samples.
  EXPECT_EQ(record.files[8].sha256, FileSha256(folder / "out" / "EDGE3.png"));
}

TEST(RecordCommand, RecordsEveryFrameAtTheSourcesRate) {
  const testing::ScratchFolder scratch(testing::CurrentTestName());
  const fs::path folder = scratch.path();
  fs::create_directory(folder / "videos");
  const Ran ran =
      RunProgram(folder, "pattern --camera 160x120 --fps 12 --frames 20 --record videos");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("recorded: 20 frames into SOURCE"), std::string::npos) << ran.out;
  std::vector<fs::path> videos, records;
  // The order of a directory listing is not defined, so files are sorted by extension. Anything
  // that is not a video counts as a record, so a leftover temporary file would break the count of
  // one below.
  for (const auto& entry : fs::directory_iterator(folder / "videos")) {
    (entry.path().extension() == ".avi" ? videos : records).push_back(entry.path());
  }
  ASSERT_EQ(videos.size(), 3u);
  ASSERT_EQ(records.size(), 1u);
  for (const fs::path& video : videos) {
    cv::VideoCapture played(video.string());
    EXPECT_NEAR(played.get(cv::CAP_PROP_FPS), 12, 0.01) << video;
    // The frames are counted by decoding them, which does not rely on the count the video file
    // states about itself.
    int frames = 0;
    cv::Mat frame;
    while (played.read(frame)) ++frames;
    EXPECT_EQ(frames, 20) << video;
  }
  const CaptureRecord record = testing::ReadRecordFile(records[0]);
  EXPECT_EQ(record.kind, "recording");
  ASSERT_TRUE(record.recording);
  EXPECT_EQ(record.recording->framesWritten, 20);
  EXPECT_EQ(record.recording->framesDropped, 0);
  EXPECT_EQ(record.recording->stopReason, "all frames done");
  // The paced pattern delivers its frames at the 12 a second it reports, so that rate is the one
  // kept.
  EXPECT_EQ(record.recording->rateOrigin, "reported");
}

TEST(RecordCommand, ASourceFasterThanItReportsIsRecordedAtTheRateItCameAt) {
  const testing::ScratchFolder scratch(testing::CurrentTestName());
  const fs::path folder = scratch.path();
  fs::create_directory(folder / "videos");
  // Unpaced, the pattern gives its frames far faster than the 5 a second it reports.
  const Ran ran =
      RunProgram(folder, "pattern:fast --camera 160x120 --fps 5 --frames 40 --record videos");
  ASSERT_EQ(ran.status, 0) << ran.err;
  for (const auto& entry : fs::directory_iterator(folder / "videos")) {
    if (entry.path().extension() != ".json") continue;
    const CaptureRecord record = testing::ReadRecordFile(entry.path());
    ASSERT_TRUE(record.recording);
    EXPECT_EQ(record.recording->rateOrigin, "measured");
    // 5.5 is 10 percent above the reported 5, so a rate near the reported one would fail here.
    EXPECT_GT(record.recording->rate, 5.5);
    // The record's number leads to the video of the same recording.
    const std::string n = std::to_string(record.number);
    cv::VideoCapture played((folder / "videos" / ("SOURCE" + n + ".avi")).string());
    const double rate = record.recording->rate;
    // The measured rate is not known beforehand, so the tolerance grows with it: at 200 frames a
    // second it is 0.2.
    EXPECT_NEAR(played.get(cv::CAP_PROP_FPS), rate, 0.001 * rate);
  }
}

TEST(RecordCommand, AFolderThatCannotBeMadeIsAnOutputFailure) {
  const testing::ScratchFolder scratch(testing::CurrentTestName());
  const Ran ran = RunProgram(scratch.path(), "pattern:fast --frames 2 --record nowhere/videos");
  EXPECT_EQ(ran.status, 4);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the error begins with this text.
  EXPECT_EQ(ran.err.rfind("morvik-process: output folder 'nowhere/videos' does not exist, nor "
                          "does its parent folder",
                          0),
            0u)
      << ran.err;
}

}  // namespace
}  // namespace morvik
