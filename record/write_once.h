#pragma once

#include <filesystem>
#include <vector>

namespace morvik {

// Writes bytes under a name that must not exist yet: through a temporary name, so that a
// write that fails leaves nothing under the final one. False when any step failed.
bool WriteFileOnce(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

}  // namespace morvik
