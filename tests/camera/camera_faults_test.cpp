// How the headless command tells the virtual camera's faults: an unplug, a stream that does not
// start, a fatal streaming error, damaged and refused buffers, and frames the camera drops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "source/source.h"
#include "tests/camera/virtual_camera.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using morvik::testing::ReadAll;
using morvik::testing::ScratchFolder;
using morvik::testing::SetCameraControl;
using SteadyClock = std::chrono::steady_clock;

// Waits up to 120 s (a safety net on an emulated machine) for `ready`, looking every 10 ms.
bool WaitFor(const std::function<bool()>& ready) {
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(120);
  while (!ready()) {
    if (SteadyClock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits for process `pid` to end, for at most 120 s (then kills it); its exit status, or -1
// when a signal ended it or it had to be killed.
int WaitForExit(pid_t pid) {
  int raw = 0;
  const bool ended = WaitFor([&] { return ::waitpid(pid, &raw, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
    return -1;
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The text of the one record the recording wrote into `folder`, or "" when there is none.
std::string RecordingRecord(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("MORVIK", 0) == 0 && entry.path().extension() == ".json") {
      return ReadAll(entry.path());
    }
  }
  return "";
}

// A fault told to the camera with one of its controls, before the run starts or while it
// streams, and the reason the run must end with.
struct FaultRow {
  const char* name;
  const char* control;
  bool beforeStart;
  const char* reason;
};

class CameraFaults : public morvik::testing::VirtualCameraTest,
                     public ::testing::WithParamInterface<FaultRow> {
 protected:
  void TearDown() override {
    // An unplugged camera comes back for the tests after this one.
    if (morvik::testing::CameraDriver().empty()) morvik::testing::ReloadVirtualCamera();
  }
};

TEST_P(CameraFaults, EndTheRunWithTheirReason) {
  const FaultRow& row = GetParam();
  ScratchFolder folder(row.name);
  fs::create_directory(folder / "frames");
  fs::create_directory(folder / "recording");
  if (row.beforeStart) {
    ASSERT_TRUE(SetCameraControl(row.control, "1"));
  }
  const pid_t pid = morvik::testing::Spawn(
      folder.path(), MORVIK_PROCESS_PATH,
      {"--camera", "320x180", "--verbose", "--output", (folder / "frames").string(), "--record",
       (folder / "recording").string(), "camera:0"});
  ASSERT_GT(pid, 0);
  SteadyClock::time_point told;
  if (!row.beforeStart) {
    // The fault comes once frames flow: the second frame's images have been written.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder / "frames" / "SOURCE2.png"); }))
        << ReadAll(folder / "err.txt");
    ASSERT_TRUE(SetCameraControl(row.control, "1"));
    told = SteadyClock::now();
  }
  const int status = WaitForExit(pid);
  if (!row.beforeStart) {
    // Measured, not checked: how long the run took to end once the fault was in.
    std::cout << row.name << ": ended "
              << std::chrono::duration<double>(SteadyClock::now() - told).count()
              << " s after the fault\n";
  }
  const std::string out = ReadAll(folder / "out.txt"), err = ReadAll(folder / "err.txt");
  EXPECT_EQ(status, 3) << err;
  EXPECT_NE(err.find(row.reason), std::string::npos) << err;
  if (row.beforeStart) {
    EXPECT_NE(err.find("gave no frame"), std::string::npos) << err;
    return;
  }
  EXPECT_NE(out.find(std::string("ended: source failed: ") + row.reason), std::string::npos)
      << out;
  EXPECT_NE(out.find("dropped by the camera: "), std::string::npos) << out;
  // The recording's record says that the source failed, and that the recording is incomplete.
  const std::string record = RecordingRecord(folder / "recording");
  EXPECT_NE(record.find(std::string("source failed: ") + row.reason), std::string::npos) << record;
  EXPECT_TRUE(std::regex_search(record, std::regex("\"complete\": *false"))) << record;
}

INSTANTIATE_TEST_SUITE_P(
    Camera, CameraFaults,
    ::testing::Values(
        FaultRow{"unplug", "disconnect", false, "camera 0 was disconnected"},
        FaultRow{"stream_on_error", "inject_vidioc_streamon_error", true,
                 "camera 0 did not start streaming (VIDIOC_STREAMON"},
        FaultRow{"fatal_streaming_error", "inject_fatal_streaming_error", false,
                 "camera 0 stopped with a fatal streaming error"},
        FaultRow{"damaged_buffer", "inject_v4l2_buf_flag_error", false,
                 "camera 0 handed out a damaged frame"},
        FaultRow{"refused_buffer", "inject_vidioc_qbuf_error", false,
                 "camera 0 refused a frame buffer back (VIDIOC_QBUF"}),
    RowName);

using CameraDrops = morvik::testing::VirtualCameraTest;

// Frames the camera drops are counted, and the stream goes on.
TEST_F(CameraDrops, AreCountedAndTheStreamGoesOn) {
  ASSERT_TRUE(SetCameraControl("percentage_of_dropped_buffers", "50"));
  std::string error;
  std::unique_ptr<morvik::FrameSource> camera = morvik::OpenSource("camera:0", error);
  ASSERT_TRUE(camera) << error;
  camera->Set(morvik::SourceProperty::FrameWidth, 320);
  camera->Set(morvik::SourceProperty::FrameHeight, 180);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(camera->Take(std::chrono::seconds(60)), morvik::FrameStatus::Ready)
        << camera->endReason();
  }
  SetCameraControl("percentage_of_dropped_buffers", "0");
  // Half of about 20 frame periods: far more than two.
  EXPECT_GE(camera->droppedFrames(), 2);
}

}  // namespace
