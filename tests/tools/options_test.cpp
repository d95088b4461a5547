/*
 * Table-driven checks of ParseProcessOptions, which turns a list of argument strings into a
 * ParseResult carrying options, a status and an error text. One suite runs accepted command lines
 * and inspects the resulting options, a second runs refused ones and looks at status and message,
 * and a third feeds the same number texts to --fps and --timeout under two locales. Each row is a
 * test of its own that parses afresh, so rows can be added or reordered freely. What one suite
 * accepts often marks the edge of what another refuses, so a change to a parsing rule usually
 * touches rows in more than one table.
 */
#include "tools/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/support/decimal_comma.h"
#include "tests/support/row_name.h"

namespace morvik::tool {
namespace {

// An accepted command line. The check is a function instead of a complete expected ProcessOptions,
// so a row asserts only the fields it is about and a field it leaves out goes untested there.
struct ParsedRow {
  // Must differ from row to row and hold only letters and digits, because GoogleTest rejects
  // duplicate or otherwise malformed names for parameterised tests.
  const char* name;
  // Holds what follows the program name: the first element is already an option or the source.
  std::vector<std::string> args;
  std::function<void(const ProcessOptions&)> check;
};

class ParsedTable : public ::testing::TestWithParam<ParsedRow> {};

TEST_P(ParsedTable, ArgumentsGiveOptions) {
  const ParseResult parsed = ParseProcessOptions(GetParam().args);
  // ASSERT ends the test here on a refusal, so the row's check never looks at the options of a
  // failed parse, and the parser's own message explains the failure.
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  GetParam().check(parsed.options);
}

// The commas inside the braces and lambdas do not split the macro's arguments because they stand
// within the parentheses of Values; a row moved outside them would no longer compile. The last row
// shows that --version wins over what follows it: "--frames none" is no whole number, yet the
// parse still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParsedTable,
    ::testing::Values(ParsedRow{"NothingMeansCameraZero",
                                {},
                                [](const ProcessOptions& o) {
                                  EXPECT_EQ(o.source, "0");
                                  // An option that was not given stays without a value, which is
                                  // distinct from any value the user could pass; the rows below
                                  // compare the same two fields with 25 and "out".
                                  EXPECT_FALSE(o.frames);
                                  EXPECT_FALSE(o.outputDir);
                                  EXPECT_EQ(o.display, cv::Size(286, 214));
                                  EXPECT_EQ(o.timeoutSeconds, 10);
                                }},
                      ParsedRow{"Frames",
                                {"pattern", "--frames", "25"},
                                [](const ProcessOptions& o) {
                                  EXPECT_EQ(o.source, "pattern");
                                  EXPECT_EQ(o.frames, 25);
                                }},
                      ParsedRow{"Requests",
                                {"camera:1", "--camera", "1920x1080", "--fps", "29.97"},
                                [](const ProcessOptions& o) {
                                  // Width comes first both in the WxH text and in cv::Size, so
                                  // swapping them would give 1080 by 1920 and fail here.
                                  EXPECT_EQ(o.cameraSize, cv::Size(1920, 1080));
                                  EXPECT_EQ(o.cameraRate, 29.97);
                                }},
                      ParsedRow{"DisplayAndTimeout",
                                {"x.avi", "--display", "8x8", "--timeout", "0.25"},
                                [](const ProcessOptions& o) {
                                  // Together with the refused "7x100" row, this pins the smallest
                                  // display width at 8.
                                  EXPECT_EQ(o.display, cv::Size(8, 8));
                                  EXPECT_EQ(o.timeoutSeconds, 0.25);
                                }},
                      ParsedRow{"PassOptions",
                                {"a.png", "--model", "313", "--format", "BW 8U", "--percent", "100",
                                 "--sobel", "-100,100", "--size", "160x120", "--no-crosshair",
                                 "--output", "out", "--ext", "jpg"},
                                [](const ProcessOptions& o) {
                                  EXPECT_EQ(o.model, 313);
                                  // The blank belongs to the value: "BW 8U" arrives as one
                                  // argument and is kept whole.
                                  EXPECT_EQ(o.format, "BW 8U");
                                  // 100 here, and -100 and 100 for the Sobel orders, are the ends
                                  // of their ranges, so the limits are inclusive; -101 is refused
                                  // in the next table.
                                  EXPECT_EQ(o.percent, 100);
                                  EXPECT_EQ(o.sobelX, -100);
                                  EXPECT_EQ(o.sobelY, 100);
                                  EXPECT_EQ(o.size, cv::Size(160, 120));
                                  // The flag takes no value, so the --output that follows it is
                                  // still read as an option of its own.
                                  EXPECT_FALSE(o.crosshair);
                                  EXPECT_EQ(o.outputDir, "out");
                                  EXPECT_EQ(o.ext, "jpg");
                                }},
                      ParsedRow{"IntegersWithLeadingZerosAndMinusZero",
                                {"a.png", "--model", "0343", "--percent", "004", "--sobel",
                                 "-0,-007"},
                                [](const ProcessOptions& o) {
                                  // A leading zero does not switch to octal: "0343" is 343, where
                                  // an octal reading would give 3*64 + 4*8 + 3 = 227.
                                  EXPECT_EQ(o.model, 343);
                                  EXPECT_EQ(o.percent, 4);
                                  // The text splits at the comma into "-0" and "-007", giving 0
                                  // and -7. A minus before zero is fine here because Sobel orders
                                  // may be negative, while --percent refuses "-0".
                                  EXPECT_EQ(o.sobelX, 0);
                                  EXPECT_EQ(o.sobelY, -7);
                                }},
                      ParsedRow{"Pipeline",
                                {"gst:videotestsrc ! appsink"},
                                [](const ProcessOptions& o) {
                                  // The description stays one string with its prefix, blanks and
                                  // exclamation mark; nothing is split off or trimmed.
                                  EXPECT_EQ(o.source, "gst:videotestsrc ! appsink");
                                }},
                      ParsedRow{"ReplayWithOutput",
                                {"--replay", "MORVIK5.json", "--output", "out"},
                                [](const ProcessOptions& o) {
                                  // --replay stands in for a source, so this parses without one;
                                  // adding a SOURCE or --record to it is refused in the next
                                  // table.
                                  EXPECT_EQ(o.replay, "MORVIK5.json");
                                  EXPECT_EQ(o.outputDir, "out");
                                }},
                      ParsedRow{"Record",
                                {"pattern", "--record", "videos"},
                                [](const ProcessOptions& o) { EXPECT_EQ(o.recordDir, "videos"); }},
                      ParsedRow{"ValuesAfterEquals",
                                {"--frames=3", "--sobel=-2,1", "--output=out", "--format=",
                                 "pattern"},
                                [](const ProcessOptions& o) {
                                  EXPECT_EQ(o.frames, 3);
                                  // The value begins after the equals sign, so its own minus is
                                  // part of the number and not the start of an option.
                                  EXPECT_EQ(o.sobelX, -2);
                                  EXPECT_EQ(o.sobelY, 1);
                                  EXPECT_EQ(o.outputDir, "out");
                                  // Nothing after the equals sign means an empty value, not a
                                  // missing one, so "pattern" is left to be the source. Whether
                                  // empty is acceptable depends on the option: --format allows it,
                                  // --output and --percent do not.
                                  EXPECT_EQ(o.format, "");
                                  EXPECT_EQ(o.source, "pattern");
                                }},
                      ParsedRow{"OptionsAfterTheSource",
                                {"pattern", "--frames", "2", "--verbose"},
                                [](const ProcessOptions& o) {
                                  EXPECT_EQ(o.source, "pattern");
                                  EXPECT_EQ(o.frames, 2);
                                  EXPECT_TRUE(o.verbose);
                                }},
                      ParsedRow{"DoubleDashMakesADashedNameTheSource",
                                {"--frames", "2", "--", "-clip.avi"},
                                [](const ProcessOptions& o) {
                                  // After "--" a leading dash loses its meaning. Without it,
                                  // "-x.avi" is refused as an unknown option.
                                  EXPECT_EQ(o.source, "-clip.avi");
                                  EXPECT_EQ(o.frames, 2);
                                }},
                      ParsedRow{"OptionNameAfterDoubleDashIsTheSource",
                                {"--", "--help"},
                                [](const ProcessOptions& o) {
                                  // "--help" stands after the double dash, so it must not set the
                                  // flag as well as become the source.
                                  EXPECT_FALSE(o.help);
                                  EXPECT_EQ(o.source, "--help");
                                }},
                      ParsedRow{"UniqueStartOfAName",
                                {"--fram", "4", "--no-cross", "pattern"},
                                [](const ProcessOptions& o) {
                                  // A shortened name works when just one option starts with it.
                                  // "--fram" fits --frames alone, whereas "--f" also fits --format
                                  // and --fps and is refused as ambiguous.
                                  EXPECT_EQ(o.frames, 4);
                                  EXPECT_FALSE(o.crosshair);
                                }},
                      ParsedRow{"ValueThatStartsWithDashes",
                                {"pattern", "--output", "--frames"},
                                [](const ProcessOptions& o) {
                                  // An option that needs a value takes the next argument whatever
                                  // it looks like, so "--frames" becomes the folder name and the
                                  // frame count stays unset.
                                  EXPECT_EQ(o.outputDir, "--frames");
                                  EXPECT_FALSE(o.frames);
                                }},
                      ParsedRow{"Help",
                                {"--frames", "2", "--help"},
                                [](const ProcessOptions& o) { EXPECT_TRUE(o.help); }},
                      ParsedRow{"Version",
                                {"--version", "--frames", "none"},
                                [](const ProcessOptions& o) { EXPECT_TRUE(o.version); }}),
    RowName);

// A refused command line with the part of the message that must appear. Short reasons such as
// "--fps" tie the error to the right option; the long ones also fix the stated range and the
// offending text quoted back unchanged.
struct RefusedRow {
  const char* name;
  std::vector<std::string> args;
  // Searched for as a substring, so it must not be empty: an empty reason is found in every
  // message and would check nothing.
  const char* reason;
};

class RefusedTable : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedTable, BadArgumentsAreRefusedAsUsageErrors) {
  const ParseResult parsed = ParseProcessOptions(GetParam().args);
  // EXPECT rather than ASSERT throughout, so one run reports a wrong status and a wrong message
  // together.
  EXPECT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.status, kExitUsage);
  EXPECT_NE(parsed.error.find(GetParam().reason), std::string::npos) << parsed.error;
}

