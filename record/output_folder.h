#pragma once

#include <filesystem>
#include <string>

namespace morvik {

// What became of a folder the program is to write into.
struct OutputFolder {
  bool usable = false;   // it exists (now) and takes new files
  bool created = false;  // it was missing and has been made
  std::string problem;   // when not usable: why, to follow the folder's name ("is not a folder")
};

// Makes sure `folder` (empty: the current folder) exists and takes new files: a missing folder
// whose parent exists is made; the test is a file of a new name, made exclusively and removed,
// so no file of the user's is touched. The problem names the real reason: a part of the path
// that is not a folder or cannot be entered, a name or path too long, a loop of links, no
// permission, a read-only file system, a file system that takes no files.
OutputFolder PrepareOutputFolder(const std::filesystem::path& folder);

}  // namespace morvik
