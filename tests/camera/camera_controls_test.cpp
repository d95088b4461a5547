// The camera's own controls on the virtual camera: listed, each kind set right, read-only ones
// refused, and what brightness and a flip do to the frames.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "source/camera_controls.h"
#include "tests/camera/virtual_camera.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace {

using morvik::CameraControls;
using morvik::testing::ReadCameraControl;
using morvik::testing::RunInFolder;
using morvik::testing::ScratchFolder;
using morvik::testing::SetCameraControl;

// One frame of camera 0 through the headless command with `options`; empty when it failed.
cv::Mat OneFrame(const std::string& options) {
  ScratchFolder folder("frame");
  const auto run = RunInFolder(folder.path(), std::string(MORVIK_PROCESS_PATH) +
                                                  " --camera 640x480 --frames 1 --output . " +
                                                  options + " camera:0");
  EXPECT_EQ(run.status, 0) << run.err;
  return cv::imread((folder / "SOURCE1.png").string(), cv::IMREAD_COLOR);
}

struct KindRow {
  const char* name;
  const char* control;
  const char* value;
  const char* readBack;  // what v4l2-ctl then reads
};

class CameraControlKinds : public morvik::testing::VirtualCameraTest,
                           public ::testing::WithParamInterface<KindRow> {};

// Each kind of control takes its value as the driver then holds it.
TEST_P(CameraControlKinds, AreSetRight) {
  const KindRow& row = GetParam();
  std::string error;
  auto controls = CameraControls::Open(0, error);
  ASSERT_TRUE(controls) << error;
  ASSERT_TRUE(controls->SetAssignment(std::string(row.control) + "=" + row.value, error)) << error;
  EXPECT_EQ(ReadCameraControl(row.control), row.readBack);
  ASSERT_TRUE(controls->ResetToDefaults(error)) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Camera, CameraControlKinds,
    ::testing::Values(KindRow{"integer", "integer_32_bits", "-123456", "-123456"},
                      KindRow{"integer64", "integer_64_bits", "-9000000000", "-9000000000"},
                      KindRow{"boolean", "boolean", "0", "0"},
                      KindRow{"menu_by_number", "menu", "4", "4"},
                      KindRow{"menu_by_text", "menu", "Menu Item 1", "1"},
                      KindRow{"integer_menu", "integer_menu", "7", "7"},
                      KindRow{"bitmask", "bitmask", "0x00400010", "4194320"},
                      KindRow{"string", "string", "abc", "'abc'"}),
    RowName);

using CameraControlsTest = morvik::testing::VirtualCameraTest;

// The listing names the controls by class, with their kind and range.
TEST_F(CameraControlsTest, ListedByClass) {
  ScratchFolder folder("list");
  const auto run =
      RunInFolder(folder.path(), std::string(MORVIK_PROCESS_PATH) + " --list-controls");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* line :
       {"User Controls\n", "  brightness (int): min=0 max=255 step=1 default=128",
        "  horizontal_flip (bool): min=0 max=1 default=0", "  button (button)\n",
        "    3: Menu Item 3\n", " read-only\n", "Vivid Controls\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
  }
}

// A read-only control, a control the camera lacks and a value out of range are refused, each
// with a message, and the run does not start.
TEST_F(CameraControlsTest, RefusalsAreTold) {
  const struct {
    const char* assignment;
    const char* message;
  } rows[] = {
      {"read_only_integer_32_bits=5", "read_only_integer_32_bits is read-only"},
      {"no_such_control=1", "camera 0 has no control 'no_such_control'"},
      {"brightness=300", "out of its range 0 to 255"},
      {"brightness=bright", "brightness takes a whole number"},
      // The camera's menu skips its second entry.
      {"menu=2", "menu has no entry 2 (its entries: 1, 3, 4)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.assignment);
    ScratchFolder folder("refused");
    const auto run = RunInFolder(folder.path(), std::string(MORVIK_PROCESS_PATH) +
                                                    " --frames 1 --control " + row.assignment +
                                                    " camera:0");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
  }
}

// Brightness moves the frame's mean level; a horizontal flip mirrors the picture.
TEST_F(CameraControlsTest, ChangeTheFrames) {
  const cv::Mat dark = OneFrame("--control brightness=40");
  const cv::Mat bright = OneFrame("--control brightness=220");
  const cv::Mat plain = OneFrame("--control brightness=128");
  const cv::Mat flipped = OneFrame("--control horizontal_flip=1");
  ASSERT_FALSE(dark.empty());
  ASSERT_FALSE(bright.empty());
  EXPECT_GT(cv::mean(bright)[1], cv::mean(dark)[1] + 40);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(flipped.empty());
  // The bars below the text the camera writes over the top; the text itself changes.
  const cv::Rect bars(0, plain.rows / 2, plain.cols, plain.rows / 2);
  cv::Mat mirrored;
  cv::flip(plain(bars), mirrored, 1);
  // The camera's chroma is shared by pairs of pixels, so the bars' edges may move by one.
  EXPECT_LT(cv::norm(mirrored, flipped(bars), cv::NORM_L1) / double(bars.area()), 10.0);
  EXPECT_GT(cv::norm(plain(bars), flipped(bars), cv::NORM_L1) / double(bars.area()), 30.0);
}

}  // namespace
