/*
 * Runs real passes over a rendered pattern, writes the result as a capture into a temporary
 * folder, and replays the written record against it. RunStream makes the images and the record,
 * Request turns them into a capture request with a fixed clock number, and the tests then look at
 * the files on disk. The failure tests spoil one thing first: the images, the folder, or the
 * capture after it was written. A replay needs a finished capture, so WriteCapture comes before
 * ReplayCapture in each test that uses both.
 */
#include "record/capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "source/pattern.h"
#include "record/replay.h"
#include "record/digest.h"
#include "tests/support/temp_folder.h"
#include "tests/support/files.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

using testing::ReadAll;
using testing::WriteAll;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting gives the same list on every run.
  std::sort(names.begin(), names.end());
  return names;
}

// A stream's images after a few passes over the test pattern, and the record a stream would give.
struct Stream {
  WorkingImages images;
  CaptureRecord record;
};

// Allocates the images with the channel counts the format gives, then runs pattern frames 0 to
// passes - 1 through them. The images returned are those of the last pass, so by default they show
// frame 2.
Stream RunStream(const std::string& format, int model, int frameChannels, cv::Size working,
                 int passes = 3) {
  Stream s;
  PassParameters parameters;
  parameters.colorModelCode = model;
  parameters.differencePercent = 7;
  parameters.sobelX = 1;
  parameters.sobelY = 1;
  const ChannelCounts counts = ChannelsForFormat(format, frameChannels);
  // ASSERT_TRUE returns without a value and so does not compile in a function that returns a
  // Stream; EXPECT_TRUE reports the failure instead.
  EXPECT_TRUE(AllocateWorkingImages(s.images, working, frameChannels, counts));
  for (int i = 0; i < passes; ++i) {
    cv::Mat frame = RenderPatternFrame({331, 247}, i);  // another size: the pass resizes
    // The pattern is rendered in color, so a one-channel camera is imitated by turning the frame
    // gray before the pass.
    if (frameChannels == 1) cv::cvtColor(frame, frame, cv::COLOR_BGR2GRAY);
    RunPass(*WrapImage(frame), s.images, parameters);
  }
  s.record.sourceText = "pattern";
  s.record.colorFormat = format;
  // Comes after the passes, so that the record is filled from the parameters they used and the
  // images they left.
  SetPassFacts(s.record, parameters, s.images);
  return s;
}

// The request points to the stream's images, so the stream must outlive the request: keep it in a
// variable, never pass a temporary. The fixed clock number makes the file names known beforehand,
// as long as the folder holds none of that number.
CaptureRequest Request(const fs::path& folder, const Stream& s, bool lossless) {
  CaptureRequest request;
  request.folder = folder;
  request.clockNumber = 1262304000;
  request.losslessCopies = lossless;
  request.images = &s.images;
  request.passRan = true;
  request.record = s.record;
  return request;
}

// ---- A capture's replay reproduces every byte, for each model and color format.

struct ReplayCase {
  const char* name;
  const char* format;
  int model;
  int frameChannels;
};

class CaptureReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(CaptureReplay, ReproducesEveryImageToTheByte) {
  const ReplayCase& c = GetParam();
  testing::TempFolder folder("capture");
  const fs::path out = folder / "replay";
  fs::create_directory(out);
  const Stream s = RunStream(c.format, c.model, c.frameChannels, {161, 97});
  // Lossless copies are asked for because the test compares the replay's PNG files with them; the
  // JPG snapshots would not hold the exact samples.
  const CaptureResult capture = WriteCapture(Request(folder.path(), s, true));
  ASSERT_TRUE(capture.notWritten.empty()) << CaptureNote(capture);

  const ReplayResult replay = ReplayCapture(folder / "MORVIK1262304000.json", out);
  EXPECT_EQ(replay.verdict, ReplayVerdict::Same) << replay.message;
  EXPECT_EQ(replay.message,
            "the replay reproduces the capture's three images, byte for byte as its lossless "
            "copies");
  // The replay numbers its own files 1, whatever the capture's number, so SOURCE1.png is compared
  // with SOURCE1262304000.png.
  for (const char* name : {"SOURCE", "COLOR", "EDGE"}) {
    EXPECT_EQ(ReadAll(out / (std::string(name) + "1.png")),
              ReadAll(folder / (std::string(name) + "1262304000.png")))
        << name;
  }
}

