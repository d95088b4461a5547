// Every kind of record the program writes (a capture, a headless run, a recording; from the
// panel's stream or from morvik-process) carries every field, each as the run was set.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "morvik_version.h"
#include "pixel/cpu.h"
#include "record/capture_record.h"
#include "record/digest.h"
#include "stream/controller.h"
#include "stream/source_session.h"
#include "tests/stream/fakes.h"
#include "tests/support/files.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

// How a run was set, and so what its record must say.
struct Settings {
  std::string kind;
  std::string program;
  std::string sourceText;
  int reportedWidth, reportedHeight;
  double reportedRate;
  int workingWidth, workingHeight;
  std::string colorFormat;
  int colorChannels;
  int modelCode;
  std::string detector;
  int differencePercent, sobelX, sobelY;
  bool crosshair;
};

// The pattern at 320x240 and 12.5 frames/s, worked at 160x120 in gray with the Sobel detector
// of orders (2, 1) and the minimum model: none of it a default.
const char* const kSource = "pattern:size=320x240,rate=12.5";

Settings PanelSettings(const char* kind) {
  return {kind, "morvik_zi1", kSource, 320, 240, 12.5, 160, 120, "BW 8U", 1, 313, "sobel",
          4, 2, 1, true};
}

Settings HeadlessSettings(const char* kind) {
  return {kind, "morvik-process", std::string(kSource) + ",fast", 320, 240, 12.5, 160, 120,
          "RGB 8U", 3, 323, "difference", 9, 1, 0, false};
}

// Keeps nothing between sessions.
class NoStore : public SettingsStore {
 public:
  KeptSettings kept;
  KeptSettings Load() override { return kept; }
  void Save(const KeptSettings& k) override { kept = k; }
};

// Runs the panel's stream on the source with the panel settings above and captures or records
// in `folder`; the path of the record written.
fs::path PanelRecord(const fs::path& folder, bool record) {
  StreamSettings settings = testing::InitialisedSettings();
  settings.imageWidth = 160;
  settings.imageHeight = 120;
  settings.colorFormatText = "BW 8U";
  settings.sobelX = 2;
  settings.sobelY = 1;
  testing::RecordingPanel panel;
  panel.selection = 2;  // "Min. of RGB Level"
  StreamController controller(settings, panel, kSource);
  NoStore store;
  store.kept.captureFolder = folder.string();
  SourceSession session(controller, panel, store);
  session.SetClocks([] { return int64_t(1262304000); }, [] { return 0.0; });
  controller.SetSnapshotFolder(folder);
  controller.SetSnapshotClock([] { return int64_t(1262304000); });
  controller.OnOpenVideo();
  const auto passes = [&](int n) {
    for (int steps = 0; steps < 100000 && panel.Count("show MVWndSrcCameraRE") < n; ++steps) {
      if (controller.Advance(std::chrono::milliseconds(20)) == LoopStatus::Idle) break;
    }
  };
  passes(1);
  if (record) {
    EXPECT_TRUE(session.SetRecording(true));
    passes(4);
    session.SetRecording(false);
    session.WaitForRecords();
  } else {
    controller.OnCaptureImages();
  }
  return folder / "MORVIK1262304000.json";
}

// Runs morvik-process with the headless settings above, writing frames (--output) or videos
// (--record) into `folder`; the path of the record written.
fs::path HeadlessRecord(const fs::path& folder, bool record) {
  const std::string args = std::string("'") + kSource + ",fast' --size 160x120 --model 323 " +
                           "--format 'RGB 8U' --percent 9 --no-crosshair --frames 3 " +
                           (record ? "--record out" : "--output out");
  const testing::ProgramRun ran =
      testing::RunInFolder(folder, std::string(MORVIK_PROCESS_PATH " ") + args);
  EXPECT_EQ(ran.status, 0) << ran.err;
  for (const auto& entry : fs::directory_iterator(folder / "out")) {
    if (entry.path().extension() == ".json") return entry.path();
  }
  ADD_FAILURE() << "no record in " << folder / "out";
  return {};
}

struct KindRow {
  const char* name;
  std::function<fs::path(const fs::path&)> write;
  Settings settings;
};

class EveryRecord : public ::testing::TestWithParam<KindRow> {};

