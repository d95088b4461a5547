#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvik {

// A video capture device that can deliver frames.
struct CameraEntry {
  int index = 0;           // N of /dev/videoN, the camera number of the source text
  std::string name;        // the device's own name ("Integrated Webcam")
  std::string sourceText;  // "camera:N"
  std::string menuText;    // "Camera N: Integrated Webcam"
};

// Tells whether device N captures video: true or false when it could be asked, nothing when it
// could not be opened.
using CaptureProbe = std::function<std::optional<bool>(int index)>;

// Asks /dev/videoN for its capabilities.
std::optional<bool> ProbeVideoDevice(int index);

// The video devices listed in a folder laid out as /sys/class/video4linux (one "videoN" folder
// each with a "name" file), those that capture video, by number. A device the probe cannot open
// counts when it is the first node of its hardware (its "index" file is 0 or absent), which
// leaves out the metadata nodes that cameras add beside their capture node.
std::vector<CameraEntry> ListCameras(const std::filesystem::path& root = "/sys/class/video4linux",
                                     const CaptureProbe& probe = ProbeVideoDevice);

// A name for the source a text names: "Camera N", the file's name, the pipeline, "Test Pattern".
std::string DefaultSourceName(const std::string& sourceText);

// The recent-sources list with `text` put first: no repeats, at most `limit` entries.
std::vector<std::string> WithRecent(std::vector<std::string> recent, const std::string& text,
                                    size_t limit = 5);

}  // namespace morvik