// The first nine rows pair each of the three color models with each of three color formats. The
// last two add a stream with no format chosen and one with gray frames.
INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureReplay,
    ::testing::Values(ReplayCase{"RelativeLevelsToGrayEdges", "3RGB->1BW 8U", 343, 3},
                      ReplayCase{"MaxLevelToGrayEdges", "3RGB->1BW 8U", 323, 3},
                      ReplayCase{"MinLevelToGrayEdges", "3RGB->1BW 8U", 313, 3},
                      ReplayCase{"RelativeLevelsSobel", "BW 8U", 343, 3},
                      ReplayCase{"MaxLevelSobel", "BW 8U", 323, 3},
                      ReplayCase{"MinLevelSobel", "BW 8U", 313, 3},
                      ReplayCase{"RelativeLevelsColorEdges", "RGB 8U", 343, 3},
                      ReplayCase{"MaxLevelColorEdges", "RGB 8U", 323, 3},
                      ReplayCase{"MinLevelColorEdges", "RGB 8U", 313, 3},
                      ReplayCase{"NoFormatChosen", "", 343, 3},
                      ReplayCase{"GrayCameraSobel", "BW 8U", 323, 1}),
    RowName);

// ---- What a capture writes.

TEST(WriteCaptureTest, WritesTheSetUnderOneNumberAndListsItInTheRecord) {
  testing::TempFolder folder("capture");
  const Stream s = RunStream("3RGB->1BW 8U", 343, 3, {64, 48});
  const CaptureResult result = WriteCapture(Request(folder.path(), s, false));
  // The order is compared too: three snapshots, the frame, then the record. The record lists the
  // digests of the other four files, so these must be complete before it is written.
  const std::vector<std::string> expected = {"SOURCE1262304000.JPG", "COLOR1262304000.JPG",
                                             "EDGE1262304000.JPG", "FRAME1262304000.png",
                                             "MORVIK1262304000.json"};
  EXPECT_EQ(result.written, expected);
  EXPECT_TRUE(result.snapshotsSaved);
  std::string error;
  const auto record = ParseCaptureRecord(ReadAll(folder / "MORVIK1262304000.json"), error);
  ASSERT_TRUE(record) << error;
  EXPECT_EQ(record->number, 1262304000);
  EXPECT_FALSE(record->programVersion.empty());
  EXPECT_EQ(record->frameFile, "FRAME1262304000.png");
  EXPECT_EQ(record->modelName, "Relative RGB Levels");
  EXPECT_EQ(record->detector, "difference");
  EXPECT_EQ(record->color.channels, 3);
  EXPECT_EQ(record->edge.channels, 1);
  // An image's digest is taken over its samples in memory, while the digests under files are taken
  // over the bytes on disk. The two are not interchangeable, even for the same image.
  EXPECT_EQ(record->edge.sha256, SamplesSha256(s.images.edgeImage->mat));
  ASSERT_EQ(record->files.size(), 4u);  // the record cannot hold its own digest
  for (const FileDigest& f : record->files) {
    EXPECT_EQ(f.sha256, FileSha256(folder / f.name)) << f.name;
  }
}

