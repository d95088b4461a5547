#include "record/capture_record.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <nlohmann/json.hpp>

#include "pass/settings.h"
#include "tests/support/decimal_comma.h"
#include "tests/support/row_name.h"
#include "tests/support/sample_record.h"

namespace morvik {
namespace {

// Texts that are no record, each refused in one line that says what and where.
struct BadTextCase {
  const char* name;
  std::string text;
  const char* reason;  // part of the message
  // Makes the text instead, for the texts of hundreds of megabytes: a row's text is made only
  // when its own case runs, not in every process of the suite's cases as they start.
  std::string (*make)() = nullptr;
};

class BadText : public ::testing::TestWithParam<BadTextCase> {};

TEST_P(BadText, IsRefusedInOneLine) {
  std::string error;
  EXPECT_FALSE(ParseCaptureRecord(GetParam().make ? GetParam().make() : GetParam().text, error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  for (const char c : error) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << error;
}

std::string Nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string ManyValues(size_t count) {
  std::string text = "[0";
  for (size_t i = 1; i < count; ++i) text += ",0";
  return text + "]";
}

std::string WideObject(size_t members) {
  std::string text = "{";
  for (size_t i = 0; i < members; ++i) text += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\":0";
  return text + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadText,
    ::testing::Values(
        BadTextCase{"Empty", "", "at line 1, column 1"},
        BadTextCase{"Unterminated", R"({"a": "b)", "(byte 9), in \"a\""},
        BadTextCase{"MissingColon", "{\n  \"a\" 1}", "at line 2, column 7"},
        BadTextCase{"TrailingComma", R"([1, 2,])", "not a JSON document"},
        BadTextCase{"TextAfter", R"({} x)", "invalid literal at line 1, column 4 (byte 4)"},
        BadTextCase{"LoneSurrogate", R"({"s": ["\ud800"]})", "must be followed by U+DC00..U+DFFF at line 1, column 15 (byte 15), in \"s\""},
        BadTextCase{"BareWord", R"(nope)", "not a JSON document"},
        // Invalid UTF-8 is refused where it stands, the member named, its bytes not repeated.
        BadTextCase{"InvalidUtf8", "{\"format\": \"morvik-capture\", \"source\": "
                                   "{\"text\": \"pattern\xC3\x28\"}}",
                    "ill-formed UTF-8 byte at line 1, column 58 (byte 58), in \"source.text\""},
        BadTextCase{"OverlongUtf8", "{\"kind\": \"\xC0\xAF\"}", "in \"kind\""},
        // Found by fuzzing: a member's name is shown escaped, the line stays one line.
        BadTextCase{"NameWithAControlCharacter", "{\"\\file\"9", "in \"\\x0cile\""},
        BadTextCase{"NameTwice", R"({"source": {"text": "a", "text": "b"}})",
                    "a member's name is given twice, in \"source.text\""},
        // A wide object is read in time proportional to its size, not to its square.
        BadTextCase{"WideObject", "", "not a capture record", [] { return WideObject(300000); }},
        BadTextCase{"NestedDeep", "", "nested more than 32 deep, in \"[0][0]",
                    [] { return Nested(100000); }},
        BadTextCase{"NestedJustTooDeep", Nested(kRecordMaxDepth + 1), "nested more than 32"},
        BadTextCase{"TooManyValues", "", "more than 8388608 values",
                    [] { return ManyValues(kRecordMaxValues + 1); }},
        BadTextCase{"TooLarge", "", "bytes, more than the 268435456 a record may have",
                    [] { return std::string(kRecordMaxBytes + 1, ' '); }}),
    RowName);

// The record of an hour's run at 60 frames/s with --output (three files a frame) is read.
TEST(CaptureRecordLimits, AnHourAt60FramesPerSecondIsWithin) {
  CaptureRecord r;
  r.kind = "run";
  r.source = r.color = r.edge = {1920, 1080, 3, std::string(64, 'a')};
  const int64_t frames = 60 * 60 * 60;
  r.frames.reserve(size_t(frames));
  for (int64_t f = 1; f <= frames; ++f) {
    r.frames.push_back({f, r.source, r.color, r.edge});
    for (const char* name : {"SOURCE", "COLOR", "EDGE"}) {
      r.files.push_back({name + std::to_string(f) + ".png", std::string(64, 'b')});
    }
  }
  const std::string text = CaptureRecordText(r);
  EXPECT_LT(text.size(), kRecordMaxBytes);
  std::string error;
  const std::optional<CaptureRecord> back = ParseCaptureRecord(text, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->frames.size(), size_t(frames));
}

TEST(CaptureRecordLimits, TheDeepestAllowedNestingIsOnlyNotARecord) {
  std::string error;
  EXPECT_FALSE(ParseCaptureRecord(Nested(kRecordMaxDepth), error));
  EXPECT_NE(error.find("not a capture record"), std::string::npos) << error;
}

using testing::SampleRecord;

TEST(CaptureRecord, RoundTripsEveryField) {
  const CaptureRecord r = SampleRecord();
  const std::string text = CaptureRecordText(r);
  std::string error;
  const std::optional<CaptureRecord> back = ParseCaptureRecord(text, error);
  ASSERT_TRUE(back) << error;
  // Written again, the record read back gives the same text: no field was lost or changed.
  EXPECT_EQ(CaptureRecordText(*back), text);
  EXPECT_EQ(back->sobelY, -1);
  EXPECT_EQ(back->reportedRate, 29.97);
  ASSERT_TRUE(back->recording);
  EXPECT_FALSE(back->recording->complete);
}

using Json = nlohmann::ordered_json;

// A camera's controls are the source's: a number for each (a text for a string control) and a
// menu's entry beside its number. A record without them (any other source, an older record)
// reads as one without them and is written again without them.
TEST(CaptureRecord, HoldsTheCamerasControlsOnlyWhenItHasThem) {
  const Json written = Json::parse(CaptureRecordText(SampleRecord()));
  const Json& menu = written["source"]["controls"][2];
  EXPECT_EQ(menu["value"], 3);
  EXPECT_EQ(menu["label"], "Menu Item 3");
  EXPECT_EQ(menu["class"], "User Controls");
  EXPECT_EQ(written["source"]["controls"][3]["value"], "abc");
  EXPECT_FALSE(written["source"]["controls"][0].contains("label"));

  Json older = written;
  older["source"].erase("controls");
  std::string error;
  const std::optional<CaptureRecord> back = ParseCaptureRecord(older.dump(2), error);
  ASSERT_TRUE(back) << error;
  EXPECT_FALSE(back->cameraControls);
  EXPECT_FALSE(Json::parse(CaptureRecordText(*back))["source"].contains("controls"));

  // A camera without controls has an empty list, not none.
  older["source"]["controls"] = Json::array();
  const std::optional<CaptureRecord> none = ParseCaptureRecord(older.dump(2), error);
  ASSERT_TRUE(none) << error;
  ASSERT_TRUE(none->cameraControls);
  EXPECT_TRUE(none->cameraControls->empty());
}

// Numbers are written in their shortest form that reads back the same, with a point, in every
// locale, and read back the same in every locale.
TEST(CaptureRecord, NumbersAreTheSameInADecimalCommaLocale) {
  CaptureRecord r = SampleRecord();
  r.recording->rate = 1.0 / 3.0;
  const std::string written = CaptureRecordText(r);
  EXPECT_NE(written.find("\"reportedRate\": 29.97,"), std::string::npos) << written;
  const testing::DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << locale.why();
  const std::string text = CaptureRecordText(r);
  EXPECT_EQ(text, written);
  std::string error;
  const std::optional<CaptureRecord> back = ParseCaptureRecord(text, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->reportedRate, 29.97);
  EXPECT_EQ(back->recording->rate, 1.0 / 3.0);
}

struct BadRecordCase {
  const char* name;
  // Edits the JSON of a good record.
  void (*edit)(Json& record);
  const char* reason;  // part of the message
};

class BadRecord : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(BadRecord, IsRefusedWithItsReason) {
  Json record = Json::parse(CaptureRecordText(SampleRecord()));
  GetParam().edit(record);
  std::string error;
  EXPECT_FALSE(ParseCaptureRecord(record.dump(2), error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRecord,
    ::testing::Values(
        BadRecordCase{"NewerVersion", [](Json& r) { r["formatVersion"] = 2; },
                      "format version 2; this program reads versions up to 1"},
        BadRecordCase{"VersionZero", [](Json& r) { r["formatVersion"] = 0; },
                      "\"formatVersion\" is not a whole number from 1"},
        BadRecordCase{"NotARecord", [](Json& r) { r["format"] = "other"; },
                      "not a capture record"},
        BadRecordCase{"NotAnObject", [](Json& r) { r = Json::array({1}); },
                      "not a capture record"},
        BadRecordCase{"NoWorkingSize", [](Json& r) { r.erase("workingWidth"); },
                      "no \"workingWidth\""},
        BadRecordCase{"WrongType", [](Json& r) { r["sobelX"] = "1"; },
                      "\"sobelX\" is of the wrong type"},
        BadRecordCase{"OptionalOfWrongType", [](Json& r) { r["cpuPath"] = 3; },
                      "\"cpuPath\" is of the wrong type"},
        BadRecordCase{"FractionalOrder", [](Json& r) { r["sobelX"] = 1.5; },
                      "\"sobelX\" is not a whole number"},
        // Numbers that no field can hold are named, never cut to a field's width.
        BadRecordCase{"WidthOf2To40", [](Json& r) { r["images"]["color"]["width"] = int64_t(1) << 40; },
                      "\"images.color.width\" is not a whole number from 0 to 2147483647"},
        BadRecordCase{"RealWidthOf2To40",
                      [](Json& r) { r["images"]["edge"]["height"] = 1099511627776.0; },
                      "\"images.edge.height\" is not a whole number"},
        BadRecordCase{"NegativeNumber", [](Json& r) { r["number"] = -1; },
                      "\"number\" is not a whole number from 0"},
        BadRecordCase{"HugeUnsigned", [](Json& r) { r["number"] = uint64_t(1) << 63; },
                      "\"number\" is not a whole number from 0 to 9223372036854775807"},
        BadRecordCase{"NegativeRate", [](Json& r) { r["source"]["reportedRate"] = -5; },
                      "\"source.reportedRate\" is not a number of 0 or more"},
        BadRecordCase{"NulInFrameName",
                      [](Json& r) { r["frameFile"] = std::string("FRAME1.png\0.txt", 15); },
                      "\"frameFile\" holds a NUL character"},
        BadRecordCase{"ShortDigest", [](Json& r) { r["files"][0]["sha256"] = "abc"; },
                      "\"files[0].sha256\" is not a SHA-256 digest"},
        BadRecordCase{"FrameNotAnObject", [](Json& r) { r["frames"][0] = 7; },
                      "\"frames[0]\" is not an object"},
        BadRecordCase{"ControlsNotAList", [](Json& r) { r["source"]["controls"] = 1; },
                      "\"source.controls\" is of the wrong type"},
        BadRecordCase{"ControlWithoutAName",
                      [](Json& r) { r["source"]["controls"][1].erase("name"); },
                      "no \"source.controls[1].name\""},
        BadRecordCase{"ControlValueOfWrongType",
                      [](Json& r) { r["source"]["controls"][0]["value"] = true; },
                      "\"source.controls[0].value\" is of the wrong type"},
        BadRecordCase{"ControlValueFractional",
                      [](Json& r) { r["source"]["controls"][0]["value"] = 0.5; },
                      "\"source.controls[0].value\" is not a whole number"}),
    RowName);

TEST(CaptureRecord, NamesTheColorModels) {
  EXPECT_EQ(ColorModelName(343), "Relative RGB Levels");
  EXPECT_EQ(ColorModelName(323), "Max. of RGB Level");
  EXPECT_EQ(ColorModelName(313), "Min. of RGB Level");
  EXPECT_EQ(ColorModelName(0), "");
}

}  // namespace
}  // namespace morvik