// Many bad values are chosen so that a laxer parser would turn them into valid ones. 0x139 is 313,
// a known model; 4294967300 is 2^32 + 4, which cut to 32 bits becomes 4, within the percent range,
// and its negative becomes -4, within the Sobel range. The rows therefore fail if conversion stops
// early, accepts another base or wraps around. Sources are counted across "--", so one on each
// side is still two.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedTable,
    ::testing::Values(
        RefusedRow{"FramesZero", {"pattern", "--frames", "0"}, "--frames"},
        RefusedRow{"FramesNegative", {"pattern", "--frames", "-4"}, "--frames"},
        RefusedRow{"FramesMissing", {"pattern", "--frames"}, "--frames"},
        RefusedRow{"FramesHuge", {"pattern", "--frames", "9999999999999999999999"}, "--frames"},
        RefusedRow{"CameraSizeZero", {"0", "--camera", "0x480"}, "--camera"},
        RefusedRow{"RateZero", {"0", "--fps", "0"}, "--fps"},
        RefusedRow{"RateText", {"0", "--fps", "fast"}, "--fps"},
        RefusedRow{"DisplayTooSmall", {"0", "--display", "7x100"}, "--display"},
        RefusedRow{"TimeoutZero", {"0", "--timeout", "0"}, "--timeout"},
        RefusedRow{"BadSourceText", {"pattern:bogus"}, "unknown pattern option"},
        RefusedRow{"BadCameraIndex", {"camera:x"}, "camera index"},
        RefusedRow{"TwoSources", {"a.png", "b.png"}, "only one SOURCE"},
        RefusedRow{"SizeOutOfRange", {"a.png", "--size", "100x100"}, "--size"},
        RefusedRow{"ModelUnknown", {"a.png", "--model", "333"}, "--model"},
        // Integers are digits alone, after a '-' only where a negative can be meant (the Sobel
        // orders): no blank, plus sign, hexadecimal or text after them.
        RefusedRow{"ModelLeadingBlank", {"a.png", "--model", " 313"},
                   "(\"Min. of RGB Level\"), not ' 313'"},
        RefusedRow{"ModelPlusSign", {"a.png", "--model", "+313"},
                   "(\"Min. of RGB Level\"), not '+313'"},
        RefusedRow{"ModelHexadecimal", {"a.png", "--model", "0x139"},
                   "(\"Min. of RGB Level\"), not '0x139'"},
        RefusedRow{"ModelNegative", {"a.png", "--model", "-313"},
                   "(\"Min. of RGB Level\"), not '-313'"},
        RefusedRow{"PercentLeadingBlank", {"a.png", "--percent", " 4"},
                   "--percent must be an integer from 0 to 100, not ' 4'"},
        RefusedRow{"PercentTrailingBlank", {"a.png", "--percent", "4 "},
                   "--percent must be an integer from 0 to 100, not '4 '"},
        RefusedRow{"PercentPlusSign", {"a.png", "--percent", "+4"},
                   "--percent must be an integer from 0 to 100, not '+4'"},
        RefusedRow{"PercentMinusZero", {"a.png", "--percent", "-0"},
                   "--percent must be an integer from 0 to 100, not '-0'"},
        RefusedRow{"PercentNegative", {"a.png", "--percent", "-5"},
                   "--percent must be an integer from 0 to 100, not '-5'"},
        RefusedRow{"PercentHexadecimal", {"a.png", "--percent", "0x10"},
                   "--percent must be an integer from 0 to 100, not '0x10'"},
        RefusedRow{"PercentWithSign", {"a.png", "--percent", "4%"},
                   "--percent must be an integer from 0 to 100, not '4%'"},
        RefusedRow{"PercentPoint", {"a.png", "--percent", "4.0"},
                   "--percent must be an integer from 0 to 100, not '4.0'"},
        RefusedRow{"PercentOverflows", {"a.png", "--percent", "4294967300"},
                   "--percent must be an integer from 0 to 100, not '4294967300'"},
        RefusedRow{"PercentEmpty", {"a.png", "--percent="},
                   "--percent must be an integer from 0 to 100, not ''"},
        RefusedRow{"SobelLeadingBlank", {"a.png", "--sobel", " 1,0"},
                   "--sobel must be X,Y with each from -100 to 100, not ' 1,0'"},
        RefusedRow{"SobelBlankAfterComma", {"a.png", "--sobel", "1, 0"},
                   "--sobel must be X,Y with each from -100 to 100, not '1, 0'"},
        RefusedRow{"SobelPlusSign", {"a.png", "--sobel", "1,+1"},
                   "--sobel must be X,Y with each from -100 to 100, not '1,+1'"},
        RefusedRow{"SobelLoneMinus", {"a.png", "--sobel", "-,1"},
                   "--sobel must be X,Y with each from -100 to 100, not '-,1'"},
        RefusedRow{"SobelTwoMinuses", {"a.png", "--sobel", "--1,0"},
                   "--sobel must be X,Y with each from -100 to 100, not '--1,0'"},
        RefusedRow{"SobelHexadecimal", {"a.png", "--sobel", "0x1,0"},
                   "--sobel must be X,Y with each from -100 to 100, not '0x1,0'"},
        RefusedRow{"SobelOutOfRange", {"a.png", "--sobel", "1,-101"},
                   "--sobel must be X,Y with each from -100 to 100, not '1,-101'"},
        RefusedRow{"SobelOverflows", {"a.png", "--sobel", "-4294967300,0"},
                   "--sobel must be X,Y with each from -100 to 100, not '-4294967300,0'"},
        RefusedRow{"SobelOneOrder", {"a.png", "--sobel", "1"},
                   "--sobel must be X,Y with each from -100 to 100, not '1'"},
        RefusedRow{"SobelThreeOrders", {"a.png", "--sobel", "1,0,0"},
                   "--sobel must be X,Y with each from -100 to 100, not '1,0,0'"},
        RefusedRow{"SobelSecondMissing", {"a.png", "--sobel", "1,"},
                   "--sobel must be X,Y with each from -100 to 100, not '1,'"},
        RefusedRow{"UnknownOption", {"a.png", "--fast"}, "unknown option '--fast' (see --help)"},
        RefusedRow{"UnknownShortOption", {"-x.avi"}, "unknown option '-x.avi' (see --help)"},
        RefusedRow{"UnknownOptionWithValue", {"--fast=1", "a.png"}, "unknown option '--fast=1'"},
        RefusedRow{"ValueForAFlag", {"a.png", "--verbose=yes"},
                   "option --verbose takes no value, not '--verbose=yes'"},
        RefusedRow{"AmbiguousStart", {"a.png", "--f", "3"},
                   "option '--f' is ambiguous: --format, --frames, --fps"},
        RefusedRow{"EmptyValueAfterEquals", {"a.png", "--output="}, "--output needs a folder"},
        RefusedRow{"BadValueAfterEquals", {"a.png", "--frames=0"},
                   "--frames must be a whole number from 1"},
        RefusedRow{"MissingValueAtTheEnd", {"a.png", "--sobel"}, "--sobel needs X,Y"},
        RefusedRow{"TwoSourcesAroundDoubleDash", {"a.png", "--", "b.png"}, "only one SOURCE"},
        RefusedRow{"ReplayWithASourceAfterDoubleDash", {"--replay", "M.json", "--", "x"},
                   "no SOURCE"},
        RefusedRow{"ReplayMissing", {"--replay"}, "--replay needs"},
        RefusedRow{"ReplayWithASource", {"pattern", "--replay", "MORVIK1.json"}, "no SOURCE"},
        RefusedRow{"ReplayWhileRecording", {"--replay", "MORVIK1.json", "--record", "v"},
                   "no --record"},
        RefusedRow{"RecordMissing", {"pattern", "--record"}, "--record needs"}),
    RowName);

