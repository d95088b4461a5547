/*
 * Checks, table by table, how text moves between a StreamSettings record and the panel's fields,
 * with FakeFields standing in for the window. The first tables cover number parsing and
 * formatting, which the later ones build on: a save parses field text into the record, and a load
 * formats the record back into the fields. The transfer tables then pin the order of the fields,
 * the point where a failure stops, and what the record holds afterwards. The handler table
 * combines both directions with typed edits, values reported by the camera and calls that arrive
 * during a transfer. Two small tables at the end cover icon centring and the masking of system
 * command numbers.
 */
#include "panel/exchange.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stream/controls.h"
#include "tests/panel/fake_fields.h"
#include "tests/support/row_name.h"

namespace morvik::panel {
namespace {

namespace c = control;
using testing::FakeFields;

struct IntegerCase {
  // RowName is passed to gtest as the name generator of each table, and gtest accepts only unique
  // names of letters, digits and underscores. A new row needs a name that fits this.
  const char* name;
  const char* text;
  ReadStatus status;
  // Compared only when the status is Ok. The 0 in the failing rows fills the place and says
  // nothing about what ReadInteger leaves there.
  int value;
};

class ReadIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

// Pins scanf-like reading: leading blanks and one sign are accepted, digits are taken up to the
// first other character, and the rest is ignored. So "  -12abc" gives -12, and "0x10" gives 0
// because reading stops at the x.
TEST_P(ReadIntegerTest, ReadsAsAFormattedRead) {
  const IntegerCase& row = GetParam();
  const IntegerRead read = ReadInteger(row.text);
  EXPECT_EQ(read.status, row.status);
  // A failed read promises no value, so checking one here would tie the parser to a detail its
  // callers must not use.
  if (row.status == ReadStatus::Ok) {
    EXPECT_EQ(read.value, row.value);
  }
}

// The limits are tested on both sides: 2147483647 is Ok and 2147483648 is OutOfRange. The smallest
// int is written as -2147483647 - 1 because 2147483648 does not fit an int, and the minus sign is
// applied only after the literal has its type. The seventy-digit row is also too long for a 64-bit
// integer, so accumulating digits in a wider type without a check would not pass it.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadIntegerTest,
    ::testing::Values(IntegerCase{"Plain", "640", ReadStatus::Ok, 640},
                      IntegerCase{"BlanksSignAndTrailingLetters", "  -12abc", ReadStatus::Ok, -12},
                      IntegerCase{"TabsAndPlus", "\t+7", ReadStatus::Ok, 7},
                      IntegerCase{"PastedSevenWithLetters", "7xyz", ReadStatus::Ok, 7},
                      IntegerCase{"DecimalStopsAtPoint", "0.5", ReadStatus::Ok, 0},
                      IntegerCase{"HexReadsItsZero", "0x10", ReadStatus::Ok, 0},
                      IntegerCase{"LeadingZeros", "000120", ReadStatus::Ok, 120},
                      IntegerCase{"Letters", "abc", ReadStatus::NoNumber, 0},
                      IntegerCase{"Empty", "", ReadStatus::NoNumber, 0},
                      IntegerCase{"OnlyBlanks", "   ", ReadStatus::NoNumber, 0},
                      IntegerCase{"SignWithoutDigits", "-", ReadStatus::NoNumber, 0},
                      IntegerCase{"BlankAfterSign", "- 7", ReadStatus::NoNumber, 0},
                      IntegerCase{"LargestInt", "2147483647", ReadStatus::Ok, 2147483647},
                      IntegerCase{"SmallestInt", "-2147483648", ReadStatus::Ok, -2147483647 - 1},
                      IntegerCase{"JustOverInt", "2147483648", ReadStatus::OutOfRange, 0},
                      IntegerCase{"ElevenDigits", "99999999999", ReadStatus::OutOfRange, 0},
                      IntegerCase{
                          "SeventyDigits",
                          "9999999999999999999999999999999999999999999999999999999999999999999999",
                          ReadStatus::OutOfRange, 0},
                      IntegerCase{"NegativeOverflow", "-99999999999", ReadStatus::OutOfRange, 0}),
    RowName);

struct RealCase {
  const char* name;
  const char* text;
  ReadStatus status;
  // Used only in rows whose status is Ok, as in the integer table.
  double value;
};

class ReadRealTest : public ::testing::TestWithParam<RealCase> {};

// Narrower than strtod, which would also take "nan", "inf" and hexadecimal floats. Here the first
// two hold no number, and "0x1p4" reads as 0 where strtod would give 16.
TEST_P(ReadRealTest, ReadsOnlyTheDecimalForm) {
  const RealCase& row = GetParam();
  const RealRead read = ReadReal(row.text);
  EXPECT_EQ(read.status, row.status);
  if (row.status == ReadStatus::Ok) {
    // Allows a difference of a few units in the last place, so the parser need not round exactly
    // as the compiler does for a literal such as 29.97.
    EXPECT_DOUBLE_EQ(read.value, row.value);
  }
}

// An exponent counts only when digits follow it: "3e1" is 30, but "2e+" falls back to 2 and leaves
// the rest unread. A comma ends the number, so "2,5" is 2 and a decimal comma is not understood. A
// point needs a digit on at least one side: ".5" and "5." pass while "." alone does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadRealTest,
    ::testing::Values(RealCase{"Integer", "5", ReadStatus::Ok, 5.0},
                      RealCase{"Fraction", "29.97", ReadStatus::Ok, 29.97},
                      RealCase{"LeadingPoint", ".5", ReadStatus::Ok, 0.5},
                      RealCase{"TrailingPoint", "5.", ReadStatus::Ok, 5.0},
                      RealCase{"BlanksSignRest", "  -1.5fps", ReadStatus::Ok, -1.5},
                      RealCase{"Exponent", "3e1", ReadStatus::Ok, 30.0},
                      RealCase{"SignedExponent", "+25E-1", ReadStatus::Ok, 2.5},
                      RealCase{"IncompleteExponentIgnored", "2e+", ReadStatus::Ok, 2.0},
                      RealCase{"CommaEndsNumber", "2,5", ReadStatus::Ok, 2.0},
                      RealCase{"Empty", "", ReadStatus::NoNumber, 0},
                      RealCase{"PointAlone", ".", ReadStatus::NoNumber, 0},
                      RealCase{"Letters", "abc", ReadStatus::NoNumber, 0},
                      RealCase{"NotANumber", "nan", ReadStatus::NoNumber, 0},
                      RealCase{"Infinity", "inf", ReadStatus::NoNumber, 0},
                      RealCase{"SignedInfinity", "-infinity", ReadStatus::NoNumber, 0},
                      RealCase{"HexReadsItsZero", "0x1p4", ReadStatus::Ok, 0.0},
                      RealCase{"Huge", "1e999", ReadStatus::OutOfRange, 0}),
    RowName);

