// The status note between its tellers: what reaches the panel, and whose clearing takes it away.
#include "stream/status_note.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/stream/fakes.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

// One call: a text to set, or none to clear, as told by `shows`.
struct NoteCall {
  std::optional<std::string> text;
  NoteShows shows;
};

NoteCall Set(std::string text, NoteShows shows) {
  return {std::move(text), shows};
}
NoteCall Clear(NoteShows shows) {
  return {std::nullopt, shows};
}

struct NoteRow {
  const char* name;
  std::vector<NoteCall> calls;
  std::vector<std::string> sent;  // what the panel heard
};

void PrintTo(const NoteRow& row, std::ostream* out) {
  *out << row.name;
}

class StatusNoteTable : public ::testing::TestWithParam<NoteRow> {};

TEST_P(StatusNoteTable, PanelHearsOfEachChange) {
  testing::RecordingPanel panel;
  StatusNote note(panel);
  for (const NoteCall& call : GetParam().calls) {
    if (call.text) {
      note.Set(*call.text, call.shows);
    } else {
      note.Clear(call.shows);
    }
  }
  EXPECT_EQ(panel.calls, GetParam().sent);
}

using S = NoteShows;

INSTANTIATE_TEST_SUITE_P(
    Rows, StatusNoteTable,
    ::testing::Values(NoteRow{"SameNoteTwiceIsSentOnce",
                              {Set("refused", S::Refusal), Set("refused", S::Refusal)},
                              {"note refused"}},
                      NoteRow{"TellerClearsItsOwn",
                              {Set("no frame", S::Stall), Clear(S::Stall), Clear(S::Stall)},
                              {"note no frame", "note "}},
                      NoteRow{"OtherTellerCannotClear",
                              {Set("no frame", S::Stall), Clear(S::Refusal), Clear(S::Progress)},
                              {"note no frame"}},
                      NoteRow{
                          "LaterNoteTakesOver",
                          {Set("no frame", S::Stall), Set("captured", S::Other), Clear(S::Stall)},
                          {"note no frame", "note captured"}},
                      // The same text told again by another teller is that teller's now.
                      NoteRow{"SameTextRetoldIsTheNewTellers",
                              {Set("x", S::Stall), Set("x", S::Other), Clear(S::Stall)},
                              {"note x"}}),
    RowName);

}  // namespace
}  // namespace morvik
