/*
 * Finds a number under which a whole set of files can be written without meeting a name already in
 * the folder. The folder's names are gathered first, then numbers are tried upward until none of
 * the names made from the patterns is among them.
 */
#include "record/capture_numbers.h"

#include <system_error>

namespace morvik {

// Keeps the low 32 bits: 2147483648 becomes -2147483648, and the file names then carry the minus
// sign.
int32_t ClockNumber(int64_t seconds) {
  return static_cast<int32_t>(static_cast<uint32_t>(seconds));
}

std::vector<std::string> NumberedNames(const std::vector<std::string>& patterns, int64_t number) {
  std::vector<std::string> names;
  names.reserve(patterns.size());
  const std::string digits = std::to_string(number);
  for (const std::string& pattern : patterns) {
    std::string name = pattern;
    const size_t at = name.find('#');
    if (at != std::string::npos) name.replace(at, 1, digits);
    names.push_back(std::move(name));
  }
  return names;
}

int64_t FreeSetNumber(const std::set<std::string>& taken, const std::vector<std::string>& patterns,
                      int64_t first) {
  // Each taken name can block one number only, so a free one lies within taken.size() + 1.
  for (int64_t number = first;; ++number) {
    // With EDGE7.JPG and SOURCE8.avi taken and 7 as the start, one name blocks 7, another blocks
    // 8, and 9 is returned.
    bool free = true;
    for (const std::string& name : NumberedNames(patterns, number)) {
      if (taken.count(name) != 0) {
        free = false;
        break;
      }
    }
    if (free) return number;
  }
}

int64_t FreeSetNumber(const std::filesystem::path& folder,
                      const std::vector<std::string>& patterns, int64_t first) {
  std::set<std::string> taken;
  std::error_code ec;
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
  // The error-code forms keep an unreadable folder from throwing; if the walk breaks off, the
  // names read so far still count.
  for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end;
       it.increment(ec)) {
    taken.insert(it->path().filename().string());
  }
  return FreeSetNumber(taken, patterns, first);
}

const std::vector<std::string>& CaptureSetPatterns() {
  static const std::vector<std::string> patterns = {
      "SOURCE#.JPG", "COLOR#.JPG", "EDGE#.JPG", "FRAME#.png", "MORVIK#.json", "SOURCE#.png",
      "COLOR#.png",  "EDGE#.png",  "SOURCE#.avi", "COLOR#.avi", "EDGE#.avi"};
  return patterns;
}

}  // namespace morvik
