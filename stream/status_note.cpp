/*
 * Passes changed note text to the panel and tracks its latest teller.
 */
#include "stream/status_note.h"

namespace morvik {

void StatusNote::Set(const std::string& text, NoteShows shows) {
  // Precedes the early return, so repeated text still takes the new teller.
  shows_ = text.empty() ? NoteShows::Nothing : shows;
  if (text == text_) return;
  text_ = text;
  port_.SetStatusNote(text_);
}

void StatusNote::Clear(NoteShows shows) {
  if (shows_ == shows) Set("");
}

}  // namespace morvik
