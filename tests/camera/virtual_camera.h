#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "pixel/detached.h"
#include "record/capture_record.h"
#include "tests/support/files.h"

namespace morvik::testing {

// The device the camera tests use: camera 0.
inline constexpr char kCameraDevice[] = "/dev/video0";

// Waits, up to a minute, until no source's reader is left behind: a camera released while its
// reader was still inside a read (a large frame on a slow machine) is let go by that reader only
// when the read returns, and opening the camera before then finds it busy.
inline bool CameraReadersFinished() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ThreadsLeftBehind() > 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ThreadsLeftBehind() == 0;
}

// The driver name of /dev/video0, or "" when there is no such device or it does not answer.
inline std::string CameraDriver() {
  const int fd = ::open(kCameraDevice, O_RDWR | O_NONBLOCK);
  if (fd < 0) return "";
  v4l2_capability caps{};
  const bool known = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
  ::close(fd);
  return known ? reinterpret_cast<const char*>(caps.driver) : "";
}

// Waits up to 10 s (a safety net on an emulated machine) for `ready`, looking every 20 ms.
inline bool WaitForCamera(bool (*ready)()) {
  for (int i = 0; i < 500; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

// Removes the kernel's virtual camera, as if it were unplugged; true once /dev/video0 no longer
// answers. It fails while a program still holds the camera.
inline bool RemoveVirtualCamera() {
  if (std::system("rmmod vivid") != 0) return false;
  return WaitForCamera([] { return CameraDriver().empty(); });
}

// Loads the kernel's virtual camera, when the machine says where its module is
// ($MORVIK_VIVID_MODULE, with the options in $MORVIK_VIVID_OPTIONS); true once /dev/video0 answers.
inline bool LoadVirtualCamera() {
  const char* module = std::getenv("MORVIK_VIVID_MODULE");
  if (module == nullptr || *module == '\0') return false;
  const char* options = std::getenv("MORVIK_VIVID_OPTIONS");
  const std::string line =
      std::string("insmod '") + module + "' " + (options != nullptr ? options : "");
  if (std::system(line.c_str()) != 0) return false;
  return WaitForCamera([] { return CameraDriver() == "vivid"; });
}

// Loads the virtual camera again (after an unplug, which leaves its module loaded).
inline bool ReloadVirtualCamera() {
  // A module already gone is no failure here: the load says whether the camera is back.
  const int removed = std::system("rmmod vivid 2>/dev/null");
  (void)removed;
  return LoadVirtualCamera();
}

// Why the camera tests cannot run here; "" when /dev/video0 is the kernel's virtual camera.
inline std::string WhyNoVirtualCamera() {
  std::string driver = CameraDriver();
  if (driver.empty() && ReloadVirtualCamera()) driver = CameraDriver();
  if (driver.empty()) {
    return "no camera at /dev/video0 (scripts/camera-vm.sh runs these tests with one)";
  }
  if (driver != "vivid") {
    return "/dev/video0 is a '" + driver + "' camera, not the kernel's virtual camera";
  }
  return "";
}

// Sets camera controls with v4l2-ctl ("brightness=40,horizontal_flip=1"); true when it took them.
inline bool SetCameraControl(const std::string& assignments) {
  const std::string line =
      std::string("v4l2-ctl -d ") + kCameraDevice + " -c " + assignments + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}
inline bool SetCameraControl(const std::string& name, const std::string& value) {
  return SetCameraControl(name + "=" + value);
}

// A control's current value as v4l2-ctl reads it, up to the first space ("menu: 4 (Menu Item 4)"
// gives "4").
inline std::string ReadCameraControl(const std::string& name) {
  const std::string line = std::string("v4l2-ctl -d ") + kCameraDevice + " -C " + name + " 2>&1";
  std::string text;
  if (FILE* pipe = ::popen(line.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
  }
  const size_t colon = text.find(": ");
  if (colon == std::string::npos) return text;
  text = text.substr(colon + 2);
  return text.substr(0, text.find_first_of(" \n"));
}

// The control named `name` in a record's camera controls, or null.
inline const ControlValue* RecordedControl(const CaptureRecord& record, const std::string& name) {
  if (!record.cameraControls) return nullptr;
  for (const ControlValue& c : *record.cameraControls) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The tests of camera 0, skipped (and saying why) where /dev/video0 is not the virtual camera.
class VirtualCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyNoVirtualCamera();
    if (!why.empty()) GTEST_SKIP() << why;
    // Every test starts from the camera's own picture, with the controls the tests change at
    // their defaults and no faults injected.
    SetCameraControl(
        "brightness=128,horizontal_flip=0,gain_automatic=1,menu=3,percentage_of_dropped_buffers=0");
  }
};

}  // namespace morvik::testing
