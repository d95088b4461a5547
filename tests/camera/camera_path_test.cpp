// The camera path on the kernel's interface: each raw layout the virtual camera offers turned
// into the right colours, the camera listed by name, and a camera another program holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "source/source_list.h"
#include "source/v4l2_camera.h"
#include "tests/camera/virtual_camera.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using morvik::V4l2Camera;
using morvik::testing::ReadAll;
using morvik::testing::ScratchFolder;

// The layouts the camera offers, as its driver lists them.
std::vector<uint32_t> OfferedLayouts() {
  std::vector<uint32_t> layouts;
  const int fd = ::open(morvik::testing::kCameraDevice, O_RDWR | O_NONBLOCK);
  if (fd < 0) return layouts;
  v4l2_fmtdesc description{};
  description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (description.index = 0; ::ioctl(fd, VIDIOC_ENUM_FMT, &description) == 0;
       ++description.index) {
    layouts.push_back(description.pixelformat);
  }
  ::close(fd);
  return layouts;
}

struct LayoutRow {
  const char* name;
  uint32_t code;
};

class CameraLayouts : public morvik::testing::VirtualCameraTest,
                      public ::testing::WithParamInterface<LayoutRow> {};

// The camera's picture is eight bars of 75 % colour; each bar's centre, below the text the camera
// writes over the top, has the bar's colour in every layout.
TEST_P(CameraLayouts, GiveTheColourBarsColours) {
  const LayoutRow& row = GetParam();
  const std::vector<uint32_t> offered = OfferedLayouts();
  if (std::find(offered.begin(), offered.end(), row.code) == offered.end()) {
    GTEST_SKIP() << "the camera does not offer " << row.name;
  }
  ASSERT_TRUE(morvik::testing::SetCameraControl("test_pattern", "0"));
  std::string error;
  std::unique_ptr<V4l2Camera> camera = V4l2Camera::Open(0, error, {row.code});
  ASSERT_TRUE(camera) << error;
  ASSERT_EQ(camera->layout(), row.code);
  ASSERT_TRUE(camera->SetSize(640, 480));
  cv::Mat frame;
  std::string reason;
  ASSERT_TRUE(camera->Read(frame, reason, [] { return false; })) << reason;
  ASSERT_EQ(frame.type(), CV_8UC3);
  ASSERT_EQ(frame.size(), cv::Size(640, 480));
  // Blue, green, red at 75 %: white, yellow, cyan, green, magenta, red, blue, black.
  const int on = 191;
  const cv::Vec3i bars[8] = {{on, on, on}, {0, on, on}, {on, on, 0}, {0, on, 0},
                             {on, 0, on},  {0, 0, on},  {on, 0, 0}, {0, 0, 0}};
  for (int bar = 0; bar < 8; ++bar) {
    const int x = (2 * bar + 1) * frame.cols / 16;
    const cv::Scalar mean = cv::mean(frame(cv::Rect(x - 4, frame.rows * 3 / 4 - 4, 8, 8)));
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(mean[c], bars[bar][c], 12) << row.name << ", bar " << bar << ", channel " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Camera, CameraLayouts,
                         ::testing::Values(LayoutRow{"YUYV", V4L2_PIX_FMT_YUYV},
                                           LayoutRow{"UYVY", V4L2_PIX_FMT_UYVY},
                                           LayoutRow{"YVYU", V4L2_PIX_FMT_YVYU},
                                           LayoutRow{"NV12", V4L2_PIX_FMT_NV12},
                                           LayoutRow{"NV21", V4L2_PIX_FMT_NV21},
                                           LayoutRow{"YU12", V4L2_PIX_FMT_YUV420},
                                           LayoutRow{"YV12", V4L2_PIX_FMT_YVU420},
                                           LayoutRow{"RGB3", V4L2_PIX_FMT_RGB24},
                                           LayoutRow{"BGR3", V4L2_PIX_FMT_BGR24}),
                         RowName);

using CameraListing = morvik::testing::VirtualCameraTest;

// The Source menu's camera entries name camera 0 by the name its driver gives it.
TEST_F(CameraListing, NamesCameraZero) {
  const std::vector<morvik::CameraEntry> cameras = morvik::ListCameras();
  ASSERT_FALSE(cameras.empty());
  EXPECT_EQ(cameras.front().index, 0);
  EXPECT_EQ(cameras.front().menuText, "Camera 0: vivid-000-vid-cap");
  EXPECT_EQ(cameras.front().sourceText, "camera:0");
}

using CameraBusy = morvik::testing::VirtualCameraTest;

// A second program on the camera another one streams from says that the camera is busy.
TEST_F(CameraBusy, SecondProgramSaysSo) {
  ScratchFolder first("first"), second("second");
  const pid_t pid = morvik::testing::Spawn(
      first.path(), MORVIK_PROCESS_PATH,
      {"--camera", "320x180", "--output", first.path().string(), "camera:0"});
  ASSERT_GT(pid, 0);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists(first / "SOURCE2.png") && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool streaming = fs::exists(first / "SOURCE2.png");
  const auto run = morvik::testing::RunInFolder(
      second.path(), std::string(MORVIK_PROCESS_PATH) + " --camera 320x180 --frames 1 camera:0");
  ::kill(pid, SIGTERM);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ASSERT_TRUE(streaming) << ReadAll(first / "err.txt");
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("camera 0 is busy: another program is using it"), std::string::npos)
      << run.err;
}

}  // namespace