TEST_P(EveryRecord, CarriesEveryFieldAsTheRunWasSet) {
  const KindRow& row = GetParam();
  const Settings& s = row.settings;
  const testing::ScratchFolder scratch(testing::CurrentTestName());
  fs::create_directory(scratch.path() / "out");
  const fs::path path = row.write(scratch.path());
  std::string error;
  const std::optional<CaptureRecord> read = ParseCaptureRecord(testing::ReadAll(path), error);
  ASSERT_TRUE(read) << path << ": " << error;
  const CaptureRecord& r = *read;

  EXPECT_EQ(r.formatVersion, kCaptureRecordVersion);
  EXPECT_EQ(r.kind, s.kind);
  EXPECT_EQ(r.program, s.program);
  EXPECT_EQ(r.programVersion, MORVIK_VERSION);
  EXPECT_TRUE(std::regex_match(r.time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << r.time;
  EXPECT_EQ("MORVIK" + std::to_string(r.number) + ".json", path.filename().string());
  EXPECT_EQ(r.sourceText, s.sourceText);
  EXPECT_FALSE(r.sourceName.empty());
  EXPECT_EQ(r.reportedWidth, s.reportedWidth);
  EXPECT_EQ(r.reportedHeight, s.reportedHeight);
  EXPECT_EQ(r.reportedRate, s.reportedRate);
  EXPECT_EQ(r.reportedFormat, "RGB 8U");
  EXPECT_FALSE(r.frameColorModel.empty());
  EXPECT_EQ(r.workingWidth, s.workingWidth);
  EXPECT_EQ(r.workingHeight, s.workingHeight);
  EXPECT_EQ(r.colorFormat, s.colorFormat);
  EXPECT_EQ(r.modelCode, s.modelCode);
  EXPECT_EQ(r.modelName, ColorModelName(s.modelCode));
  EXPECT_FALSE(r.modelName.empty());
  EXPECT_EQ(r.detector, s.detector);
  EXPECT_EQ(r.differencePercent, s.differencePercent);
  EXPECT_EQ(r.sobelX, s.sobelX);
  EXPECT_EQ(r.sobelY, s.sobelY);
  EXPECT_EQ(r.crosshair, s.crosshair);
  EXPECT_EQ(r.cpuPath, SimdLevelName(ActiveSimdLevel()));
  EXPECT_EQ(r.threads, PixelThreads());

  // The images' digests: every one at the working size with its channels (a recording has
  // videos instead).
  if (s.kind != "recording") {
    for (const ImageDigest* d : {&r.source, &r.color, &r.edge}) {
      EXPECT_EQ(d->width, s.workingWidth);
      EXPECT_EQ(d->height, s.workingHeight);
      EXPECT_EQ(d->sha256.size(), 64u);
    }
    EXPECT_EQ(r.source.channels, 3);
    EXPECT_EQ(r.color.channels, s.colorChannels);
    EXPECT_EQ(r.edge.channels, s.colorChannels == 3 ? 3 : 1);
  }
  EXPECT_EQ(!r.frameFile.empty(), s.kind == "capture") << r.frameFile;
  EXPECT_EQ(!r.frames.empty(), s.kind == "run");
  if (s.kind == "run") {
    EXPECT_EQ(r.frames.size(), 3u);
  }
  EXPECT_EQ(r.recording.has_value(), s.kind == "recording");
  if (r.recording) {
    EXPECT_GT(r.recording->rate, 0);
    EXPECT_FALSE(r.recording->rateOrigin.empty());
    EXPECT_GT(r.recording->framesWritten, 0);
    EXPECT_FALSE(r.recording->stopReason.empty());
  }
  // Every file listed is beside the record, with the digest the record gives it.
  ASSERT_FALSE(r.files.empty());
  for (const FileDigest& f : r.files) {
    EXPECT_EQ(FileSha256(path.parent_path() / f.name), f.sha256) << f.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EveryRecord,
    ::testing::Values(
        KindRow{"PanelCapture", [](const fs::path& f) { return PanelRecord(f / "out", false); },
                PanelSettings("capture")},
        KindRow{"PanelRecording", [](const fs::path& f) { return PanelRecord(f / "out", true); },
                PanelSettings("recording")},
        KindRow{"HeadlessRun", [](const fs::path& f) { return HeadlessRecord(f, false); },
                HeadlessSettings("run")},
        KindRow{"HeadlessRecording", [](const fs::path& f) { return HeadlessRecord(f, true); },
                HeadlessSettings("recording")}),
    RowName);

}  // namespace
}  // namespace morvik
