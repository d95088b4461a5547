/*
 * Gives a test an empty scratch directory, named after its tag, process id and running test, for
 * as long as the object lives.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace morvik::testing {

// A folder of the test's own under $TMPDIR (or /tmp), removed with everything in it at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Two folders alive in one test need different tags, or the second constructor empties the
    // first.
    std::string name = "morvik-" + tag + "-" + std::to_string(::getpid()) + "-" +
                       (test != nullptr ? test->name() : "x");
    for (char& c : name) {
      // A parameterized test's name holds a slash ("Reads/Empty"), which would nest folders.
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // Without the error code a failed removal would throw from the destructor and terminate the
    // run.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace morvik::testing
