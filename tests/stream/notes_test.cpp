// What the stream tells in the status note while it runs: a detector that refuses its arguments
// (once, for as long as it lasts) and a source that fails in the middle of the stream.
#include <gtest/gtest.h>

#include "stream/controller.h"
#include "pass/settings.h"
#include "tests/stream/fakes.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

struct NoteRow {
  const char* name;
  const char* source;
  const char* format;
  int sobelX, sobelY;
  const char* note;  // a part of the one note the run shows besides opening; "" for none
};

class NoteTable : public ::testing::TestWithParam<NoteRow> {};

TEST_P(NoteTable, RunShowsItsNote) {
  const NoteRow& row = GetParam();
  StreamSettings settings;
  settings.FillTables();
  settings.colorFormatText = row.format;
  settings.sobelX = row.sobelX;
  settings.sobelY = row.sobelY;
  testing::RecordingPanel panel;
  StreamController controller(settings, panel, row.source);
  controller.RunOpenVideo();
  std::vector<std::string> notes;
  for (const std::string& call : panel.calls) {
    if (call.rfind("note ", 0) != 0) continue;
    const std::string note = call.substr(5);
    // A source slower to open than the open's grace says so first, and clears that note
    // once it is open; on a loaded machine any source may.
    if (note.empty() || note.rfind("opening ", 0) == 0) continue;
    notes.push_back(note);
  }
  if (std::string(row.note).empty()) {
    EXPECT_TRUE(notes.empty()) << notes.front();
    return;
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes.front().find(row.note), std::string::npos) << notes.front();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NoteTable,
    ::testing::Values(
        NoteRow{"SobelOrdersRefused", "pattern:fast,frames=4", kFormatGray, 0, 0,
                "cannot take the orders X 0, Y 0"},
        NoteRow{"SobelOrderThreeRefused", "pattern:fast,frames=4", kFormatGray, 3, 1,
                "cannot take the orders X 3, Y 1"},
        NoteRow{"SobelOrdersTaken", "pattern:fast,frames=4", kFormatGray, 1, 1, ""},
        NoteRow{"DifferenceDetectorIgnoresTheOrders", "pattern:fast,frames=4", kFormatRgb, 0, 0,
                ""},
        NoteRow{"SourceFailsMidStream",
                "gst:videotestsrc num-buffers=30 ! video/x-raw,width=64,height=48 ! "
                "identity error-after=5 ! videoconvert ! appsink",
                kFormatRgb, 1, 0, "GStreamer error"}),
    RowName);

}  // namespace
}  // namespace morvik
