#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace morvik {

// How a file written whole takes its name.
enum class Placing {
  NeverReplace,  // linked: a name that is taken stays as it is (EEXIST)
  Replace,       // renamed over whatever holds the name
};

// Writes `size` bytes under `path` whole or not at all: into `path`.part (where a part left by
// a write that was cut off is removed first), which then takes the final name. Returns 0, or the
// errno of the step that failed; nothing of the write is left behind then.
int WriteWholeFile(const std::filesystem::path& path, const void* data, size_t size,
                   Placing placing);

// The text of an errno value in lower case, to follow a colon ("no space left on device").
std::string ErrorText(int error);

// Writes bytes under a name that must not exist yet, whole or not at all (WriteWholeFile, never
// replacing). False when any step failed.
bool WriteFileOnce(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

}  // namespace morvik
