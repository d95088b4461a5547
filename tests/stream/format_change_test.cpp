// A source whose frames change their size or layout in the middle of the stream: the Camera row,
// the captures and the recordings written after the change give the format the frames have then.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "record/capture_record.h"
#include "stream/controller.h"
#include "stream/controls.h"
#include "stream/source_session.h"
#include "tests/support/read_record.h"
#include "tests/stream/fakes.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_folder.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedFrame;
using testing::ScriptedSource;

// `count` frames of one size and layout; an empty model leaves the one images of their channel
// count get.
struct Frames {
  int count;
  cv::Size size;
  int channels;
  const char* model = "";
};

std::deque<ScriptedFrame> Script(const std::vector<Frames>& runs) {
  std::deque<ScriptedFrame> script;
  int shade = 0;
  for (const Frames& run : runs) {
    for (int i = 0; i < run.count; ++i) {
      shade = (shade + 37) % 256;
      script.emplace_back(FrameStatus::Ready,
                          cv::Mat(run.size, CV_8UC(run.channels), cv::Scalar::all(shade)), 0,
                          run.model);
    }
  }
  return script;
}

// What a stream reports of its source, as the Camera row shows it and a record gives it.
struct Report {
  int width, height;
  std::string format;      // the status text
  std::string colorModel;  // the frames' own color-model text
};

struct FormatRow {
  const char* name;
  cv::Size reported;  // what the source says of its frames when it opens
  std::vector<Frames> frames;
  Report last;
  int changes;  // how often the Camera row is written after the start
};

void PrintTo(const FormatRow& row, std::ostream* out) { *out << row.name; }

class FormatTable : public ::testing::TestWithParam<FormatRow> {};

TEST_P(FormatTable, CameraRowAndCaptureFollowTheFrames) {
  const FormatRow& row = GetParam();
  testing::TempFolder folder{"format"};
  StreamSettings settings = testing::InitialisedSettings();
  settings.imageWidth = 160;
  settings.imageHeight = 120;
  testing::RecordingPanel panel;
  StreamController controller(settings, panel, "pattern:fast");
  controller.SetOpenGrace(testing::kUnhurriedOpen);
  controller.SetSnapshotFolder(folder.path());
  controller.SetSnapshotClock([] { return int64_t(1262304000); });
  controller.SetSourceOpener(testing::OpenerOf(std::make_unique<ScriptedSource>(
      Script(row.frames), row.reported.width, row.reported.height, 30)));
  controller.RunOpenVideo();
  ASSERT_EQ(controller.phase(), StreamPhase::Stopped);
  int passes = 0;
  for (const Frames& run : row.frames) passes += run.count;
  ASSERT_EQ(panel.Count("show MVWndRAD"), passes);

  // The Camera row: the fields as the start loaded them, then each change's texts.
  const std::vector<std::string> afterStart = panel.From("load");
  const auto texts = [&](int id) {
    const std::string prefix = "text " + std::to_string(id) + " ";
    std::vector<std::string> shown;
    for (const std::string& call : afterStart) {
      if (call.rfind(prefix, 0) == 0) shown.push_back(call.substr(prefix.size()));
    }
    return shown;
  };
  const std::vector<std::string> widths = texts(control::kCameraWidth),
                                 heights = texts(control::kCameraHeight),
                                 formats = texts(control::kStatus);
  ASSERT_EQ(int(widths.size()), row.changes);
  ASSERT_EQ(int(heights.size()), row.changes);
  ASSERT_EQ(int(formats.size()), row.changes);
  if (row.changes > 0) {
    EXPECT_EQ(widths.back(), std::to_string(row.last.width));
    EXPECT_EQ(heights.back(), std::to_string(row.last.height));
    EXPECT_EQ(formats.back(), row.last.format);
  }
  EXPECT_EQ(settings.cameraWidth, row.last.width);
  EXPECT_EQ(settings.cameraHeight, row.last.height);
  EXPECT_EQ(settings.statusText, row.last.format);
  // The fields show what the source gave, so a transfer does not check them as typed values.
  EXPECT_TRUE(settings.reported.cameraWidth);
  EXPECT_TRUE(settings.reported.cameraHeight);

  // A capture after the change says what the frames were then; the working images are as the
  // stream started them.
  controller.OnCaptureImages();
  const CaptureRecord record = testing::ReadRecordFile(folder.path() / "MORVIK1262304000.json");
  EXPECT_EQ(record.reportedWidth, row.last.width);
  EXPECT_EQ(record.reportedHeight, row.last.height);
  EXPECT_EQ(record.reportedFormat, row.last.format);
  EXPECT_EQ(record.frameColorModel, row.last.colorModel);
  EXPECT_EQ(record.workingWidth, 160);
  EXPECT_EQ(record.workingHeight, 120);
}