// --fps and --timeout take a number as the pattern's rate=R does, written with a point in every
// locale: digits with at most one point and an exponent, nothing before or after them.
struct NumberRow {
  const char* name;
  const char* text;
  // Shared by both options, so it has to suit both: a value above 86400 would be refused by
  // --timeout and fail the row.
  std::optional<double> value;  // none: refused
};

// Each row leads to four parses, one per option in each of the two locales.
class NumberValues : public ::testing::TestWithParam<NumberRow> {};

TEST_P(NumberValues, ReadTheSameInEveryLocale) {
  const NumberRow& row = GetParam();
  // The plain pass goes first, so its checks have already run if the second has to be skipped for
  // lack of a suitable locale.
  for (const bool comma : {false, true}) {
    // Being optional, the locale object is created in the second pass alone; being declared inside
    // the loop, it lives until that pass ends, so both parses happen while it exists.
    std::optional<testing::DecimalCommaLocale> locale;
    if (comma) {
      locale.emplace();
      // GTEST_SKIP returns from the test, so nothing is parsed under a locale that did not take
      // effect. A failure from the first pass still counts as a failure.
      if (!locale->active()) GTEST_SKIP() << locale->why();
    }
    const char* where = comma ? "decimal comma" : "C locale";
    // The text is a separate argument, so "-5" and the empty string reach the number check as
    // values instead of being taken for an option or a missing value.
    const ParseResult fps = ParseProcessOptions({"pattern", "--fps", row.text});
    const ParseResult timeout = ParseProcessOptions({"pattern", "--timeout", row.text});
    if (!row.value) {
      // The whole message is compared, unlike in the table above, so malformed, zero and
      // out-of-range texts must all give this same wording.
      EXPECT_EQ(fps.error, "--fps must be a number above 0") << where;
      EXPECT_EQ(timeout.error, "--timeout must be a number of seconds above 0, at most 86400")
          << where;
      EXPECT_EQ(fps.status, kExitUsage);
      EXPECT_EQ(timeout.status, kExitUsage);
      // Moves on to the other locale and keeps refused rows away from the assertions below, which
      // need a successful parse and a value.
      continue;
    }
    ASSERT_TRUE(fps.ok()) << where << ": " << fps.error;
    ASSERT_TRUE(timeout.ok()) << where << ": " << timeout.error;
    // Exact equality is intended: the parsed text and the literal in the row must round to the
    // same double, so a conversion that gathers small rounding errors digit by digit could miss
    // 29.97.
    EXPECT_EQ(fps.options.cameraRate, *row.value) << where;
    EXPECT_EQ(timeout.options.timeoutSeconds, *row.value) << where;
  }
}

