// Bad text in the panel's number fields, through the data exchange without a display: empty
// fields, letters, 10,000 characters, digits beyond 32 bits, Unicode digits and blanks pasted in.
// Each row gives the message (or none), what the record holds afterwards, that the fields after
// a failing one are not transferred and that the focus lands on the failing field.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <ostream>
#include <string>

#include "panel/exchange.h"
#include "stream/controls.h"
#include "tests/panel/fake_fields.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace c = control;

// Rows whose text is refused before anything is stored carry the field's starting value in
// `recordAfter`: 4 for the percentage, 1 for `kSobelX`, 640 for the width and 5 for the rate.
struct InputRow {
  const char* name;
  int id;
  std::string text;
  const char* message;  // "" when the transfer passes
  double recordAfter;   // the field's record value after the transfer
};

// Rows print as their names.
void PrintTo(const InputRow& row, std::ostream* os) {
  *os << row.name;
}

// Integer and real fields are both read as double, which holds any 32-bit integer exactly, so
// INT_MAX and INT_MIN compare without rounding. An id without a record field fails the test but
// does not stop it; 0 is then returned.
double RecordOf(const StreamSettings& s, int id) {
  const std::optional<double> value = panel::testing::NumericRecordField(s, id);
  if (!value) ADD_FAILURE() << "no record field for " << id;
  return value.value_or(0);
}

// Instantiated twice below, as Integer and Real, so row names such as "Empty" may repeat between
// the two lists but not within one.
class BadInput : public ::testing::TestWithParam<InputRow> {};

TEST_P(BadInput, GivesTheMessageAndLeavesTheRecordAsTheExchangeSays) {
  const InputRow& row = GetParam();
  StreamSettings settings;
  panel::testing::FakeFields fields;
  panel::DataExchange exchange(settings, fields);
  // The texts are set only after this call, so nothing it puts into the fields can replace them.
  exchange.InitialiseFields();
  // The last field holds a new valid value: it reaches the record only if every step passes.
  fields.texts[c::kSobelY] = "9";
  // No row may use `kSobelY` itself: its text would overwrite the "9" that shows whether the
  // transfer reached the end.
  fields.texts[row.id] = row.text;

  // The call names no field: one loss of focus transfers them all, so the exchange itself has to
  // find the failing one.
  exchange.OnDetectorFieldKillFocus();

  const bool passes = *row.message == '\0';
  if (passes) {
    // The streamed part is evaluated only when the expectation fails, so `front()` is never called
    // on an empty list.
    EXPECT_TRUE(fields.warnings.empty()) << fields.warnings.front();
  } else {
    // Comparing the whole list also proves that exactly one message was given.
    EXPECT_EQ(fields.warnings, std::vector<std::string>{row.message});
    EXPECT_EQ(fields.focused, row.id);
    EXPECT_TRUE(fields.selectedAll);
  }
  EXPECT_EQ(RecordOf(settings, row.id), row.recordAfter);
  // 0 is the untouched starting value, so it shows that the transfer stopped before this field.
  EXPECT_EQ(settings.sobelY, passes ? 9 : 0);
  EXPECT_FALSE(exchange.inTransfer());
}

// Too large for 32 bits and also for a double, so both lists below use it as an overflow.
const std::string k10000Ones(10000, '1');
const std::string k10000Letters(10000, 'a');
const std::string kBlanksThen7 = std::string(9999, ' ') + "7";
const std::string kFullwidth42 = "\xEF\xBC\x94\xEF\xBC\x92";  // U+FF14 U+FF12
const std::string kArabicIndic42 = "\xD9\xA4\xD9\xA2";        // U+0664 U+0662
// The literal is split because a hex escape takes in every hex digit that follows: unsplit, the 42
// would become part of the escape.
const std::string kNoBreakSpace42 =
    "\xC2\xA0"
    "42";  // U+00A0 then 42
const std::string kIdeographicSpace42 =
    "\xE3\x80\x80"
    "42";                                          // U+3000 then 42
// Here the foreign character follows a digit: reading ends at it and the 4 is accepted, whereas
// the same character in front leaves no number to read.
const std::string k4NoBreakSpace = "4\xC2\xA0";    // 4 then U+00A0
const std::string k4Fullwidth2 = "4\xEF\xBC\x92";  // 4 then U+FF12
const std::string kSuperscript2 = "\xC2\xB2";      // U+00B2

// The expected texts are compared in full, so a change of wording or limits in the panel must be
// repeated here.
constexpr const char* kPercentRange = "Enter an integer between 0 and 100.";
constexpr const char* kWidthRange = "Enter an integer between 160 and 1920.";
constexpr const char* kOrderRange = "Enter an integer between -100 and 100.";
constexpr const char* kRateRange = "Enter a number between 1 and 30.";
constexpr const char* kInteger = "Enter an integer.";
constexpr const char* kNumber = "Enter a number.";