struct FormatCase {
  const char* name;
  double value;
  // The exact text expected, so stray trailing zeros or a point after a whole number would fail
  // the row.
  const char* text;
};

class FormatRealTest : public ::testing::TestWithParam<FormatCase> {};

// Fifteen digits are few enough to hide binary rounding: 0.1 + 0.2 is 0.30000000000000004 at
// seventeen digits but 0.3 at fifteen. The expected texts match printf's %.15g, which also drops
// trailing zeros and turns to exponent form for 1e20.
TEST_P(FormatRealTest, UsesFifteenSignificantDigits) {
  EXPECT_EQ(FormatReal(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatRealTest,
                         ::testing::Values(FormatCase{"WholeRate", 5.0, "5"},
                                           FormatCase{"Fraction", 29.97, "29.97"},
                                           FormatCase{"Thirty", 30.0, "30"},
                                           FormatCase{"SumRoundsAt15", 0.1 + 0.2, "0.3"},
                                           FormatCase{"Large", 1e20, "1e+20"},
                                           FormatCase{"Negative", -2.5, "-2.5"}),
                         RowName);

// A record and a field set as panel initialisation leaves them, with a marker in the status
// field so that a transfer of the status text shows.
struct Fixture {
  StreamSettings settings;
  FakeFields fields;
  // Built from the two members above it. Members are initialised in declaration order, so the
  // record and the fields have to stay declared before the exchange.
  DataExchange exchange{settings, fields};

  Fixture() {
    // Has to run before the marker is set, since initialisation writes "Closed" into the status
    // field and would overwrite it.
    exchange.InitialiseFields();
    fields.texts[c::kStatus] = "typed status";
  }
};

struct SaveCase {
  const char* name;
  // Field ids with the text placed in them before the save. The text is set directly, without
  // NoteEdited, because a save reads the fields whether or not they are marked as edited.
  std::vector<std::pair<int, std::string>> typed;
  bool ok;
  // The complete list of messages in order, so a second message after the first failure also fails
  // the row.
  std::vector<std::string> warnings;
  int focused;                                  // the failing field, 0 when the transfer passes
  std::function<void(StreamSettings&)> expect;  // how the record differs from initialisation
};

class SaveTransferTest : public ::testing::TestWithParam<SaveCase> {};

// A save handles the fields one after another and ends at the first that fails. What was stored
// before that point stays in the record, and later fields are not read, so each row tells both
// what changed and where the transfer stopped.
TEST_P(SaveTransferTest, StoresChecksAndStopsAtTheFailingField) {
  const SaveCase& row = GetParam();
  Fixture f;
  // Copied before the transfer, so it holds the values initialisation left. The row's function
  // then applies only the differences.
  StreamSettings expected = f.settings;
  for (const auto& [id, text] : row.typed) f.fields.texts[id] = text;

  EXPECT_EQ(f.exchange.UpdateData(true), row.ok);
  EXPECT_EQ(f.fields.warnings, row.warnings);
  EXPECT_EQ(f.fields.focused, row.focused);
  // The field that fails gets the focus with its whole text selected, so the next key typed
  // replaces it. A passing save must leave the selection alone.
  EXPECT_EQ(f.fields.selectedAll, row.focused != 0);
  // Fields a row does not mention are compared as well. That is how a row shows that a value typed
  // further down the order was not stored.
  row.expect(expected);
  EXPECT_EQ(f.settings.cameraHeight, expected.cameraHeight);
  EXPECT_EQ(f.settings.cameraWidth, expected.cameraWidth);
  EXPECT_EQ(f.settings.framesPerSecond, expected.framesPerSecond);
  EXPECT_EQ(f.settings.imageHeight, expected.imageHeight);
  EXPECT_EQ(f.settings.imageWidth, expected.imageWidth);
  EXPECT_EQ(f.settings.statusText, expected.statusText);
  EXPECT_EQ(f.settings.colorModelText, expected.colorModelText);
  EXPECT_EQ(f.settings.differencePercent, expected.differencePercent);
  EXPECT_EQ(f.settings.sobelX, expected.sobelX);
  EXPECT_EQ(f.settings.sobelY, expected.sobelY);
  EXPECT_EQ(f.settings.sourceCaption, expected.sourceCaption);
}

// The status text comes after the camera and image fields and before the detector fields. A
// failing row that uses this therefore failed at a detector field, and one that leaves it out
// stopped earlier. Use it in a new row according to where its field stands in the order.
const auto kStatusTransferred = [](StreamSettings& s) { s.statusText = "typed status"; };

// There are three ways to fail. Text without a number keeps the old value and gets the plain
// message. A number outside the range is stored first and then refused, so the record holds 2000
// for the image width. A number too large for its type keeps the old value but gets the range
// message, as with 99999999999 or 1e400.
INSTANTIATE_TEST_SUITE_P(
    Rows, SaveTransferTest,
    ::testing::Values(
        SaveCase{"AllValid",
                 {{c::kSobelY, "-100"}, {c::kColorModelList, "mi"}},
                 true,
                 {},
                 0,
                 [](StreamSettings& s) {
                   kStatusTransferred(s);
                   s.sobelY = -100;
                   // A save stores the list's text exactly as it stands. Matching a prefix such as
                   // "mi" to a full entry happens on a load.
                   s.colorModelText = "mi";
                 }},
        SaveCase{"ImageWidthTooLargeStopsBeforeTheStatus",
                 {{c::kImageWidth, "2000"}, {c::kDifferencePercent, "50"}, {c::kSobelX, "3"}},
                 false,
                 {"Enter an integer between 160 and 1920."},
                 c::kImageWidth,
                 [](StreamSettings& s) { s.imageWidth = 2000; }},
        SaveCase{"EmptyDifferenceKeepsOldValue",
                 {{c::kDifferencePercent, ""}},
                 false,
                 {"Enter an integer."},
                 c::kDifferencePercent,
                 kStatusTransferred},
        SaveCase{"PastedSevenWithLetters",
                 {{c::kDifferencePercent, "7ab"}},
                 true,
                 {},
                 0,
                 [](StreamSettings& s) {
                   kStatusTransferred(s);
                   // Reading stops at the a, and 7 lies between 0 and 100, so the letters after it
                   // cause no message.
                   s.differencePercent = 7;
                 }},
        SaveCase{"RateThirtyPasses",
                 {{c::kFramesPerSecond, "30"}},
                 true,
                 {},
                 0,
                 [](StreamSettings& s) {
                   kStatusTransferred(s);
                   // The upper bound itself is allowed; the next row shows 31 refused.
                   s.framesPerSecond = 30.0;
                 }},
        SaveCase{"RateThirtyOneFails",
                 {{c::kFramesPerSecond, "31"}},
                 false,
                 {"Enter a number between 1 and 30."},
                 c::kFramesPerSecond,
                 [](StreamSettings& s) { s.framesPerSecond = 31.0; }},
        SaveCase{"RateHalfFails",
                 {{c::kFramesPerSecond, "0.5"}},
                 false,
                 {"Enter a number between 1 and 30."},
                 c::kFramesPerSecond,
                 [](StreamSettings& s) { s.framesPerSecond = 0.5; }},
        SaveCase{"RateLettersFail",
                 {{c::kFramesPerSecond, "fast"}},
                 false,
                 {"Enter a number."},
                 c::kFramesPerSecond,
                 [](StreamSettings&) {}},
        SaveCase{"RateNotANumberNeverPasses",
                 {{c::kFramesPerSecond, "nan"}},
                 false,
                 {"Enter a number."},
                 c::kFramesPerSecond,
                 [](StreamSettings&) {}},
        SaveCase{"RateTooLargeForADoubleKeepsOldValue",
                 {{c::kFramesPerSecond, "1e400"}},
                 false,
                 {"Enter a number between 1 and 30."},
                 c::kFramesPerSecond,
                 [](StreamSettings&) {}},
        SaveCase{"CameraHeightOverflowIsOutOfRange",
                 {{c::kCameraHeight, "99999999999"}},
                 false,
                 {"Enter an integer between 120 and 1080."},
                 c::kCameraHeight,
                 [](StreamSettings&) {}},
        SaveCase{"CameraWidthBelowRange",
                 {{c::kCameraWidth, "159"}},
                 false,
                 {"Enter an integer between 160 and 1920."},
                 c::kCameraWidth,
                 [](StreamSettings& s) { s.cameraWidth = 159; }},
        SaveCase{"ImageHeightFifty",
                 {{c::kImageHeight, "50"}},
                 false,
                 {"Enter an integer between 120 and 1080."},
                 c::kImageHeight,
                 [](StreamSettings& s) { s.imageHeight = 50; }},
        SaveCase{"DifferenceAboveHundred",
                 {{c::kDifferencePercent, "101"}},
                 false,
                 {"Enter an integer between 0 and 100."},
                 c::kDifferencePercent,
                 [](StreamSettings& s) {
                   kStatusTransferred(s);
                   // Stored although it is refused, because the range check follows the store. A
                   // caller must not take the record as valid after UpdateData(true) returns
                   // false.
                   s.differencePercent = 101;
                 }},
        SaveCase{"SobelXBelowRangeStopsBeforeY",
                 {{c::kSobelX, "-101"}, {c::kSobelY, "5"}},
                 false,
                 {"Enter an integer between -100 and 100."},
                 c::kSobelX,
                 [](StreamSettings& s) {
                   kStatusTransferred(s);
                   // sobelY is left at its initial value here, which shows that the 5 typed into
                   // the later field was not read.
                   s.sobelX = -101;
                 }},
        SaveCase{"SobelYBlanksAndSign",
                 {{c::kSobelY, "  -12abc"}},
                 true,
                 {},
                 0,
                 [](StreamSettings& s) {
                   kStatusTransferred(s);
                   s.sobelY = -12;
                 }},
        SaveCase{"CaptionIsReadBack",
                 {{c::kSourceFrame, "other"}},
                 true,
                 {},
                 0,
                 [](StreamSettings& s) {
                   kStatusTransferred(s);
                   // The caption takes part in the transfer in both directions, so text put in
                   // that field replaces the record's caption on the next save.
                   s.sourceCaption = "other";
                 }}),
    RowName);

struct LoadCase {
  const char* name;
  // Changes the record behind the fields' back; the load that follows has to bring the change into
  // view.
  std::function<void(StreamSettings&)> change;
  int id;
  std::string text;
  // The index expected in the colour model list, checked in every row, including those about
  // another field.
  int modelSelection;
};

class LoadTransferTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTransferTest, ShowsTheRecord) {
  const LoadCase& row = GetParam();
  Fixture f;
  // Moves the list off entry 0, where initialisation leaves it. Without this, a selection that was
  // kept could not be told from one set to the first entry.
  f.fields.SelectListEntry(c::kColorModelList, 1);
  row.change(f.settings);
  // A load only formats, so it succeeds without a message even for a camera width of 4000, which a
  // save would refuse.
  EXPECT_TRUE(f.exchange.UpdateData(false));
  EXPECT_EQ(f.fields.texts[row.id], row.text);
  EXPECT_EQ(f.fields.lists[c::kColorModelList].selection, row.modelSelection);
  EXPECT_TRUE(f.fields.warnings.empty());
}

// The model text picks the first entry that begins with it, ignoring case: "mi" selects entry 2
// and "MAX" entry 1, and the field then shows the full entry. An empty text is a prefix of any
// entry, so it selects entry 0. With no match, "zz" is shown as it is and the selection stays at
// the 1 set before. Rows that leave the model alone expect 0, because the record still names the
// first entry.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoadTransferTest,
    ::testing::Values(
        LoadCase{"WholeRate", [](StreamSettings& s) { s.framesPerSecond = 5.0; },
                 c::kFramesPerSecond, "5", 0},
        LoadCase{"FractionalRate", [](StreamSettings& s) { s.framesPerSecond = 29.97; },
                 c::kFramesPerSecond, "29.97", 0},
        LoadCase{"NegativeOrder", [](StreamSettings& s) { s.sobelX = -3; }, c::kSobelX, "-3", 0},
        LoadCase{"OutOfRangeValueShownAsIs", [](StreamSettings& s) { s.cameraWidth = 4000; },
                 c::kCameraWidth, "4000", 0},
        LoadCase{"StatusText", [](StreamSettings& s) { s.statusText = "RGB 8U"; }, c::kStatus,
                 "RGB 8U", 0},
        LoadCase{"ModelPrefixIgnoringCase", [](StreamSettings& s) { s.colorModelText = "mi"; },
                 c::kColorModelList, "Min. of RGB Level", 2},
        LoadCase{"ModelPrefixUpperCase", [](StreamSettings& s) { s.colorModelText = "MAX"; },
                 c::kColorModelList, "Max. of RGB Level", 1},
        LoadCase{"ModelEmptyTextSelectsFirst", [](StreamSettings& s) { s.colorModelText = ""; },
                 c::kColorModelList, "Relative RGB Levels", 0},
        LoadCase{"ModelNoMatchKeepsSelection", [](StreamSettings& s) { s.colorModelText = "zz"; },
                 c::kColorModelList, "zz", 1}),
    RowName);