// The refused texts include forms that the C library's strtod reads, such as hexadecimal, "inf",
// "nan", a plus sign and leading blanks. "29,97" stays refused under the decimal-comma locale too.
// At the extremes, 1e400 is beyond the largest double, about 1.8e308, and 1e-400 is too small for
// any nonzero double. 4e-320 can be stored, but only as a subnormal below about 2.2e-308, and is
// refused as well.
INSTANTIATE_TEST_SUITE_P(
    Rows, NumberValues,
    ::testing::Values(NumberRow{"Whole", "30", 30.0}, NumberRow{"Fraction", "29.97", 29.97},
                      NumberRow{"PointFirst", ".5", 0.5}, NumberRow{"PointLast", "7.", 7.0},
                      NumberRow{"LeadingZeros", "0030", 30.0},
                      NumberRow{"Exponent", "2.5e1", 25.0},
                      NumberRow{"CapitalExponent", "1E-1", 0.1},
                      NumberRow{"DecimalComma", "29,97", std::nullopt},
                      NumberRow{"TwoPoints", "1.2.3", std::nullopt},
                      NumberRow{"Zero", "0.0", std::nullopt},
                      NumberRow{"Negative", "-5", std::nullopt},
                      NumberRow{"PlusSign", "+30", std::nullopt},
                      NumberRow{"LeadingBlank", " 30", std::nullopt},
                      NumberRow{"TrailingBlank", "30 ", std::nullopt},
                      NumberRow{"Hexadecimal", "0x1E", std::nullopt},
                      NumberRow{"HexadecimalFloat", "0x1p4", std::nullopt},
                      NumberRow{"Infinity", "inf", std::nullopt},
                      NumberRow{"NotANumber", "nan", std::nullopt},
                      NumberRow{"ExponentWithoutDigits", "1e", std::nullopt},
                      NumberRow{"TooLarge", "1e400", std::nullopt},
                      NumberRow{"TooSmall", "1e-400", std::nullopt},
                      NumberRow{"Subnormal", "4e-320", std::nullopt},
                      NumberRow{"Empty", "", std::nullopt}),
    RowName);

}  // namespace
}  // namespace morvik::tool
