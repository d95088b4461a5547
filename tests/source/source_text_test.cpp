/*
 * Checks how source texts, sizes and counts are read, by comparing parser results with tables of
 * expected values. Rows in the tables flow through parameterized tests into ParseSourceText,
 * ReadSizeText or ReadCountText; two plain tests look at the pattern options in detail. A text is
 * expected either to give a value or to be refused, and for source texts a refusal must also carry
 * a message naming what was wrong. The rate and size tests repeat their reading under a
 * decimal-comma locale and skip that part where none can be set up. The unnamed namespace keeps
 * RateRow and SizeRow apart from the differently shaped structs of the same names in the
 * controller tests.
 */
#include "source/source_text.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/decimal_comma.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

// One accepted text and what it must turn into. The name goes through RowName into the test's
// name, so GoogleTest needs it to be unique within the table and free of blanks and punctuation.
struct SourceRow {
  const char* name;
  const char* text;
  SourceKind kind;
  int camera;
  // Compared for File and Gstreamer rows alone; in Camera and Pattern rows it is left empty and
  // not looked at.
  const char* value;  // path or pipeline
};

// An empty fixture that ties the row type to a suite name, so that each table here can have its
// own tests and instantiation.
class SourceTextTable : public ::testing::TestWithParam<SourceRow> {};

TEST_P(SourceTextTable, TextNamesTheSource) {
  const SourceRow& row = GetParam();
  const ParsedSource parsed = ParseSourceText(row.text);
  // ASSERT rather than EXPECT, because the lines below dereference the description; on a refusal
  // the test stops here and prints the parser's own reason.
  ASSERT_TRUE(parsed.description) << parsed.error;
  EXPECT_TRUE(parsed.error.empty());
  EXPECT_EQ(parsed.description->kind, row.kind);
  // Checked for every kind, so a row that is not a camera also requires the index to stay 0.
  EXPECT_EQ(parsed.description->cameraIndex, row.camera);
  if (row.kind == SourceKind::File) {
    EXPECT_EQ(parsed.description->path, row.value);
  }
  if (row.kind == SourceKind::Gstreamer) {
    EXPECT_EQ(parsed.description->pipeline, row.value);
  }
}

// The near misses matter most here. Digits alone mean a camera, so "file:" is the way to name a
// file called "123", and the prefix is cut from the path. An unknown prefix as in "a:b.png" stays
// part of the path, and "patterns.png" is a file because "pattern" must be the whole text or be
// followed by a colon.
INSTANTIATE_TEST_SUITE_P(
    Rows, SourceTextTable,
    ::testing::Values(
        SourceRow{"EmptyIsCameraZero", "", SourceKind::Camera, 0, ""},
        SourceRow{"Number", "2", SourceKind::Camera, 2, ""},
        SourceRow{"CameraPrefix", "camera:13", SourceKind::Camera, 13, ""},
        SourceRow{"LeadingZeros", "007", SourceKind::Camera, 7, ""},
        SourceRow{"Path", "clips/walk.avi", SourceKind::File, 0, "clips/walk.avi"},
        SourceRow{"PathWithColon", "a:b.png", SourceKind::File, 0, "a:b.png"},
        SourceRow{"FilePrefixForDigits", "file:123", SourceKind::File, 0, "123"},
        SourceRow{"FilePrefixForPatternName", "file:pattern", SourceKind::File, 0, "pattern"},
        SourceRow{"NegativeNumberIsAPath", "-1", SourceKind::File, 0, "-1"},
        SourceRow{"Pipeline", "gst:videotestsrc ! appsink", SourceKind::Gstreamer, 0,
                  "videotestsrc ! appsink"},
        SourceRow{"Pattern", "pattern", SourceKind::Pattern, 0, ""},
        SourceRow{"PatternWithOptions", "pattern:fast,frames=3", SourceKind::Pattern, 0, ""},
        SourceRow{"PatternPrefixAlone", "patterns.png", SourceKind::File, 0, "patterns.png"}),
    RowName);

// Rates are written as the headless command's --fps is, with a point in every locale: a
// decimal-comma locale neither cuts "29.97" at its point nor lets a rate past the limit through by
// reading only its whole part.
struct RateRow {
  const char* name;
  const char* text;
  // Zero cannot serve as the mark for a refusal, since "rate=0.0" is an accepted rate.
  double rate;  // negative: refused
};

