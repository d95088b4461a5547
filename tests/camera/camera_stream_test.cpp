// Camera 0 as the stream opens it, on the kernel's virtual camera: every size it offers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "source/source.h"
#include "tests/camera/virtual_camera.h"

namespace {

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

// Asked for each size it offers, camera 0 hands out frames of that size, and reports it.
TEST_F(CameraSizes, EachOfferedSizeIsTheFrameSize) {
  const std::vector<cv::Size> sizes = OfferedSizes();
  ASSERT_GE(sizes.size(), 2u) << "the camera lists fewer sizes than it should";
  for (const cv::Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ASSERT_TRUE(morvik::testing::CameraReadersFinished()) << "the last size's reader never ended";
    std::string error;
    std::unique_ptr<morvik::FrameSource> camera = morvik::OpenSource("camera:0", error);
    ASSERT_TRUE(camera) << error;
    camera->Set(morvik::SourceProperty::FrameWidth, size.width);
    camera->Set(morvik::SourceProperty::FrameHeight, size.height);
    EXPECT_EQ(camera->Get(morvik::SourceProperty::FrameWidth), size.width);
    EXPECT_EQ(camera->Get(morvik::SourceProperty::FrameHeight), size.height);
    ASSERT_EQ(camera->Take(std::chrono::seconds(60)), morvik::FrameStatus::Ready)
        << camera->endReason();
    EXPECT_EQ(camera->frame()->mat.size(), size);
  }
}

}  // namespace
