/*
 * Pins down how stream settings are built and how text, list positions and camera reports turn
 * into the values a pass runs with. A settings record starts with usable numbers but empty name
 * and code tables, and FillTables must run before a list position can be turned into a color model
 * code. A format text and the frame's channel count give the color and edge channel counts, and
 * those two counts in turn choose the detector. Apart from the two tests of the record itself,
 * each rule is a table of rows run through one parameterized test.
 */
#include "pass/settings.h"

#include <gtest/gtest.h>

#include "tests/support/row_name.h"

namespace morvik {
namespace {

TEST(StreamSettingsTest, NewRecordHoldsTheDefaults) {
  const StreamSettings s;
  EXPECT_EQ(s.cameraHeight, 480);
  EXPECT_EQ(s.cameraWidth, 640);
  EXPECT_EQ(s.framesPerSecond, 5.0);
  EXPECT_EQ(s.imageHeight, 480);
  EXPECT_EQ(s.imageWidth, 640);
  EXPECT_EQ(s.differencePercent, 4);
  EXPECT_EQ(s.sobelX, 1);
  EXPECT_EQ(s.sobelY, 0);
  EXPECT_EQ(s.sourceCaption, "Video Source  ->");
  EXPECT_TRUE(s.colorFormatText.empty() && s.colorModelText.empty() && s.statusText.empty() &&
              s.measuredFpsText.empty());
  // The tables stay empty until FillTables runs, so a lookup in a new record has nothing to index.
  EXPECT_TRUE(s.colorFormatNames.empty() && s.colorModelNames.empty() && s.colorModelCodes.empty());
}

TEST(StreamSettingsTest, TablesAfterFilling) {
  StreamSettings s;
  s.FillTables();
  EXPECT_EQ(s.colorFormatNames, (std::vector<std::string>{"3RGB->1BW 8U", "BW 8U", "RGB 8U"}));
  EXPECT_EQ(s.colorModelNames, (std::vector<std::string>{"Relative RGB Levels", "Max. of RGB Level",
                                                         "Min. of RGB Level"}));
  // Names and codes are matched by position: entry 1 is "Max. of RGB Level" with code 323.
  // Reordering one list without the other would make a selection run a different model.
  EXPECT_EQ(s.colorModelCodes, (std::vector<int>{343, 323, 313}));
  // Filling the tables offers the formats but selects none.
  EXPECT_TRUE(s.colorFormatText.empty());
}

struct FormatRow {
  const char* name;
  const char* format;
  int frameChannels;
  int color, edge;
  bool sobel;
};

class FormatTable : public ::testing::TestWithParam<FormatRow> {};

TEST_P(FormatTable, FormatChoosesChannelsAndDetector) {
  const FormatRow& row = GetParam();
  const ChannelCounts counts = ChannelsForFormat(row.format, row.frameChannels);
  EXPECT_EQ(counts.color, row.color);
  EXPECT_EQ(counts.edge, row.edge);
  // The detector is derived from the counts just returned, not from the row's, so this checks the
  // two functions chained together.
  EXPECT_EQ(UsesSobel(counts.color, counts.edge), row.sobel);
}

// A recognized text overrides the camera: "3RGB->1BW 8U" gives 3 and 1 even for a one-channel
// frame. The match is exact, so a change of case or a trailing blank gives the same result as an
// empty text, where the frame's channel count decides.
INSTANTIATE_TEST_SUITE_P(Rows, FormatTable,
                         ::testing::Values(FormatRow{"ThreeToOne", "3RGB->1BW 8U", 1, 3, 1, false},
                                           FormatRow{"Gray", "BW 8U", 3, 1, 1, true},
                                           FormatRow{"Rgb", "RGB 8U", 1, 3, 3, false},
                                           FormatRow{"EmptyThreeChannelCamera", "", 3, 3, 1, false},
                                           FormatRow{"EmptyOneChannelCamera", "", 1, 1, 1, true},
                                           FormatRow{"OtherCase", "rgb 8u", 3, 3, 1, false},
                                           FormatRow{"TrailingBlank", "BW 8U ", 3, 3, 1, false}),
                         RowName);

struct StatusRow {
  const char* name;
  const char* model;
  const char* status;
};

class StatusTable : public ::testing::TestWithParam<StatusRow> {};

TEST_P(StatusTable, FrameColorModelGivesStatusText) {
  EXPECT_EQ(StatusTextFor(GetParam().model), GetParam().status);
}

// Matching is exact and case-sensitive; "rgb", "GRA" and an empty model all end at the fallback
// text.
INSTANTIATE_TEST_SUITE_P(Rows, StatusTable,
                         ::testing::Values(StatusRow{"Rgb", "RGB", "RGB 8U"},
                                           StatusRow{"Bgr", "BGR", "RGB 8U"},
                                           StatusRow{"Gray", "GRAY", "BW 8U"},
                                           StatusRow{"LowerCase", "rgb", "3RGB->1BW 8U"},
                                           StatusRow{"ShortGray", "GRA", "3RGB->1BW 8U"},
                                           StatusRow{"Yuv", "YUV", "3RGB->1BW 8U"},
                                           StatusRow{"Empty", "", "3RGB->1BW 8U"}),
                         RowName);

struct CodeRow {
  const char* name;
  bool filled;
  int position;
  int lastValid;
  int code;
};

class CodeTable : public ::testing::TestWithParam<CodeRow> {};

TEST_P(CodeTable, PositionGivesCodeOrTheLastValidOne) {
  StreamSettings s;
  if (GetParam().filled) s.FillTables();
  EXPECT_EQ(ColorModelCodeAt(s, GetParam().position, GetParam().lastValid), GetParam().code);
}

// In the rows with a valid position, lastValid differs from the expected code, so returning the
// fallback by mistake would fail. With three entries, position 3 is the first one past the end;
// with unfilled tables even position 0 is outside.
INSTANTIATE_TEST_SUITE_P(Rows, CodeTable,
                         ::testing::Values(CodeRow{"Relative", true, 0, 313, 343},
                                           CodeRow{"Max", true, 1, 343, 323},
                                           CodeRow{"Min", true, 2, 343, 313},
                                           CodeRow{"NoSelection", true, -1, 323, 323},
                                           CodeRow{"PastTheEnd", true, 3, 313, 313},
                                           CodeRow{"TablesNotFilled", false, 0, 343, 343}),
                         RowName);

struct WriteBackRow {
  const char* name;
  double width, height, rate;
  int storedWidth, storedHeight;
  double storedRate;
};

class WriteBackTable : public ::testing::TestWithParam<WriteBackRow> {};

TEST_P(WriteBackTable, ReportReplacesTheRequest) {
  const WriteBackRow& row = GetParam();
  StreamSettings s;
  WriteBackCameraReport(s, row.width, row.height, row.rate);
  EXPECT_EQ(s.cameraWidth, row.storedWidth);
  EXPECT_EQ(s.cameraHeight, row.storedHeight);
  EXPECT_EQ(s.framesPerSecond, row.storedRate);
}

// Sizes are cut toward zero, so 639.9 is stored as 639 and -7.9 as -7, and a size too large for an
// int, such as 1e12, becomes 0. A rate of zero or less becomes 30. Other values are kept without
// clamping, as 4096 by 2 at 120 shows.
INSTANTIATE_TEST_SUITE_P(
    Rows, WriteBackTable,
    ::testing::Values(WriteBackRow{"Truncated", 639.9, 479.5, 29.97, 639, 479, 29.97},
                      WriteBackRow{"RateZero", 640, 480, 0, 640, 480, 30.0},
                      WriteBackRow{"RateNegative", 640, 480, -5, 640, 480, 30.0},
                      WriteBackRow{"OutsideRanges", 4096, 2, 120, 4096, 2, 120.0},
                      WriteBackRow{"NegativeSizeTowardZero", -0.5, -7.9, 5, 0, -7, 5.0},
                      WriteBackRow{"SizeBeyondInteger", 1e12, 0, 5, 0, 0, 5.0}),
    RowName);

}  // namespace
}  // namespace morvik
