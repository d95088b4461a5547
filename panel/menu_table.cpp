#include "panel/menu_table.h"

#include "stream/controls.h"

namespace morvik::panel {

const std::vector<MenuEntry>& MenuTable() {
  static const std::vector<MenuEntry> table = {
      {"&View", "&Inspector", control::kInspectorMenu, "Ctrl+I", false,
       "Shows one stage large, with a probe that explains each byte of a pixel"},
      {"&View", "&Pause", control::kPauseMenu, "", true,
       "Holds the stream on its frame; each change of a setting runs the pass again on it"},
      {"&View", "&Step", control::kStepMenu, "", false,
       "While paused: takes one new frame and stays paused"},
      {"&Help", "&About", control::kAboutMenu, "", false, ""},
  };
  return table;
}

CommandState MenuCommandState(int command, StreamPhase phase, bool paused) {
  CommandState state;
  switch (command) {
    case control::kPauseMenu:
      // A stream pauses while it runs; a paused one can always be let go.
      state.enabled = paused || phase == StreamPhase::Running;
      state.checked = paused;
      break;
    case control::kStepMenu:
      state.enabled = paused;
      break;
    default:
      break;
  }
  return state;
}

}  // namespace morvik::panel