struct InitialCase {
  const char* name;
  int id;
  const char* text;
};

class InitialisationTest : public ::testing::TestWithParam<InitialCase> {};

// Builds its own record and fields instead of a Fixture, because the load has to come before
// InitialiseFields and the status must not carry the marker.
TEST_P(InitialisationTest, FieldShowsItsStartingText) {
  StreamSettings settings;
  FakeFields fields;
  // Starts the caption empty, so the text expected in the Caption row can only have come from the
  // exchange.
  fields.texts[c::kSourceFrame] = "";
  DataExchange exchange(settings, fields);
  exchange.UpdateData(false);  // the framework's first load, before the panel's own steps
  exchange.InitialiseFields();
  EXPECT_EQ(fields.texts[GetParam().id], GetParam().text);
  EXPECT_EQ(settings.statusText, "Closed");
  EXPECT_EQ(settings.colorModelText, "Relative RGB Levels");
  // The record's format text stays empty although the list already shows "3RGB->1BW 8U". It is
  // filled when OnColorFormatChange runs, so code that reads it earlier must cope with an empty
  // text.
  EXPECT_EQ(settings.colorFormatText, "");
  EXPECT_TRUE(fields.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InitialisationTest,
    ::testing::Values(InitialCase{"CameraHeight", c::kCameraHeight, "480"},
                      InitialCase{"CameraWidth", c::kCameraWidth, "640"},
                      InitialCase{"Rate", c::kFramesPerSecond, "5"},
                      InitialCase{"ImageHeight", c::kImageHeight, "480"},
                      InitialCase{"ImageWidth", c::kImageWidth, "640"},
                      InitialCase{"Difference", c::kDifferencePercent, "4"},
                      InitialCase{"SobelX", c::kSobelX, "1"},
                      InitialCase{"SobelY", c::kSobelY, "0"},
                      InitialCase{"Status", c::kStatus, "Closed"},
                      InitialCase{"MeasuredRate", c::kMeasuredFps, ""},
                      InitialCase{"Format", c::kColorFormatList, "3RGB->1BW 8U"},
                      InitialCase{"Model", c::kColorModelList, "Relative RGB Levels"},
                      InitialCase{"Caption", c::kSourceFrame, "Video Source  ->"}),
    RowName);

struct ListCase {
  const char* name;
  int id;
  std::vector<std::string> entries;
};

class InitialListsTest : public ::testing::TestWithParam<ListCase> {};

// Compares the entries in order, not just as a set. The handler rows depend on this order:
// selection 1 in the format list means "RGB 8U" and 2 means "BW 8U".
TEST_P(InitialListsTest, ListsHaveTheirOrderAndFirstEntrySelected) {
  Fixture f;
  EXPECT_EQ(f.fields.lists[GetParam().id].entries, GetParam().entries);
  EXPECT_EQ(f.fields.lists[GetParam().id].selection, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, InitialListsTest,
                         ::testing::Values(ListCase{"FormatsOutOfTableOrder",
                                                    c::kColorFormatList,
                                                    {"3RGB->1BW 8U", "RGB 8U", "BW 8U"}},
                                           ListCase{"ModelsInTableOrder",
                                                    c::kColorModelList,
                                                    {"Relative RGB Levels", "Max. of RGB Level",
                                                     "Min. of RGB Level"}}),
                         RowName);

// A handler with a state of the fields before it and what it must leave.
struct HandlerCase {
  const char* name;
  // May hold expectations of its own, for results such as UpdateData's return value that are gone
  // by the time check runs.
  std::function<void(Fixture&)> act;
  std::function<void(Fixture&)> check;
};

class HandlerTest : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HandlerTest, HandlesItsNotification) {
  Fixture f;
  GetParam().act(f);
  GetParam().check(f);
  // Holds for the failing rows too. If a failed transfer left the mark set, later notifications
  // would be dropped as if they had arrived during a transfer.
  EXPECT_FALSE(f.exchange.inTransfer());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HandlerTest,
    ::testing::Values(
        HandlerCase{"FormatChangeReloadsTypedFields",
                    [](Fixture& f) {
                      // Set without NoteEdited, so the exchange does not take it as the user's
                      // typing, and the load after the format change puts 480 back.
                      f.fields.texts[c::kCameraHeight] = "720";
                      f.fields.lists[c::kColorFormatList].selection = 2;
                      f.exchange.OnColorFormatChange();
                    },
                    [](Fixture& f) {
                      EXPECT_EQ(f.settings.colorFormatText, "BW 8U");
                      EXPECT_EQ(f.fields.texts[c::kCameraHeight], "480");
                      EXPECT_EQ(f.settings.cameraHeight, 480);
                    }},
        HandlerCase{"TypedCameraSizeIsKeptOverAFormatChange",
                    [](Fixture& f) {
                      f.fields.texts[c::kCameraHeight] = "1000";
                      // This call is the difference from the row above: an edited field is saved
                      // before the load. 1000 lies between 120 and 1080, so it reaches the record
                      // and is shown again.
                      f.exchange.NoteEdited(c::kCameraHeight);
                      f.fields.lists[c::kColorFormatList].selection = 2;
                      f.exchange.OnColorFormatChange();
                    },
                    [](Fixture& f) {
                      EXPECT_EQ(f.settings.colorFormatText, "BW 8U");
                      EXPECT_EQ(f.fields.texts[c::kCameraHeight], "1000");
                      EXPECT_EQ(f.settings.cameraHeight, 1000);
                      EXPECT_TRUE(f.fields.warnings.empty());
                    }},
        HandlerCase{"TypedCameraSizeOutOfRangeGetsItsMessageOnAFormatChange",
                    [](Fixture& f) {
                      f.fields.texts[c::kCameraHeight] = "2000";
                      f.exchange.NoteEdited(c::kCameraHeight);
                      f.fields.texts[c::kImageWidth] = "3000";
                      // Both marked values are beyond their limits, 2000 over 1080 and 3000 over
                      // 1920, so a second message would show if the save went on after the first
                      // failure.
                      f.exchange.NoteEdited(c::kImageWidth);
                      f.fields.lists[c::kColorFormatList].selection = 1;
                      f.exchange.OnColorFormatChange();
                    },
                    [](Fixture& f) {
                      // The first failing field in table order, kept as typed; the later typed
                      // field is not read.
                      EXPECT_EQ(f.fields.warnings,
                                std::vector<std::string>{"Enter an integer between 120 and 1080."});
                      EXPECT_EQ(f.fields.focused, c::kCameraHeight);
                      EXPECT_EQ(f.fields.texts[c::kCameraHeight], "2000");
                      EXPECT_EQ(f.settings.imageWidth, 640);
                      // The format change itself still takes effect; a refused field does not undo
                      // it.
                      EXPECT_EQ(f.settings.colorFormatText, "RGB 8U");
                    }},
        HandlerCase{"TypedRateWithoutANumberKeepsTheOldRate",
                    [](Fixture& f) {
                      f.fields.texts[c::kFramesPerSecond] = "";
                      f.exchange.NoteEdited(c::kFramesPerSecond);
                      f.fields.lists[c::kColorFormatList].selection = 2;
                      f.exchange.OnColorFormatChange();
                    },
                    [](Fixture& f) {
                      EXPECT_EQ(f.fields.warnings, std::vector<std::string>{"Enter a number."});
                      EXPECT_EQ(f.fields.focused, c::kFramesPerSecond);
                      EXPECT_EQ(f.settings.framesPerSecond, 5.0);
                      // An empty text leaves nothing to store, so the load that follows shows the
                      // old rate of 5 again. An out-of-range number, as in the row before, stays
                      // visible as typed.
                      EXPECT_EQ(f.fields.texts[c::kFramesPerSecond], "5");
                    }},
        HandlerCase{"ModelChangeSavesAllFields",
                    [](Fixture& f) {
                      f.fields.SelectListEntry(c::kColorModelList, 2);
                      f.fields.texts[c::kDifferencePercent] = "9";
                      // Unlike a format change, a model change saves all fields, so the 9 is
                      // stored without having been marked as edited.
                      f.exchange.OnColorModelChange();
                    },
                    [](Fixture& f) {
                      EXPECT_EQ(f.settings.colorModelText, "Min. of RGB Level");
                      EXPECT_EQ(f.settings.differencePercent, 9);
                      EXPECT_TRUE(f.fields.warnings.empty());
                    }},
        HandlerCase{"ModelChangeShowsRangeMessage",
                    [](Fixture& f) {
                      f.fields.texts[c::kImageWidth] = "2000";
                      f.fields.SelectListEntry(c::kColorModelList, 1);
                      f.exchange.OnColorModelChange();
                    },
                    [](Fixture& f) {
                      EXPECT_EQ(f.fields.warnings,
                                std::vector<std::string>{"Enter an integer between 160 and 1920."});
                      EXPECT_EQ(f.fields.focused, c::kImageWidth);
                    }},
        HandlerCase{"KillFocusSavesDetectorValue",
                    [](Fixture& f) {
                      f.fields.texts[c::kSobelX] = "2";
                      f.exchange.OnDetectorFieldKillFocus();
                    },
                    [](Fixture& f) { EXPECT_EQ(f.settings.sobelX, 2); }},
        HandlerCase{"TypedDetectorValueIsSavedBeforeALoad",
                    [](Fixture& f) {
                      f.fields.texts[c::kDifferencePercent] = "50";
                      f.exchange.NoteEdited(c::kDifferencePercent);
                      // Even a plain load first saves a field marked as edited; otherwise the old
                      // value of 4 would overwrite the 50 just typed.
                      EXPECT_TRUE(f.exchange.UpdateData(false));
                    },
                    [](Fixture& f) {
                      EXPECT_EQ(f.settings.differencePercent, 50);
                      EXPECT_EQ(f.fields.texts[c::kDifferencePercent], "50");
                      EXPECT_TRUE(f.fields.warnings.empty());
                    }},
        HandlerCase{"TypedDetectorValueKeepsItsCheckBeforeALoad",
                    [](Fixture& f) {
                      f.fields.texts[c::kSobelY] = "";
                      f.exchange.NoteEdited(c::kSobelY);
                      // The save made before this load keeps its usual check and message. The
                      // result is not examined here, only the warning, the focus and the restored
                      // 0.
                      f.exchange.UpdateData(false);
                    },
                    [](Fixture& f) {
                      EXPECT_EQ(f.fields.warnings, std::vector<std::string>{"Enter an integer."});
                      EXPECT_EQ(f.fields.focused, c::kSobelY);
                      EXPECT_EQ(f.settings.sobelY, 0);
                      EXPECT_EQ(f.fields.texts[c::kSobelY], "0");
                    }},
        HandlerCase{"TextTheUserDidNotTypeIsReplacedByALoad",
                    [](Fixture& f) {
                      f.fields.texts[c::kDifferencePercent] = "50";
                      f.exchange.UpdateData(false);
                    },
                    [](Fixture& f) {
                      EXPECT_EQ(f.settings.differencePercent, 4);
                      EXPECT_EQ(f.fields.texts[c::kDifferencePercent], "4");
                    }},
        HandlerCase{"ReportedValuesAreNotRangeChecked",
                    [](Fixture& f) {
                      // Width, height and rate are all above what a user may type, which is 1920,
                      // 1080 and 30.
                      WriteBackCameraReport(f.settings, 3840, 2160, 60);
                      f.exchange.UpdateData(false);
                      f.fields.texts[c::kDifferencePercent] = "9";
                      // The camera fields come before the difference in the save order. If the
                      // reported values were checked, the save would stop there and the 9 would
                      // not be stored.
                      f.exchange.OnDetectorFieldKillFocus();
                    },
                    [](Fixture& f) {
                      EXPECT_TRUE(f.fields.warnings.empty());
                      EXPECT_EQ(f.settings.differencePercent, 9);
                      EXPECT_EQ(f.settings.cameraWidth, 3840);
                      EXPECT_EQ(f.settings.framesPerSecond, 60.0);
                    }},
        HandlerCase{"AnEditedReportedValueIsRangeCheckedAgain",
                    [](Fixture& f) {
                      WriteBackCameraReport(f.settings, 3840, 2160, 60);
                      f.exchange.UpdateData(false);
                      // The field still reads 60; being marked as edited is enough to end its
                      // exemption. The height and width come earlier and pass unchecked, so the
                      // only message is the one about the rate.
                      f.exchange.NoteEdited(c::kFramesPerSecond);
                      EXPECT_FALSE(f.exchange.UpdateData(true));
                    },
                    [](Fixture& f) {
                      EXPECT_EQ(f.fields.warnings,
                                std::vector<std::string>{"Enter a number between 1 and 30."});
                      EXPECT_EQ(f.fields.focused, c::kFramesPerSecond);
                    }},
        HandlerCase{"OnlyTheEditedReportedValueIsChecked",
                    [](Fixture& f) {
                      WriteBackCameraReport(f.settings, 3840, 2160, 60);
                      f.exchange.UpdateData(false);
                      f.fields.texts[c::kCameraWidth] = "1280";
                      // The exemption is held for each field on its own: the width is checked and
                      // 1280 passes, while the untouched height of 2160 is still accepted.
                      f.exchange.NoteEdited(c::kCameraWidth);
                      EXPECT_TRUE(f.exchange.UpdateData(true));
                    },
                    [](Fixture& f) {
                      EXPECT_TRUE(f.fields.warnings.empty());
                      EXPECT_EQ(f.settings.cameraWidth, 1280);
                      EXPECT_EQ(f.settings.cameraHeight, 2160);
                    }},
        HandlerCase{"NotificationsDuringATransferAreIgnored",
                    [](Fixture& f) {
                      f.fields.texts[c::kDifferencePercent] = "";
                      // The message box's focus changes and a list change arrive while it shows.
                      f.fields.duringWarning = [&f] {
                        // Runs inside the save that shows the warning. Each handler below would
                        // alter the record or the fields if it were carried out, and the nested
                        // UpdateData reports false without transferring.
                        f.fields.texts[c::kCameraHeight] = "720";
                        f.exchange.OnDetectorFieldKillFocus();
                        f.exchange.OnColorFormatChange();
                        f.exchange.OnColorModelChange();
                        EXPECT_FALSE(f.exchange.UpdateData(false));
                      };
                      f.exchange.OnDetectorFieldKillFocus();
                    },
                    [](Fixture& f) {
                      // One message only: a nested save would have met the same empty field and
                      // warned again.
                      EXPECT_EQ(f.fields.warnings, std::vector<std::string>{"Enter an integer."});
                      // The 720 survives because no nested load overwrote it, and the record keeps
                      // 480 because no nested save read it.
                      EXPECT_EQ(f.fields.texts[c::kCameraHeight], "720");
                      EXPECT_EQ(f.settings.cameraHeight, 480);
                      EXPECT_EQ(f.settings.colorFormatText, "");
                    }},
        HandlerCase{"NoMemoryIsAnInternalError",
                    [](Fixture& f) {
                      // Makes reading this one field fail for a reason that is not its content, so
                      // the message is the general one and not a request for an integer.
                      f.fields.failingReadId = c::kImageHeight;
                      EXPECT_FALSE(f.exchange.UpdateData(true));
                    },
                    [](Fixture& f) {
                      EXPECT_EQ(f.fields.warnings,
                                std::vector<std::string>{"Internal application error."});
                    }}),
    RowName);

struct IconCase {
  const char* name;
  int clientWidth, clientHeight, iconWidth, iconHeight, x, y;
};

class IconPositionTest : public ::testing::TestWithParam<IconCase> {};

// The expected values fit (client - icon + 1) / 2 in integer division. For 37 and 32 that is 6 / 2
// = 3, and for 36 and 32 it is 5 / 2 = 2. Division truncates towards zero, so a client of 30 gives
// -1 / 2 = 0 where rounding down would give -1.
TEST_P(IconPositionTest, CentresWithTruncation) {
  const IconCase& row = GetParam();
  const IconPosition at =
      MinimizedIconPosition(row.clientWidth, row.clientHeight, row.iconWidth, row.iconHeight);
  EXPECT_EQ(at.x, row.x);
  EXPECT_EQ(at.y, row.y);
}

// A client area smaller than the icon gives a negative position and is not clamped: 20 against 32
// is -11 / 2 = -5, and 10 against 32 is -21 / 2 = -10.
INSTANTIATE_TEST_SUITE_P(Rows, IconPositionTest,
                         ::testing::Values(IconCase{"Centred", 36, 36, 32, 32, 2, 2},
                                           IconCase{"OddDifference", 37, 35, 32, 32, 3, 2},
                                           IconCase{"NarrowerThanIcon", 30, 36, 32, 32, 0, 2},
                                           IconCase{"MuchNarrower", 20, 10, 32, 32, -5, -10}),
                         RowName);

struct CommandCase {
  const char* name;
  unsigned command;
  bool opensAbout;
};

class SystemCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Windows uses the low four bits of a system command for itself, so they have to be masked off
// before comparing. 17 and 31 both become 16 and open the box, while 15 becomes 0 and 32 stays 32.
TEST_P(SystemCommandTest, LowBitsAreCleared) {
  EXPECT_EQ(IsAboutSystemCommand(GetParam().command), GetParam().opensAbout);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SystemCommandTest,
    ::testing::Values(CommandCase{"Sixteen", 16, true}, CommandCase{"Seventeen", 17, true},
                      CommandCase{"ThirtyOne", 31, true}, CommandCase{"Fifteen", 15, false},
                      CommandCase{"ThirtyTwo", 32, false}, CommandCase{"Close", 0xF060, false}),
    RowName);

}  // namespace
}  // namespace morvik::panel
