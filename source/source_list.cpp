/*
 * Finds the capture devices of a Linux machine and makes the texts that name sources. ListCameras
 * walks the sysfs folder, takes each number from the entry's name and lets the probe decide
 * whether the node captures, falling back on an attribute file when the probe has no answer. The
 * "camera:N" text it builds is a form ParseSourceText reads, and DefaultSourceName uses that same
 * parser to shorten a text. WithRecent works on its list alone.
 */
#include "source/source_list.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "source/source_text.h"

namespace morvik {

namespace {

// The first line of a small attribute file, without its line end; nothing when it is missing.
std::optional<std::string> ReadAttribute(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// N of a "videoN" name, or -1.
int DeviceNumber(const std::string& name) {
  // The size limits leave one to four digits, so n stays at or below 9999: it cannot overflow, and
  // ParseSourceText takes the same range of camera numbers. "video" alone has size 5 and is
  // refused.
  if (name.rfind("video", 0) != 0 || name.size() == 5 || name.size() > 9) return -1;
  int n = 0;
  for (size_t i = 5; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

std::optional<bool> ProbeVideoDevice(int index) {
  const std::string path = "/dev/video" + std::to_string(index);
  // Non-blocking: a device in use by a running stream answers at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  v4l2_capability caps{};
  const bool asked = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
  ::close(fd);
  if (!asked) return std::nullopt;
  // `capabilities` covers the whole physical device and `device_caps` just the opened node, so the
  // latter is what tells a metadata node from the capture node beside it.
  const uint32_t own = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps
                                                                   : caps.capabilities;
  return (own & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

std::vector<CameraEntry> ListCameras(const std::filesystem::path& root,
                                     const CaptureProbe& probe) {
  std::vector<CameraEntry> cameras;
  std::error_code ec;
  // Errors go into `ec` instead of being thrown: a folder that does not exist gives an empty list,
  // and an error midway ends the walk with the cameras found so far.
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end;
       it.increment(ec)) {
    const int index = DeviceNumber(it->path().filename().string());
    if (index < 0) continue;
    std::optional<bool> captures = probe ? probe(index) : std::nullopt;
    if (!captures) {
      const std::optional<std::string> node = ReadAttribute(it->path() / "index");
      captures = !node || *node == "0";
    }
    if (!*captures) continue;
    CameraEntry camera;
    camera.index = index;
    camera.name = ReadAttribute(it->path() / "name").value_or("");
    camera.sourceText = "camera:" + std::to_string(index);
    camera.menuText = "Camera " + std::to_string(index) +
                      (camera.name.empty() ? "" : ": " + camera.name);
    cameras.push_back(std::move(camera));
  }
  std::sort(cameras.begin(), cameras.end(),
            [](const CameraEntry& a, const CameraEntry& b) { return a.index < b.index; });
  return cameras;
}

std::string DefaultSourceName(const std::string& sourceText) {
  const ParsedSource parsed = ParseSourceText(sourceText);
  if (!parsed.description) return sourceText;
  const SourceDescription& d = *parsed.description;
  switch (d.kind) {
    case SourceKind::Camera:
      return "Camera " + std::to_string(d.cameraIndex);
    case SourceKind::File:
      return std::filesystem::path(d.path).filename().string();
    case SourceKind::Gstreamer:
      return d.pipeline;
    case SourceKind::Pattern: {
      // Patterns with options are told apart by them, so recent entries do not look alike.
      const size_t colon = sourceText.find(':');
      if (colon == std::string::npos || colon + 1 == sourceText.size()) return "Test Pattern";
      std::string options = sourceText.substr(colon + 1);
      // The step of 2 passes the comma and blank just written; without it the same comma would be
      // found again for ever. "size=640x480,fast" becomes "size=640x480, fast".
      for (size_t i = 0; (i = options.find(',', i)) != std::string::npos; i += 2) {
        options.replace(i, 1, ", ");
      }
      return "Test Pattern (" + options + ")";
    }
  }
  return sourceText;
}

std::vector<std::string> WithRecent(std::vector<std::string> recent, const std::string& text,
                                    size_t limit) {
  // Stored lists may have been edited by hand: repeats and empty entries go too.
  std::vector<std::string> list = {text};
  // The search covers what `list` already holds, `text` included, so an older copy of `text` drops
  // out and the first of several repeats keeps its place.
  for (std::string& entry : recent) {
    if (!entry.empty() && std::find(list.begin(), list.end(), entry) == list.end()) {
      list.push_back(std::move(entry));
    }
  }
  if (list.size() > limit) list.resize(limit);
  return list;
}

}  // namespace morvik