class PatternRates : public ::testing::TestWithParam<RateRow> {};

TEST_P(PatternRates, ReadTheSameInEveryLocale) {
  const RateRow& row = GetParam();
  for (const bool comma : {false, true}) {
    // Declared outside the if so that the locale object is still alive when the text is parsed
    // below; the first round leaves it empty.
    std::optional<testing::DecimalCommaLocale> locale;
    if (comma) {
      locale.emplace();
      // By now the first round has made its checks, so a machine without such a locale still tests
      // the plain reading, and a failure found there still counts.
      if (!locale->active()) GTEST_SKIP() << locale->why();
    }
    const ParsedSource parsed = ParseSourceText(row.text);
    if (row.rate < 0) {
      EXPECT_FALSE(parsed.description) << (comma ? "decimal comma" : "C locale");
      // The message must mention the rate, so a text refused for some other reason does not pass.
      EXPECT_NE(parsed.error.find("rate"), std::string::npos) << parsed.error;
    } else {
      ASSERT_TRUE(parsed.description) << parsed.error;
      // Compared exactly, without a tolerance: the parsed text must give the very double that the
      // compiler makes of the literal in the row.
      EXPECT_EQ(parsed.description->pattern.fixedRate, row.rate)
          << (comma ? "decimal comma" : "C locale");
    }
  }
}

// The limit of 1000 is itself allowed. "1.0005E3" is 1000.5 and so just past it, while a reader
// that stopped at the point would see 1 and accept it. 1e400 is beyond the largest double and
// 4e-320 is below the smallest normal one; both are refused rather than rounded to infinity or
// zero.
INSTANTIATE_TEST_SUITE_P(Rows, PatternRates,
                         ::testing::Values(RateRow{"Fraction", "pattern:rate=29.97", 29.97},
                                           RateRow{"PointFirst", "pattern:rate=.5", 0.5},
                                           RateRow{"PointLast", "pattern:rate=7.", 7.0},
                                           RateRow{"JustPastTheLimit", "pattern:rate=1000.5", -1},
                                           RateRow{"Limit", "pattern:rate=1000", 1000.0},
                                           RateRow{"Zero", "pattern:rate=0.0", 0.0},
                                           RateRow{"Exponent", "pattern:rate=1e2", 100.0},
                                           RateRow{"CapitalExponentPastTheLimit",
                                                   "pattern:rate=1.0005E3", -1},
                                           RateRow{"PlusSign", "pattern:rate=+5", -1},
                                           RateRow{"LeadingBlank", "pattern:rate= 5", -1},
                                           RateRow{"Hexadecimal", "pattern:rate=0x1E", -1},
                                           RateRow{"Infinity", "pattern:rate=inf", -1},
                                           RateRow{"TooLarge", "pattern:rate=1e400", -1},
                                           RateRow{"Subnormal", "pattern:rate=4e-320", -1},
                                           RateRow{"Empty", "pattern:rate=", -1}),
                         RowName);

// "WxH" sizes, as the pattern's size and the headless command's --size, --camera and --display
// are written: digits alone on each side of one 'x', read the same in every locale.
struct SizeRow {
  const char* name;
  const char* text;
  std::optional<cv::Size> size;  // none: refused
};

class SizeTexts : public ::testing::TestWithParam<SizeRow> {};

// The order matters: the first reading has to come before the locale object is built. Comparing
// optionals covers both outcomes, as two empty ones are equal and an empty one differs from any
// size.
TEST_P(SizeTexts, ReadTheSameInEveryLocale) {
  const SizeRow& row = GetParam();
  EXPECT_EQ(ReadSizeText(row.text), row.size) << "C locale";
  const testing::DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << locale.why();
  EXPECT_EQ(ReadSizeText(row.text), row.size) << "decimal comma";
}

