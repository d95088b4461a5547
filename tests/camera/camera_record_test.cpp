// The records of a run on camera 0 hold the camera's controls as the frames were taken at them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "record/capture_record.h"
#include "tests/camera/virtual_camera.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using morvik::CaptureRecord;
using morvik::ControlValue;
using morvik::testing::RecordedControl;

// The record MORVIK<n>.json in `folder` (the only one there), read; none when it is not there or
// does not read.
std::optional<CaptureRecord> OnlyRecord(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("MORVIK", 0) == 0 && entry.path().extension() == ".json") {
      std::string error;
      std::optional<CaptureRecord> record =
          morvik::ParseCaptureRecord(morvik::testing::ReadAll(entry.path()), error);
      EXPECT_TRUE(record) << entry.path() << ": " << error;
      return record;
    }
  }
  ADD_FAILURE() << "no record in " << folder;
  return std::nullopt;
}

using CameraRecords = morvik::testing::VirtualCameraTest;

// The run's record (--output) and the recording's (--record) give the value of every control
// the run set, a menu's with its entry, and the others' as they stood.
TEST_F(CameraRecords, HoldTheControlsTheFramesWereTakenAt) {
  morvik::testing::ScratchFolder folder("records");
  fs::create_directory(folder / "out");
  fs::create_directory(folder / "recording");
  ASSERT_TRUE(morvik::testing::SetCameraControl("string", "abc"));
  const auto run = morvik::testing::RunInFolder(
      folder.path(), std::string(MORVIK_PROCESS_PATH) +
                         " --camera 320x180 --frames 2 --control brightness=40 --control menu=4"
                         " --output out --record recording camera:0");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* kind : {"out", "recording"}) {
    SCOPED_TRACE(kind);
    const std::optional<CaptureRecord> record = OnlyRecord(folder / kind);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->cameraControls) << "the record has no camera controls";
    const ControlValue* brightness = RecordedControl(*record, "brightness");
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->value, (std::variant<int64_t, std::string>(int64_t(40))));
    EXPECT_EQ(brightness->kind, "int");
    EXPECT_EQ(brightness->group, "User Controls");
    const ControlValue* menu = RecordedControl(*record, "menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->value, (std::variant<int64_t, std::string>(int64_t(4))));
    EXPECT_EQ(menu->label, "Menu Item 4");
    const ControlValue* text = RecordedControl(*record, "string");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->value, (std::variant<int64_t, std::string>(std::string("abc"))));
    // A button has no value to record.
    EXPECT_EQ(RecordedControl(*record, "button"), nullptr);
  }
}

}  // namespace