TEST(WriteCaptureTest, FrameIsTheSourceWithoutItsCrosshair) {
  testing::TempFolder folder("capture");
  const Stream s = RunStream("RGB 8U", 343, 3, {200, 150}, 1);
  WriteCapture(Request(folder.path(), s, false));
  cv::Mat expected;
  // The stream ran a single pass, so its images show pattern frame 0; with the default three
  // passes this would have to be frame 2. The resize must be nearest neighbor, as any other
  // interpolation would give other samples than the frame file holds.
  cv::resize(RenderPatternFrame({331, 247}, 0), expected, {200, 150}, 0, 0, cv::INTER_NEAREST);
  const cv::Mat frame = cv::imread((folder / "FRAME1262304000.png").string());
  // The largest difference over all samples is 0, so the frame file matches exactly.
  EXPECT_EQ(cv::norm(frame, expected, cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(s.images.sourceImage->mat, expected, cv::NORM_INF), 0);  // drawn over
}

TEST(WriteCaptureTest, ATakenNameMovesTheWholeSetAndReplacesNothing) {
  testing::TempFolder folder("capture");
  WriteAll(folder / "EDGE1262304000.avi", "kept");
  WriteAll(folder / "COLOR1262304001.png", "kept");
  const Stream s = RunStream("BW 8U", 313, 3, {64, 48});
  const CaptureResult result = WriteCapture(Request(folder.path(), s, true));
  // Number 1262304000 is blocked by the AVI file and 1262304001 by the PNG file, so the whole set
  // takes 1262304002. One taken name is enough, even an .avi that this capture would not write.
  EXPECT_EQ(result.number, 1262304002);
  EXPECT_TRUE(result.notWritten.empty());
  EXPECT_EQ(ReadAll(folder / "EDGE1262304000.avi"), "kept");
  EXPECT_EQ(ReadAll(folder / "COLOR1262304001.png"), "kept");
  // The eight are three JPG snapshots, three PNG copies, the frame and the record.
  EXPECT_EQ(Names(folder.path()).size(), 10u);  // two kept, eight of the new set
}

// A capture that fails part way names the files it could not write and leaves no part of them.
struct FailureCase {
  const char* name;
  bool passRan;
  bool withColor;
  const char* blocked;  // a file whose temporary name is held by a folder
  std::vector<std::string> notWritten;
  // Speaks of the three snapshots alone: it stays true when just the frame or the record is
  // missing.
  bool snapshotsSaved;
};

class CaptureFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CaptureFailures, NameTheFilesNotWritten) {
  const FailureCase& c = GetParam();
  testing::TempFolder folder("capture");
  Stream s = RunStream("3RGB->1BW 8U", 343, 3, {64, 48});
  if (!c.withColor) s.images.colorImage.reset();
  // A file is written under its name plus .part first, and a folder of that name makes this fail.
  // The x inside keeps the folder from being empty, so a plain remove cannot clear it away.
  if (c.blocked[0] != '\0') fs::create_directories(folder / (std::string(c.blocked) + ".part/x"));
  CaptureRequest request = Request(folder.path(), s, false);
  request.passRan = c.passRan;
  const CaptureResult result = WriteCapture(request);
  EXPECT_EQ(result.notWritten, c.notWritten);
  EXPECT_EQ(result.snapshotsSaved, c.snapshotsSaved);
  for (const std::string& name : c.notWritten) EXPECT_FALSE(fs::exists(folder / name)) << name;
  for (const std::string& name : result.written) EXPECT_GT(fs::file_size(folder / name), 0u);
}

// The rows show what depends on what. Without a pass or without the COLOR image there is no frame,
// and without a frame there is no record. A snapshot that fails to write, as EDGE does here, stops
// neither of them.
INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureFailures,
    ::testing::Values(
        FailureCase{"NoPassYet", false, true, "", {"FRAME1262304000.png", "MORVIK1262304000.json"},
                    true},
        FailureCase{"AfterCloseOnlyTheSource", true, false, "",
                    {"COLOR1262304000.JPG", "FRAME1262304000.png", "MORVIK1262304000.json"},
                    false},
        FailureCase{"ASnapshotFails", true, true, "EDGE1262304000.JPG", {"EDGE1262304000.JPG"},
                    false},
        FailureCase{"FrameFailsSoNoRecord", true, true, "FRAME1262304000.png",
                    {"FRAME1262304000.png", "MORVIK1262304000.json"}, true},
        FailureCase{"RecordFails", true, true, "MORVIK1262304000.json",
                    {"MORVIK1262304000.json"}, true}),
    RowName);

// A snapshot folder that cannot be used (the panel's folder may be anything the user named):
// every file is named as not written, nothing is thrown and nothing is written elsewhere.
struct UnusableFolderCase {
  const char* name;
  // Sets up the scratch folder as the case needs it and returns the path to capture into.
  std::function<fs::path(const fs::path& scratch)> folder;
};

class CaptureIntoUnusableFolder : public ::testing::TestWithParam<UnusableFolderCase> {};

