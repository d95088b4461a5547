#include "record/capture_record.h"

#include <gtest/gtest.h>

#include <string>

#include "pass/settings.h"
#include "record/json.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

TEST(Json, WritesAndReadsBackEveryKind) {
  Json doc = Json::Object();
  doc.Set("text", "quote \" backslash \\ tab \t newline \n bell \x07 \u00e9");
  doc.Set("whole", int64_t(1766400000));
  doc.Set("real", 29.97);
  doc.Set("negative", -3);
  doc.Set("yes", true);
  doc.Set("nothing", Json());
  Json& list = doc.Set("list", Json::Array());
  list.Push(1);
  list.Push(Json::Object());
  list.Push(Json::Array());
  std::string error;
  const std::optional<Json> back = ParseJson(doc.Dump(), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->Dump(), doc.Dump());
  EXPECT_EQ(back->Find("text")->asString(), doc.Find("text")->asString());
  EXPECT_EQ(back->Find("real")->asNumber(), 29.97);
  EXPECT_EQ(back->Find("whole")->asNumber(), 1766400000.0);
  EXPECT_EQ(back->Find("list")->items().size(), 3u);
}

TEST(Json, ReadsEscapesOfOtherWriters) {
  std::string error;
  const auto doc = ParseJson(R"({"a": "\u00e9\ud83d\ude00\/", "b": [ 1e3 , -0.5 ]})", error);
  ASSERT_TRUE(doc) << error;
  EXPECT_EQ(doc->Find("a")->asString(), "\u00e9\U0001F600/");
  EXPECT_EQ(doc->Find("b")->items()[0].asNumber(), 1000.0);
  EXPECT_EQ(doc->Find("b")->items()[1].asNumber(), -0.5);
}

struct BadJsonCase {
  const char* name;
  const char* text;
};

class BadJson : public ::testing::TestWithParam<BadJsonCase> {};

TEST_P(BadJson, IsRefusedWithAReason) {
  std::string error;
  EXPECT_FALSE(ParseJson(GetParam().text, error));
  EXPECT_NE(error.find("at byte"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadJson,
                         ::testing::Values(BadJsonCase{"Empty", ""},
                                           BadJsonCase{"Unterminated", R"({"a": "b)"},
                                           BadJsonCase{"MissingColon", R"({"a" 1})"},
                                           BadJsonCase{"TrailingComma", R"([1, 2,])"},
                                           BadJsonCase{"TextAfter", R"({} x)"},
                                           BadJsonCase{"LoneSurrogate", R"("\ud800")"},
                                           BadJsonCase{"BareWord", R"(nope)"},
                                           BadJsonCase{"TooDeep", "[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                                                                  "[[[[[[[[[[[[[[[[[[[[[[[[[["
                                                                  "[[[[[[[[[[[[[[[[]]"}),
                         RowName);

CaptureRecord SampleRecord() {
  CaptureRecord r;
  r.programVersion = "1.0.0.1";
  r.time = "2026-12-22T10:40:00Z";
  r.number = 1766400000;
  r.sourceText = "pattern:size=320x240";
  r.sourceName = "Test Pattern";
  r.reportedWidth = 320;
  r.reportedHeight = 240;
  r.reportedRate = 29.97;
  r.reportedFormat = "RGB 8U";
  r.frameColorModel = "RGB";
  r.workingWidth = 160;
  r.workingHeight = 120;
  r.colorFormat = "BW 8U";
  r.modelCode = 313;
  r.modelName = "Min. of RGB Level";
  r.detector = "sobel";
  r.differencePercent = 7;
  r.sobelX = 2;
  r.sobelY = -1;
  r.crosshair = false;
  r.cpuPath = "avx2";
  r.threads = 6;
  r.frameFile = "FRAME1766400000.png";
  r.source = {160, 120, 3, std::string(64, 'a')};
  r.color = {160, 120, 1, std::string(64, 'b')};
  r.edge = {160, 120, 1, std::string(64, 'c')};
  r.files = {{"SOURCE1766400000.JPG", std::string(64, 'd')}};
  r.frames = {{1, r.source, r.color, r.edge}};
  r.recording = RecordingSummary{25, "reported", 10, 2, "the disk is full", false};
  return r;
}

TEST(CaptureRecord, RoundTripsEveryField) {
  const CaptureRecord r = SampleRecord();
  const std::string text = CaptureRecordToJson(r).Dump();
  std::string error;
  const std::optional<CaptureRecord> back = ParseCaptureRecord(text, error);
  ASSERT_TRUE(back) << error;
  // Written again, the record read back gives the same text: no field was lost or changed.
  EXPECT_EQ(CaptureRecordToJson(*back).Dump(), text);
  EXPECT_EQ(back->sobelY, -1);
  EXPECT_EQ(back->reportedRate, 29.97);
  ASSERT_TRUE(back->recording);
  EXPECT_FALSE(back->recording->complete);
}

struct BadRecordCase {
  const char* name;
  // Edits the JSON of a good record.
  void (*edit)(Json& record);
  const char* reason;  // part of the message
};

class BadRecord : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(BadRecord, IsRefusedWithItsReason) {
  Json record = CaptureRecordToJson(SampleRecord());
  GetParam().edit(record);
  std::string error;
  EXPECT_FALSE(ParseCaptureRecord(record.Dump(), error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRecord,
    ::testing::Values(
        BadRecordCase{"NewerVersion", [](Json& r) { r.Set("formatVersion", 2); },
                      "format version 2; this program reads versions up to 1"},
        BadRecordCase{"NotARecord", [](Json& r) { r.Set("format", "other"); },
                      "not a capture record"},
        BadRecordCase{"NoWorkingSize", [](Json& r) { r = [&] {
                                                       Json copy = Json::Object();
                                                       for (const auto& [k, v] : r.members()) {
                                                         if (k != "workingWidth") copy.Set(k, v);
                                                       }
                                                       return copy;
                                                     }(); },
                      "no \"workingWidth\""},
        BadRecordCase{"WrongType", [](Json& r) { r.Set("sobelX", "1"); },
                      "\"sobelX\" is of the wrong type"},
        BadRecordCase{"FractionalOrder", [](Json& r) { r.Set("sobelX", 1.5); },
                      "\"sobelX\" is not whole"}),
    RowName);

TEST(CaptureRecord, NamesTheColorModels) {
  EXPECT_EQ(ColorModelName(343), "Relative RGB Levels");
  EXPECT_EQ(ColorModelName(323), "Max. of RGB Level");
  EXPECT_EQ(ColorModelName(313), "Min. of RGB Level");
  EXPECT_EQ(ColorModelName(0), "");
}

}  // namespace
}  // namespace morvik
