// Camera 0 through the headless command, on the kernel's virtual camera: every size it offers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "tests/camera/virtual_camera.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace {

using morvik::testing::RunInFolder;
using morvik::testing::ScratchFolder;
using morvik::testing::VirtualCameraTest;

// The discrete sizes the camera offers in its current pixel layout, as the driver lists them.
std::vector<cv::Size> OfferedSizes() {
  std::vector<cv::Size> sizes;
  const int fd = ::open(morvik::testing::kCameraDevice, O_RDWR | O_NONBLOCK);
  if (fd < 0) return sizes;
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (::ioctl(fd, VIDIOC_G_FMT, &format) == 0) {
    v4l2_frmsizeenum size{};
    size.pixel_format = format.fmt.pix.pixelformat;
    for (size.index = 0; ::ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        sizes.emplace_back(int(size.discrete.width), int(size.discrete.height));
      }
    }
  }
  ::close(fd);
  return sizes;
}

using CameraSizes = VirtualCameraTest;

// Asked for each size it offers, the camera hands out frames of that size.
TEST_F(CameraSizes, EachOfferedSizeIsTheFrameSize) {
  const std::vector<cv::Size> sizes = OfferedSizes();
  ASSERT_GE(sizes.size(), 2u) << "the camera lists fewer sizes than it should";
  for (const cv::Size& size : sizes) {
    const std::string asked = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(asked);
    ScratchFolder folder(asked);
    const auto run = RunInFolder(folder.path(), std::string(MORVIK_PROCESS_PATH) +
                                                    " --frames 1 --camera " + asked +
                                                    " --output . camera:0");
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    const cv::Mat first = cv::imread((folder / "SOURCE1.png").string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(first.size(), size);
  }
}

}  // namespace
