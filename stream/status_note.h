#pragma once

#include <string>

#include "stream/panel_port.h"

namespace morvik {

// Who told the status note that is shown.
enum class NoteShows {
  Nothing,   // no note is shown
  Progress,  // an open or a switch that takes longer than a moment
  Refusal,   // the detector refuses its arguments
  Stall,     // no frame has come for a while
  Other,     // anything else: an open that failed, a source's end, a capture
};

// The note the stream shows after the status text, and who told it: what one teller told is
// cleared by that teller only while the note still shows it.
class StatusNote {
 public:
  explicit StatusNote(PanelPort& port) : port_(port) {}

  // Shows `text` (empty: none) as told by `shows`; the panel hears of it only when it changes.
  void Set(const std::string& text, NoteShows shows = NoteShows::Other);
  // Clears the note when it still shows what `shows` told.
  void Clear(NoteShows shows);

 private:
  PanelPort& port_;
  std::string text_;  // the note shown now
  NoteShows shows_ = NoteShows::Nothing;
};

}  // namespace morvik