TEST_P(CaptureIntoUnusableFolder, WritesNothingAndThrowsNothing) {
  testing::TempFolder scratch("capture");
  const fs::path folder = GetParam().folder(scratch.path());
  const Stream s = RunStream("RGB 8U", 343, 3, {64, 48});
  CaptureResult result;
  // The result is declared outside the macro so that the checks below can still read it.
  ASSERT_NO_THROW(result = WriteCapture(Request(folder, s, true)));
  EXPECT_TRUE(result.written.empty());
  // The request asks for lossless copies as well, but those add nothing to this count.
  EXPECT_EQ(result.notWritten.size(), 5u);  // three snapshots, the frame and so the record
  EXPECT_FALSE(result.snapshotsSaved);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureIntoUnusableFolder,
    ::testing::Values(UnusableFolderCase{"SymbolicLinkLoop",
                                         [](const fs::path& scratch) {
                                           // The link's target is relative to its own folder, so
                                           // it points to itself and can never be resolved.
                                           fs::create_symlink("loop", scratch / "loop");
                                           return scratch / "loop";
                                         }},
                      UnusableFolderCase{
                          "NameOf300Characters",
                          [](const fs::path& scratch) { return scratch / std::string(300, 'n'); }},
                      UnusableFolderCase{"PathOver4096Characters",
                                         [](const fs::path& scratch) {
                                           // Each turn adds five characters, a separator and
                                           // "deep", until the path is longer than the 4096 that
                                           // Linux accepts. The folders are not created; the path
                                           // alone is the test.
                                           fs::path deep = scratch;
                                           while (deep.string().size() <= 4096) deep /= "deep";
                                           return deep;
                                         }},
                      UnusableFolderCase{"AFile",
                                         [](const fs::path& scratch) {
                                           WriteAll(scratch / "plain", "a file");
                                           return scratch / "plain";
                                         }}),
    RowName);

TEST(CaptureNoteTest, NamesTheNumberOrTheMissingFiles) {
  CaptureResult ok;
  ok.number = 12;
  EXPECT_EQ(CaptureNote(ok), "captured as number 12");
  // The number is left unset here, since a note about missing files does not mention it.
  CaptureResult failed;
  failed.notWritten = {"EDGE12.JPG", "MORVIK12.json"};
  EXPECT_EQ(CaptureNote(failed), "not written: EDGE12.JPG, MORVIK12.json");
}

// ---- Replays that differ, and records that cannot be replayed.

struct ReplayFault {
  const char* name;
  // Spoils the capture in its folder, after it was written and before it is replayed.
  std::function<void(const fs::path& folder)> change;
  ReplayVerdict verdict;
  const char* message;
};

class ReplayFaults : public ::testing::TestWithParam<ReplayFault> {};

// Replaces the first occurrence of `from` in the record.
void EditRecord(const fs::path& folder, const std::string& from, const std::string& to) {
  std::string text = ReadAll(folder / "MORVIK1262304000.json");
  const size_t at = text.find(from);
  // Stops an edit that matches nothing from passing unnoticed. The searched text must therefore
  // follow the record's written form exactly, including the space after the colon.
  ASSERT_NE(at, std::string::npos) << from;
  WriteAll(folder / "MORVIK1262304000.json", text.replace(at, from.size(), to));
}

