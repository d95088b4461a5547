/*
 * Holds the fixed list of menu commands and derives, from a snapshot of facts, whether a command
 * is enabled and checked. The two halves share only the command numbers: a row's check flag has no
 * effect on the derived state, so a new check item needs a case in the switch as well as a row. No
 * widget or stream is touched here, so callers pass current facts and apply the result themselves.
 */
#include "panel/menu_table.h"

#include "stream/controls.h"

namespace morvik::panel {

// Built on the first call; later calls return the same vector, so references to its rows stay
// valid while the program runs.
const std::vector<MenuEntry>& MenuTable() {
  static const std::vector<MenuEntry> table = {
      {"&Source", "", control::kCameraListPlace, "", false, ""},
      {"&Source", "Open &File...", control::kOpenFileMenu, "Ctrl+O", false,
       "Opens an image or a video file as the source"},
      {"&Source", "Test &Pattern", control::kTestPatternMenu, "", true,
       "The built-in moving pattern as the source"},
      {"&Source", "&GStreamer Pipeline...", control::kPipelineMenu, "", false,
       "A GStreamer pipeline ending in appsink as the source"},
      {"&Source", "", control::kRecentSourcesPlace, "", false, ""},
      {"&Source", "&Loop", control::kLoopMenu, "", true, "A video starts again at its end"},
      {"&Source", "Camera &Controls...", control::kCameraControlsMenu, "", false,
       "The camera's own controls: brightness, contrast, flips and the rest it has"},
      {"&Capture", "Capture &Folder...", control::kCaptureFolderMenu, "", false,
       "Where Capture and Record write their files"},
      {"&Capture", "&Lossless Copies", control::kLosslessCopiesMenu, "", true,
       "Capture also writes the exact bytes of the three images as PNG files"},
      {"&Capture", "&Record", control::kRecordMenu, "Ctrl+R", true,
       "Records the three views into Motion-JPEG videos while the stream runs"},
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

// The result starts enabled and unchecked, and a case overwrites only what depends on the facts.
// With phase Running and paused false, Pause is enabled and unchecked while Step is disabled.
CommandState MenuCommandState(int command, const MenuFacts& facts) {
  CommandState state;
  switch (command) {
    case control::kPauseMenu:
      // A stream pauses while it runs; a paused one can always be let go.
      state.enabled = facts.paused || facts.phase == StreamPhase::Running;
      state.checked = facts.paused;
      break;
    case control::kStepMenu:
      state.enabled = facts.paused;
      break;
    case control::kRecordMenu:
      // A recording starts on a running stream; a running recording can always be stopped.
      state.enabled = facts.recording || facts.phase == StreamPhase::Running;
      state.checked = facts.recording;
      break;
    // From here on the cases set only the check mark, so these commands stay enabled even when the
    // phase is Closed.
    case control::kLoopMenu:
      state.checked = facts.loop;
      break;
    case control::kLosslessCopiesMenu:
      state.checked = facts.losslessCopies;
      break;
    case control::kTestPatternMenu:
      state.checked = facts.patternInUse;
      break;
    default:
      break;
  }
  return state;
}

// Record always comes out unchecked here, because recording stays false; callers that need it must
// fill MenuFacts.
CommandState MenuCommandState(int command, StreamPhase phase, bool paused) {
  MenuFacts facts;
  facts.phase = phase;
  facts.paused = paused;
  return MenuCommandState(command, facts);
}

}  // namespace morvik::panel
