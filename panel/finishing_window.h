#pragma once

#include <functional>

namespace morvik::panel {

// The text of the window shown while the program, its panel gone, waits for a record.
inline constexpr const char* kFinishingRecordText = "finishing the recording's record";

// Shows a small window of its own saying "finishing the recording's record" until `finished`
// holds (asked every 50 ms), then closes it. Esc or closing the window stops the wait at once.
// Returns whether `finished` came to hold (at once: no window is shown).
bool WaitForRecordsWithNote(const std::function<bool()>& finished);

}  // namespace morvik::panel
