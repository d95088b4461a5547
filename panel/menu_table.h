#pragma once

#include <vector>

#include "stream/controller.h"

// The panel's menus as one table, and what each menu command shows for the stream's state.
namespace morvik::panel {

// One menu command: the menu it is in, its text, its command number, its shortcut (empty for
// none), whether it is a check item, and its tooltip. An entry without text is a place where
// entries made when the menu opens go (the cameras, the recent sources).
struct MenuEntry {
  const char* menu;
  const char* text;
  int command;
  const char* shortcut;
  bool checkable;
  const char* tip;
};

// Every menu command in menu-bar order; the menus come in the order of their first entry.
const std::vector<MenuEntry>& MenuTable();

// Whether a command can be given now and, for a check item, whether it is checked.
struct CommandState {
  bool enabled = true;
  bool checked = false;
};

// What the menus' states are derived from: the stream's state and the choices around it.
struct MenuFacts {
  StreamPhase phase = StreamPhase::Closed;
  bool paused = false;
  bool recording = false;
  bool loop = false;
  bool losslessCopies = false;
  bool patternInUse = false;  // the source in use is the test pattern
};

// The one place that derives a menu command's state.
CommandState MenuCommandState(int command, const MenuFacts& facts);

// The same from the stream's state alone (the choices around it at their defaults).
CommandState MenuCommandState(int command, StreamPhase phase, bool paused);

}  // namespace morvik::panel
