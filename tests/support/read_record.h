#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "record/capture_record.h"
#include "tests/support/files.h"

namespace morvik::testing {

// The record in the file at `path`; a record that does not read fails the test, naming the file
// and the reason, and gives an empty record.
inline CaptureRecord ReadRecordFile(const std::filesystem::path& path) {
  std::string error;
  auto record = ParseCaptureRecord(ReadAll(path), error);
  EXPECT_TRUE(record) << path << ": " << error;
  return record.value_or(CaptureRecord{});
}

}  // namespace morvik::testing
