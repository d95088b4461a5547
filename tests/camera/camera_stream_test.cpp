// Camera 0 as the stream opens it, on the kernel's virtual camera: every size it offers, the rate
// it is asked for, and an open of it again while the last stream still lets it go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "source/source.h"
#include "stream/controller.h"
#include "stream/controls.h"
#include "tests/camera/virtual_camera.h"
#include "tests/stream/fakes.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace {

using morvik::testing::VirtualCameraTest;
using SteadyClock = std::chrono::steady_clock;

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

// A rate the camera offers, and how many frames the run takes at it.
struct RateRow {
  const char* name;
  double rate;
  int frames;
};

// Failures name the row rather than its bytes.
void PrintTo(const RateRow& row, std::ostream* out) {
  *out << row.name;
}

class CameraRates : public VirtualCameraTest, public ::testing::WithParamInterface<RateRow> {};

// Asked for a rate it offers, camera 0 gives its frames at that rate, as the headless command
// measures it between the frames' arrivals. The camera's own rate is 5 frames/s, far outside what
// the check allows for either row; 10 frames/s is kept under the machine's software emulation,
// where a pass at this size takes about 50 ms (60 ms with the emulation's two cores shared).
// The slow row takes few frames, so that each frame's period counts for much in its measure.
TEST_P(CameraRates, AreMeasuredNearTheRequest) {
  const RateRow& row = GetParam();
  morvik::testing::ScratchFolder folder(row.name);
  const auto run = morvik::testing::RunInFolder(
      folder.path(), std::string(MORVIK_PROCESS_PATH) + " --camera 320x180 --fps " +
                         std::to_string(row.rate) + " --frames " + std::to_string(row.frames) +
                         " camera:0");
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch rate;
  ASSERT_TRUE(std::regex_search(run.out, rate, std::regex("rate: ([0-9.]+) frames/s"))) << run.out;
  // The driver keeps its rate to the guest's clock; the arrivals measured carry the delays of
  // a loaded machine, a few tens of milliseconds over spans of two and three seconds.
  EXPECT_NEAR(std::stod(rate[1]), row.rate, 0.15 * row.rate) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Camera, CameraRates,
                         ::testing::Values(RateRow{"two_per_second", 2, 5},
                                           RateRow{"ten_per_second", 10, 31}),
                         RowName);

// Whether another descriptor holds the camera's frame buffers (a stream on it not yet let go).
bool CameraHeld() {
  const int fd = ::open(morvik::testing::kCameraDevice, O_RDWR | O_NONBLOCK);
  if (fd < 0) return true;
  v4l2_requestbuffers none{};
  none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  none.memory = V4L2_MEMORY_MMAP;
  const bool busy = ::ioctl(fd, VIDIOC_REQBUFS, &none) != 0 && errno == EBUSY;
  ::close(fd);
  return busy;
}

using CameraReopen = VirtualCameraTest;

// "Open Video" at once after "Close Video" on the same camera opens it only once the last stream
// has let it go, saying so while it waits, and then streams. The stream is closed just after a
// frame has come: its reader is then waiting for the next one, which it gives up only at the end
// of its wait's slice of 100 ms, so the release takes most of that slice.
TEST_F(CameraReopen, WaitsForTheLastStreamsRelease) {
  using namespace std::chrono_literals;
  morvik::StreamSettings settings = morvik::testing::InitialisedSettings();
  settings.cameraWidth = 320;
  settings.cameraHeight = 180;
  settings.framesPerSecond = 2;
  settings.imageWidth = 160;
  settings.imageHeight = 120;
  morvik::testing::RecordingPanel panel;
  morvik::StreamController controller(settings, panel, "camera:0");
  controller.SetOpenGrace(0ms);
  std::atomic<int> opens{0};
  std::atomic<bool> heldAtReopen{false};
  SteadyClock::time_point closed, reopened;
  const morvik::StreamController::SourceOpener open = controller.sourceOpener();
  controller.SetSourceOpener([&, open](const std::string& text, std::string& error) {
    if (++opens == 2) {
      reopened = SteadyClock::now();
      heldAtReopen = CameraHeld();
    }
    return open(text, error);
  });
  const auto framesShown = [&] {
    return panel.Count(std::string("show ") + morvik::control::kSourceView);
  };
  // Advances the stream until `done`, for at most a minute (a safety net).
  const auto advanceUntil = [&](const std::function<bool()>& done,
                                std::chrono::milliseconds wait) {
    const auto giveUp = SteadyClock::now() + 60s;
    while (!done()) {
      if (SteadyClock::now() > giveUp) return false;
      controller.Advance(wait);
    }
    return true;
  };

  controller.OnOpenVideo();
  ASSERT_TRUE(advanceUntil([&] { return framesShown() >= 2; }, 1000ms)) << panel.calls.back();
  // The next frame: the step that shows it returns as soon as the pass is done.
  const int before = framesShown();
  ASSERT_TRUE(advanceUntil([&] { return framesShown() > before; }, 1000ms));
  controller.OnCloseVideo();
  closed = SteadyClock::now();
  const size_t fromClose = panel.calls.size();
  controller.OnOpenVideo();
  const int shownBefore = framesShown();
  // Two frames of the stream again, or the end of the open that failed.
  ASSERT_TRUE(advanceUntil(
      [&] {
        const morvik::StreamPhase phase = controller.phase();
        return framesShown() >= shownBefore + 2 || phase == morvik::StreamPhase::Closed ||
               phase == morvik::StreamPhase::Stopped;
      },
      1ms))
      << panel.calls.back();
  const auto waited = reopened - closed;
  std::cout << "the second open began " << std::chrono::duration<double>(waited).count()
            << " s after the close\n";

  EXPECT_EQ(opens, 2);
  EXPECT_FALSE(heldAtReopen) << "the second open began while the first stream held the camera";
  std::vector<std::string> notes;
  for (size_t i = fromClose; i < panel.calls.size(); ++i) {
    if (panel.calls[i].rfind("note ", 0) == 0) notes.push_back(panel.calls[i].substr(5));
  }
  // The stream looks at the open about every millisecond: a wait that outlasts many of its looks
  // is told. (A machine so loaded that the pass outlasts the reader's slice may leave almost no
  // wait, and the camera free at once.)
  if (waited > 20ms) {
    EXPECT_NE(std::find(notes.begin(), notes.end(), "waiting for the release of camera:0"),
              notes.end())
        << ::testing::PrintToString(notes);
  }
  EXPECT_EQ(controller.phase(), morvik::StreamPhase::Running) << panel.calls.back();
  EXPECT_GE(framesShown(), shownBefore + 2);
  EXPECT_TRUE(controller.lastOpenError().empty()) << controller.lastOpenError();
  controller.OnCloseVideo();
}

}  // namespace
