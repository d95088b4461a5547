#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace morvik {

// The number of a capture or recording made at `seconds` since 1970: the seconds cut to a signed
// 32-bit number, as the snapshot names have always carried.
int32_t ClockNumber(int64_t seconds);

// The names of one numbered set of files: each pattern with its "#" replaced by the number.
std::vector<std::string> NumberedNames(const std::vector<std::string>& patterns, int64_t number);

// The first number from `first` up for which no name of the set is among `taken`, so that a
// set never replaces any file of an earlier one and all its files carry one number.
int64_t FreeSetNumber(const std::set<std::string>& taken, const std::vector<std::string>& patterns,
                      int64_t first);

// The same over the names in a folder (an unreadable folder counts as empty).
int64_t FreeSetNumber(const std::filesystem::path& folder,
                      const std::vector<std::string>& patterns, int64_t first);

// Every file a capture or a recording may write for one number: the snapshots, the frame, the
// record, the lossless copies and the videos. Captures and recordings share the record's name,
// so both keep clear of each other's numbers.
const std::vector<std::string>& CaptureSetPatterns();

}  // namespace morvik