const cv::Size kSmall{320, 240}, kLarge{640, 480};

INSTANTIATE_TEST_SUITE_P(
    Rows, FormatTable,
    ::testing::Values(
        FormatRow{"SizeAndLayoutChange",
                  kSmall,
                  {{2, kSmall, 3}, {3, kLarge, 1}},
                  {640, 480, kFormatGray, "GRAY"},
                  1},
        FormatRow{"SizeChanges", kSmall, {{2, kSmall, 3}, {2, kLarge, 3}}, {640, 480, kFormatRgb, "RGB"},
                  1},
        FormatRow{"LayoutChanges", kSmall, {{2, kSmall, 3}, {2, kSmall, 1}},
                  {320, 240, kFormatGray, "GRAY"}, 1},
        FormatRow{"ColorModelTextChanges",
                  kSmall,
                  {{2, kSmall, 3, "RGB"}, {2, kSmall, 3, "YUV"}},
                  {320, 240, kFormat3to1, "YUV"},
                  1},
        FormatRow{"ChangesAndBack",
                  kSmall,
                  {{2, kSmall, 3}, {1, kLarge, 1}, {2, kSmall, 3}},
                  {320, 240, kFormatRgb, "RGB"},
                  2},
        // Frames that keep one format leave the row as the start showed it, with what the source
        // reported, even where that differs from the frames.
        FormatRow{"SteadyFramesKeepTheReport", kLarge, {{4, kSmall, 3}},
                  {640, 480, kFormatRgb, "RGB"}, 0}),
    RowName);

// A recording begun after the change: its record gives the format the frames have then.
TEST(FormatChangeRecordingTest, RecordingAfterTheChangeGivesTheNewFormat) {
  testing::TempFolder folder{"format-recording"};
  StreamSettings settings = testing::InitialisedSettings();
  settings.imageWidth = 160;
  settings.imageHeight = 120;
  testing::RecordingPanel panel;
  testing::MemoryStore store;
  store.kept.captureFolder = folder.path().string();
  StreamController controller(settings, panel, "pattern:fast");
  controller.SetOpenGrace(testing::kUnhurriedOpen);
  controller.SetSourceOpener(testing::OpenerOf(std::make_unique<ScriptedSource>(
      Script({{2, kSmall, 3}, {8, kLarge, 1}}), kSmall.width, kSmall.height, 30)));
  double passClock = 0;
  SourceSession session(controller, panel, store);
  session.SetClocks([] { return int64_t(1262304000); }, [&] { return passClock += 0.2; });
  controller.OnOpenVideo();
  const auto advanceUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      if (controller.Advance(std::chrono::milliseconds(20)) == LoopStatus::Idle) break;
    }
    return done();
  };
  // The third pass is the first on a frame of the new format.
  ASSERT_TRUE(advanceUntil([&] { return panel.Count("show MVWndRAD") >= 3; }));
  ASSERT_TRUE(session.SetRecording(true));
  ASSERT_TRUE(advanceUntil([&] { return panel.Count("show MVWndRAD") >= 6; }));
  session.SetRecording(false);
  session.WaitForRecords();
  const CaptureRecord record = testing::ReadRecordFile(folder.path() / "MORVIK1262304000.json");
  ASSERT_TRUE(record.recording);
  EXPECT_EQ(record.reportedWidth, 640);
  EXPECT_EQ(record.reportedHeight, 480);
  EXPECT_EQ(record.reportedFormat, kFormatGray);
  EXPECT_EQ(record.frameColorModel, "GRAY");
}

}  // namespace
}  // namespace morvik