TEST_P(ReplayFaults, SayWhatIsWrong) {
  const ReplayFault& c = GetParam();
  testing::TempFolder folder("capture");
  const Stream s = RunStream("RGB 8U", 343, 3, {64, 48});
  // The copies let a replay name the first differing pixel, which the first row below relies on.
  WriteCapture(Request(folder.path(), s, true));
  c.change(folder.path());
  const ReplayResult replay = ReplayCapture(folder / "MORVIK1262304000.json", {});
  EXPECT_EQ(replay.verdict, c.verdict);
  EXPECT_NE(replay.message.find(c.message), std::string::npos) << replay.message;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReplayFaults,
    ::testing::Values(
        ReplayFault{"OtherPercentNamesThePixel",
                    [](const fs::path& f) {
                      // The percentage acts on edge detection, so SOURCE and COLOR still match and
                      // EDGE is the image named.
                      EditRecord(f, "\"differencePercent\": 7", "\"differencePercent\": 60");
                    },
                    ReplayVerdict::Differs, "the EDGE image differs from the capture at pixel ("},
        ReplayFault{"OtherModelWithoutCopies",
                    [](const fs::path& f) {
                      // The other model changes the COLOR image. Its lossless copy is then deleted
                      // and its name replaced in the record, so the replay has no samples to
                      // compare and the message gives no pixel.
                      EditRecord(f, "\"modelCode\": 343", "\"modelCode\": 313");
                      fs::remove(f / "COLOR1262304000.png");
                      EditRecord(f, "COLOR1262304000.png", "gone.png");
                    },
                    ReplayVerdict::Differs, "the COLOR image differs from the capture (its"},
        ReplayFault{"NewerFormatVersion",
                    [](const fs::path& f) {
                      EditRecord(f, "\"formatVersion\": 1", "\"formatVersion\": 2");
                    },
                    ReplayVerdict::CannotReplay,
                    "format version 2; this program reads versions up to 1"},
        ReplayFault{"MissingFrame", [](const fs::path& f) { fs::remove(f / "FRAME1262304000.png"); },
                    ReplayVerdict::CannotReplay, "FRAME1262304000.png' is missing"},
        ReplayFault{"ChangedFrame",
                    [](const fs::path& f) {
                      // The new frame is a readable PNG of the same size, 64 by 48 with three
                      // channels, so it can be refused only for its content.
                      const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(1, 2, 3));
                      cv::imwrite((f / "FRAME1262304000.png").string(), frame);
                    },
                    ReplayVerdict::CannotReplay, "is not the file the capture wrote"},
        ReplayFault{"FrameOutsideTheFolder",
                    [](const fs::path& f) {
                      // The name would lead to the parent folder. The expected message is about
                      // the name, not about a missing file.
                      EditRecord(f, "\"frameFile\": \"FRAME", "\"frameFile\": \"../FRAME");
                    },
                    ReplayVerdict::CannotReplay, "is not a name beside it"},
        ReplayFault{"NotARecord",
                    [](const fs::path& f) { WriteAll(f / "MORVIK1262304000.json", "{}"); },
                    ReplayVerdict::CannotReplay, "not a capture record"},
        ReplayFault{"ARunRecord",
                    [](const fs::path& f) {
                      // Only the kind is changed and the frame file is still in the folder, so the
                      // refusal rests on the kind alone.
                      EditRecord(f, "\"kind\": \"capture\"", "\"kind\": \"run\"");
                    },
                    ReplayVerdict::CannotReplay, "keeps no frame to replay"},
        ReplayFault{"FormatThatDoesNotFit",
                    [](const fs::path& f) {
                      // The image facts in the record stay those of an RGB 8U stream, so the
                      // format and the channels now contradict each other.
                      EditRecord(f, "\"colorFormat\": \"RGB 8U\"", "\"colorFormat\": \"BW 8U\"");
                    },
                    ReplayVerdict::CannotReplay,
                    "\"colorFormat\" \"BW 8U\" does not give the channels of \"images.color\""}),
    RowName);

TEST(FirstDifferenceTest, FindsTheFirstSampleInRowOrder) {
  cv::Mat a(4, 5, CV_8UC3, cv::Scalar::all(9));
  cv::Mat b = a.clone();
  EXPECT_FALSE(FirstDifference(a, b));
  // The samples are addressed by row, then column. The change in row 3, column 1 is made first and
  // lies further left, yet row 2, column 4 must be found, because rows are searched from the top.
  b.at<cv::Vec3b>(3, 1)[0] = 1;
  b.at<cv::Vec3b>(2, 4)[2] = 7;
  const auto d = FirstDifference(a, b);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->x, 4);
  EXPECT_EQ(d->y, 2);
  EXPECT_EQ(d->channel, 2);
  // The expected value comes from the first image and the actual one from the second.
  EXPECT_EQ(d->expected, 9);
  EXPECT_EQ(d->actual, 7);
  // Images of different channel counts differ whatever their samples hold; those of the second
  // image are not even set here.
  EXPECT_TRUE(FirstDifference(a, cv::Mat(4, 5, CV_8UC1)));
}

}  // namespace
}  // namespace morvik