// 2147483647 is the largest 32-bit int, so 2147483648 is the first side that does not fit, and the
// height of twenty nines does not fit 64 bits either. "0x480" is not a hexadecimal number here but
// a width of 0, refused as such. Blanks are refused in every position, including after the 'x',
// where many number readers would skip them.
INSTANTIATE_TEST_SUITE_P(
    Rows, SizeTexts,
    ::testing::Values(SizeRow{"Valid", "640x480", cv::Size(640, 480)},
                      SizeRow{"Smallest", "1x1", cv::Size(1, 1)},
                      SizeRow{"Largest", "2147483647x2147483647",
                              cv::Size(2147483647, 2147483647)},
                      SizeRow{"LeadingZeros", "0640x0480", cv::Size(640, 480)},
                      SizeRow{"ZeroWidth", "0x480", std::nullopt},
                      SizeRow{"ZeroHeight", "640x0", std::nullopt},
                      SizeRow{"NegativeWidth", "-640x480", std::nullopt},
                      SizeRow{"NegativeHeight", "640x-480", std::nullopt},
                      SizeRow{"PlusSign", "+640x480", std::nullopt},
                      SizeRow{"WidthOverflows", "2147483648x480", std::nullopt},
                      SizeRow{"HeightOverflows", "640x99999999999999999999", std::nullopt},
                      SizeRow{"MissingX", "640480", std::nullopt},
                      SizeRow{"CapitalX", "640X480", std::nullopt},
                      SizeRow{"MissingWidth", "x480", std::nullopt},
                      SizeRow{"MissingHeight", "640x", std::nullopt},
                      SizeRow{"Empty", "", std::nullopt},
                      SizeRow{"TrailingJunk", "640x480px", std::nullopt},
                      SizeRow{"TrailingBlank", "640x480 ", std::nullopt},
                      SizeRow{"LeadingBlank", " 640x480", std::nullopt},
                      SizeRow{"BlankBeforeHeight", "640x 480", std::nullopt},
                      SizeRow{"ThirdSide", "640x480x3", std::nullopt},
                      SizeRow{"DecimalPoint", "640.5x480", std::nullopt},
                      SizeRow{"DecimalComma", "640,5x480", std::nullopt},
                      SizeRow{"GroupedThousands", "1.920x1.080", std::nullopt}),
    RowName);

// Counts, as a camera's index, the pattern's frames and the headless command's --frames are
// written: digits alone, at most 18 of them.
struct CountRow {
  const char* name;
  const char* text;
  // Eighteen digits always fit, as the largest int64_t has nineteen. The limit is on length and
  // not on value: 1000000000000000000 would fit the type but is refused.
  std::optional<int64_t> count;  // none: refused
};

class CountTexts : public ::testing::TestWithParam<CountRow> {};