// Three outcomes: text without a leading number keeps the record and asks for an integer; a number
// that fits 32 bits is stored even when the range check then fails, so "-5" leaves -5; one beyond
// 32 bits gives the range message but stores nothing, so "2147483648" leaves 640. Characters after
// the digits are ignored, as "7abc" gives 7. The zero-byte row passes its length, 3, because the
// string would otherwise end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Integer, BadInput,
    ::testing::Values(
        InputRow{"Empty", c::kDifferencePercent, "", kInteger, 4},
        InputRow{"OnlyBlanks", c::kDifferencePercent, " \t ", kInteger, 4},
        InputRow{"Letters", c::kDifferencePercent, "abc", kInteger, 4},
        InputRow{"SignOnly", c::kSobelX, "-", kInteger, 1},
        InputRow{"DigitsThenLetters", c::kDifferencePercent, "7abc", "", 7},
        InputRow{"LeadingBlanksAndSign", c::kDifferencePercent, "\t\n +42", "", 42},
        InputRow{"ManyLeadingZeros", c::kDifferencePercent, std::string(500, '0') + "42", "", 42},
        InputRow{"NegativeOutOfRangeStays", c::kDifferencePercent, "-5", kPercentRange, -5},
        InputRow{"TenThousandDigits", c::kDifferencePercent, k10000Ones, kPercentRange, 4},
        InputRow{"TenThousandLetters", c::kDifferencePercent, k10000Letters, kInteger, 4},
        InputRow{"TenThousandBlanksThenDigit", c::kDifferencePercent, kBlanksThen7, "", 7},
        InputRow{"Largest32Bit", c::kImageWidth, "2147483647", kWidthRange, INT_MAX},
        InputRow{"Beyond32Bit", c::kImageWidth, "2147483648", kWidthRange, 640},
        InputRow{"Smallest32Bit", c::kSobelX, "-2147483648", kOrderRange, INT_MIN},
        InputRow{"Below32Bit", c::kSobelX, "-2147483649", kOrderRange, 1},
        InputRow{"TwentyDigits", c::kImageWidth, "99999999999999999999", kWidthRange, 640},
        InputRow{"FullwidthDigits", c::kDifferencePercent, kFullwidth42, kInteger, 4},
        InputRow{"ArabicIndicDigits", c::kDifferencePercent, kArabicIndic42, kInteger, 4},
        InputRow{"SuperscriptDigit", c::kDifferencePercent, kSuperscript2, kInteger, 4},
        InputRow{"NoBreakSpaceFirst", c::kDifferencePercent, kNoBreakSpace42, kInteger, 4},
        InputRow{"IdeographicSpaceFirst", c::kDifferencePercent, kIdeographicSpace42, kInteger, 4},
        InputRow{"NoBreakSpaceAfter", c::kDifferencePercent, k4NoBreakSpace, "", 4},
        InputRow{"FullwidthDigitAfter", c::kDifferencePercent, k4Fullwidth2, "", 4},
        InputRow{"EmbeddedZeroByte", c::kDifferencePercent,
                 std::string("5\0"
                             "9",
                             3),
                 "", 5}),
    RowName);

// Reading stops at the first character that does not fit, so "2,5" gives 2 and passes, while
// "0x1A" gives 0, which is stored and then fails the range of 1 to 30. "1e999" overflows and
// leaves the 5, yet gets the range message; "nan" and "inf" count as no number at all.
INSTANTIATE_TEST_SUITE_P(
    Real, BadInput,
    ::testing::Values(
        InputRow{"Empty", c::kFramesPerSecond, "", kNumber, 5},
        InputRow{"Letters", c::kFramesPerSecond, "fast", kNumber, 5},
        InputRow{"PointOnly", c::kFramesPerSecond, ".", kNumber, 5},
        InputRow{"NotANumber", c::kFramesPerSecond, "nan", kNumber, 5},
        InputRow{"Infinity", c::kFramesPerSecond, "inf", kNumber, 5},
        InputRow{"HexadecimalReadsItsZero", c::kFramesPerSecond, "0x1A", kRateRange, 0},
        InputRow{"Fraction", c::kFramesPerSecond, "29.97", "", 29.97},
        InputRow{"Exponent", c::kFramesPerSecond, "1e1", "", 10},
        InputRow{"CommaDecimal", c::kFramesPerSecond, "2,5", "", 2},
        InputRow{"HalfOutOfRangeStays", c::kFramesPerSecond, "0.5", kRateRange, 0.5},
        InputRow{"BeyondDouble", c::kFramesPerSecond, "1e999", kRateRange, 5},
        InputRow{"TenThousandDigits", c::kFramesPerSecond, k10000Ones, kRateRange, 5},
        InputRow{"TenThousandLetters", c::kFramesPerSecond, k10000Letters, kNumber, 5},
        InputRow{"FullwidthDigits", c::kFramesPerSecond, kFullwidth42, kNumber, 5},
        InputRow{"NoBreakSpaceFirst", c::kFramesPerSecond, kNoBreakSpace42, kNumber, 5}),
    RowName);

}  // namespace
}  // namespace morvik