TEST_P(CountTexts, ReadAsDigitsAlone) {
  EXPECT_EQ(ReadCountText(GetParam().text), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CountTexts,
    ::testing::Values(
        CountRow{"Zero", "0", 0}, CountRow{"LeadingZeros", "007", 7},
        CountRow{"EighteenDigits", "999999999999999999", 999999999999999999},
        CountRow{"NineteenDigits", "1000000000000000000", std::nullopt},
        CountRow{"Empty", "", std::nullopt}, CountRow{"Negative", "-1", std::nullopt},
        CountRow{"PlusSign", "+1", std::nullopt}, CountRow{"LeadingBlank", " 1", std::nullopt},
        CountRow{"TrailingBlank", "1 ", std::nullopt}, CountRow{"Point", "1.0", std::nullopt},
        CountRow{"Exponent", "1e3", std::nullopt}, CountRow{"Hexadecimal", "0x10", std::nullopt},
        CountRow{"GroupedThousands", "1,000", std::nullopt}),
    RowName);

// Sets each option away from what the plain pattern gives in the next test, so an option that was
// ignored shows up. For example "channels=1" stands against 3, and "depth=16" must arrive as
// CV_16U and not as the number 16.
TEST(PatternOptionsTest, EveryOptionIsRead) {
  const ParsedSource parsed = ParseSourceText(
      "pattern:size=320x240,rate=0,channels=1,depth=16,bottomup,frames=12,fast,model=YUV");
  ASSERT_TRUE(parsed.description) << parsed.error;
  const PatternOptions& o = parsed.description->pattern;
  EXPECT_EQ(o.fixedSize, cv::Size(320, 240));
  EXPECT_EQ(o.fixedRate, 0.0);
  EXPECT_EQ(o.channels, 1);
  EXPECT_EQ(o.depth, CV_16U);
  EXPECT_TRUE(o.bottomUp);
  EXPECT_EQ(o.frameLimit, 12);
  // The "fast" flag takes no value and works by turning pacing off.
  EXPECT_FALSE(o.paced);
  EXPECT_EQ(o.colorModel, "YUV");
}

// Pins the defaults that apply when no option is given: three 8-bit channels, top-down rows,
// paced, and no fixed size, rate, frame limit or color model.
TEST(PatternOptionsTest, PlainPatternIsAGoodCamera) {
  const ParsedSource parsed = ParseSourceText("pattern");
  ASSERT_TRUE(parsed.description);
  const PatternOptions& o = parsed.description->pattern;
  EXPECT_FALSE(o.fixedSize || o.fixedRate || o.frameLimit || o.colorModel);
  EXPECT_EQ(o.channels, 3);
  EXPECT_EQ(o.depth, CV_8U);
  EXPECT_FALSE(o.bottomUp);
  EXPECT_TRUE(o.paced);
}

struct RefusedRow {
  const char* name;
  const char* text;
  // Matched as a substring, so the wording around it can change without touching the table.
  const char* reason;  // a part of the message
};

class RefusedTable : public ::testing::TestWithParam<RefusedRow> {};

// Both halves of a refusal are checked: no description comes back, and the error says which part
// of the text was at fault.
TEST_P(RefusedTable, TextIsRefusedWithAReason) {
  const ParsedSource parsed = ParseSourceText(GetParam().text);
  EXPECT_FALSE(parsed.description);
  EXPECT_NE(parsed.error.find(GetParam().reason), std::string::npos) << parsed.error;
}

// A known prefix settles the kind: "-1" alone is a path, but "camera:-1" is a bad camera index and
// does not fall back to a file. Likewise a run of digits too long for a count is still reported as
// a camera index. "20000x240" is a well-formed size to ReadSizeText, so its refusal comes from a
// tighter limit on the pattern. "nan" needs its own row because it compares false with both ends
// of a range. A trailing comma or a bare "pattern:" counts as an empty option.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedTable,
    ::testing::Values(RefusedRow{"CameraTooHigh", "10000", "camera index"},
                      RefusedRow{"HugeCamera", "99999999999999999999999", "camera index"},
                      RefusedRow{"CameraWithoutNumber", "camera:", "camera index"},
                      RefusedRow{"CameraNotNumber", "camera:x", "camera index"},
                      RefusedRow{"CameraSigned", "camera:-1", "camera index"},
                      RefusedRow{"EmptyPipeline", "gst:", "pipeline"},
                      RefusedRow{"EmptyFile", "file:", "path"},
                      RefusedRow{"UnknownOption", "pattern:color", "unknown pattern option"},
                      RefusedRow{"ValueOnFlag", "pattern:fast=1", "unknown pattern option"},
                      RefusedRow{"EmptyOption", "pattern:fast,,frames=2", "empty"},
                      RefusedRow{"TrailingComma", "pattern:fast,", "empty"},
                      RefusedRow{"NothingAfterColon", "pattern:", "empty"},
                      RefusedRow{"ZeroSize", "pattern:size=0x240", "size"},
                      RefusedRow{"HugeSize", "pattern:size=20000x240", "size"},
                      RefusedRow{"SizeWithoutX", "pattern:size=320", "size"},
                      RefusedRow{"NegativeRate", "pattern:rate=-1", "rate"},
                      RefusedRow{"RateNotANumber", "pattern:rate=nan", "rate"},
                      RefusedRow{"RateTooHigh", "pattern:rate=5000", "rate"},
                      RefusedRow{"TwoChannels", "pattern:channels=2", "channels"},
                      RefusedRow{"OddDepth", "pattern:depth=12", "depth"},
                      RefusedRow{"FramesSigned", "pattern:frames=-3", "frames"},
                      RefusedRow{"LongModel", "pattern:model=RGBAX", "model"}),
    RowName);

}  // namespace
}  // namespace morvik
