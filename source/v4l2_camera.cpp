/*
 * Reads frames from a Linux camera through V4L2 memory-mapped buffers and turns them into OpenCV
 * images. Open picks a layout that both the camera offers and Convert can read, and SetSize and
 * SetRate adjust it while no stream runs. The first Read calls Start, which maps and queues the
 * buffers; each Read then takes one filled buffer, converts it and queues it again. layout_, size_
 * and bytesPerLine_ mirror the driver's format through ReadFormat, and Convert depends on them to
 * interpret the bytes. Stop undoes Start, also when it got only part of the way.
 */
#include "source/v4l2_camera.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "source/device_control.h"

namespace morvik {

namespace {

// The layouts taken when the caller names none, in the order they are preferred: compressed
// frames first (they let large sizes reach their rate), then the packed and planar YUV layouts,
// then plain colour and grey.
const std::vector<uint32_t>& PreferredLayouts() {
  // Converts takes membership in this list as proof that a layout can be read, so each entry needs
  // its case in V4l2Camera::Convert; add or remove the two together.
  static const std::vector<uint32_t> layouts = {
      V4L2_PIX_FMT_MJPEG,  V4L2_PIX_FMT_JPEG,   V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,
      V4L2_PIX_FMT_YVYU,   V4L2_PIX_FMT_NV12,   V4L2_PIX_FMT_NV21,   V4L2_PIX_FMT_YUV420,
      V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_BGR24,  V4L2_PIX_FMT_RGB24,  V4L2_PIX_FMT_GREY};
  return layouts;
}

// Whether frames of `code` can be turned into BGR.
bool Converts(uint32_t code) {
  const auto& all = PreferredLayouts();
  return std::find(all.begin(), all.end(), code) != all.end();
}

}  // namespace

// A layout code packs four characters, the first in the lowest byte, so the shifts 0, 8, 16 and 24
// give them in reading order. Short codes are padded with blanks, which are left out: 'Y', '1',
// '6', ' ' gives "Y16".
std::string LayoutName(uint32_t code) {
  std::string name;
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = char((code >> shift) & 0xff);
    if (c != ' ' && c != '\0') name += c;
  }
  return name;
}

// Stop comes first because its requests to the driver still need the open descriptor.
V4l2Camera::~V4l2Camera() {
  Stop();
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<V4l2Camera> V4l2Camera::Open(int index, std::string& error,
                                             const std::vector<uint32_t>& layouts) {
  const std::string name = "camera " + std::to_string(index);
  const std::string path = "/dev/video" + std::to_string(index);
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno == EBUSY ? name + " is busy: another program is using it"
                           : name + " does not open";
    return nullptr;
  }
  // The object owns the descriptor from here on, so each early return below closes it through the
  // destructor.
  std::unique_ptr<V4l2Camera> camera(new V4l2Camera(index, fd));
  v4l2_capability caps{};
  if (DeviceControl(fd, VIDIOC_QUERYCAP, &caps) != 0) {
    error = errno == ENODEV ? name + " was disconnected" : name + " does not open";
    return nullptr;
  }
  const uint32_t has = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps
                                                                   : caps.capabilities;
  // Streaming is required because frames arrive solely through queued buffers; there is no path
  // that uses plain read().
  if (!(has & V4L2_CAP_VIDEO_CAPTURE) || !(has & V4L2_CAP_STREAMING)) {
    error = name + " does not open: " + path + " is not a camera that streams";
    return nullptr;
  }
  // The layouts the camera offers, then the first wanted one among them.
  std::vector<uint32_t> offered;
  v4l2_fmtdesc description{};
  description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The driver numbers its layouts from 0 without gaps, and the first index it refuses ends the
  // list.
  for (description.index = 0; DeviceControl(fd, VIDIOC_ENUM_FMT, &description) == 0;
       ++description.index) {
    offered.push_back(description.pixelformat);
  }
  uint32_t chosen = 0;
  // The outer loop runs over the wanted layouts, so their order decides and not the driver's: a
  // camera that lists YUYV before MJPEG still gets MJPEG when the caller names none.
  for (uint32_t wanted : layouts.empty() ? PreferredLayouts() : layouts) {
    if (Converts(wanted) && std::find(offered.begin(), offered.end(), wanted) != offered.end()) {
      chosen = wanted;
      break;
    }
  }
  if (chosen == 0) {
    error = name + " does not open: it offers no layout this program reads";
    if (!layouts.empty()) error = name + " does not offer " + LayoutName(layouts.front());
    return nullptr;
  }
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Starting from the current format keeps the camera's present size; just the layout and the
  // field order are changed.
  if (DeviceControl(fd, VIDIOC_G_FMT, &format) != 0) {
    error = camera->Failed("VIDIOC_G_FMT", errno, "does not open");
    return nullptr;
  }
  format.fmt.pix.pixelformat = chosen;
  format.fmt.pix.field = V4L2_FIELD_ANY;
  if (DeviceControl(fd, VIDIOC_S_FMT, &format) != 0) {
    error = errno == EBUSY ? name + " is busy: another program is using it"
                           : camera->Failed("VIDIOC_S_FMT", errno, "does not open");
    return nullptr;
  }
  // A driver may answer VIDIOC_S_FMT with success and put another layout in place of the one asked
  // for, so the format is read back and compared.
  if (!camera->ReadFormat() || camera->layout_ != chosen) {
    error = name + " does not open: it does not keep the layout " + LayoutName(chosen);
    return nullptr;
  }
  return camera;
}

// Takes over the format the driver really has. When the request fails the three fields keep their
// old values.
bool V4l2Camera::ReadFormat() {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (DeviceControl(fd_, VIDIOC_G_FMT, &format) != 0) return false;
  layout_ = format.fmt.pix.pixelformat;
  size_ = cv::Size(int(format.fmt.pix.width), int(format.fmt.pix.height));
  bytesPerLine_ = format.fmt.pix.bytesperline;
  return true;
}

bool V4l2Camera::SetSize(int width, int height) {
  // The format belongs to the buffers already mapped, so it is not changed during a stream.
  if (streaming_ || width <= 0 || height <= 0) return false;
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (DeviceControl(fd_, VIDIOC_G_FMT, &format) != 0) return false;
  format.fmt.pix.width = uint32_t(width);
  format.fmt.pix.height = uint32_t(height);
  format.fmt.pix.field = V4L2_FIELD_ANY;
  const bool taken = DeviceControl(fd_, VIDIOC_S_FMT, &format) == 0;
  // Done even after a refusal, so that the fields keep matching the driver. The driver may also
  // settle on a nearby size: a true result means that the request was taken, and size_ tells what
  // came of it.
  ReadFormat();
  return taken && layout_ == format.fmt.pix.pixelformat;
}

bool V4l2Camera::SetRate(double framesPerSecond) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (streaming_ || !(framesPerSecond > 0 && framesPerSecond <= 1000)) return false;
  v4l2_streamparm parameters{};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (DeviceControl(fd_, VIDIOC_G_PARM, &parameters) != 0 ||
      !(parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
    return false;
  }
  // The frame period as a fraction in thousandths of a frame, so 29.97 stays 29.97.
  parameters.parm.capture.timeperframe.numerator = 1000;
  // The 0.5 rounds to the nearest whole number: 29.97 gives 29970, a period of 1000/29970 seconds.
  // Plain truncation could lose a thousandth to the binary form of the rate.
  parameters.parm.capture.timeperframe.denominator = uint32_t(framesPerSecond * 1000.0 + 0.5);
  return DeviceControl(fd_, VIDIOC_S_PARM, &parameters) == 0;
}

// Turns the driver's frame period upside down: 1000/29970 gives 29.97. Zero means that the rate is
// not known, and the test on the numerator avoids dividing by it.
double V4l2Camera::rate() const {
  v4l2_streamparm parameters{};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (DeviceControl(fd_, VIDIOC_G_PARM, &parameters) != 0) return 0;
  const v4l2_fract& period = parameters.parm.capture.timeperframe;
  return period.numerator == 0 ? 0 : double(period.denominator) / period.numerator;
}

// Words a failed call, with a disconnected camera put before all else. `error` is passed by value
// because the query below may overwrite errno. The result reads like "camera 0 gave no frame
// buffers (mmap: ...)".
std::string V4l2Camera::Failed(const char* what, int error, const char* failure) const {
  const std::string name = "camera " + std::to_string(index_);
  if (error == ENODEV) return name + " was disconnected";
  // An error of a device that no longer answers is the unplug itself.
  v4l2_capability caps{};
  if (DeviceControl(fd_, VIDIOC_QUERYCAP, &caps) != 0 && errno == ENODEV) {
    return name + " was disconnected";
  }
  // The buffer queue answers every call with EIO once the driver has declared the stream broken.
  if (error == EIO && streaming_) failure = "stopped with a fatal streaming error";
  return name + " " + failure + " (" + what + ": " + std::strerror(error) + ")";
}

bool V4l2Camera::Start(std::string& reason) {
  const std::string name = "camera " + std::to_string(index_);
  v4l2_requestbuffers request{};
  // Four is a request; the driver may grant another number and writes it back into `count`, which
  // the loop below uses.
  request.count = 4;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (DeviceControl(fd_, VIDIOC_REQBUFS, &request) != 0) {
    reason = errno == EBUSY ? name + " is busy: another program is using it"
                            : Failed("VIDIOC_REQBUFS", errno, "gave no frame buffers");
    return false;
  }
  if (request.count == 0) {
    reason = name + " gave no frame buffers";
    return false;
  }
  // Each buffer is looked up, mapped and queued in index order, so its position in buffers_ equals
  // the driver's index, and Read finds the memory by that index.
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (DeviceControl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) {
      reason = Failed("VIDIOC_QUERYBUF", errno, "gave no frame buffers");
      return false;
    }
    void* data = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                        buffer.m.offset);
    if (data == MAP_FAILED) {
      reason = Failed("mmap", errno, "gave no frame buffers");
      return false;
    }
    // Recorded before it is queued, so that Stop also unmaps a buffer the driver then refuses.
    buffers_.push_back({data, buffer.length});
    if (DeviceControl(fd_, VIDIOC_QBUF, &buffer) != 0) {
      reason = Failed("VIDIOC_QBUF", errno, "refused a frame buffer");
      return false;
    }
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (DeviceControl(fd_, VIDIOC_STREAMON, &type) != 0) {
    reason = Failed("VIDIOC_STREAMON", errno, "did not start streaming");
    return false;
  }
  // Set only once the stream runs. After an earlier failure it stays false, and Stop skips the
  // stream-off request but still releases what was mapped.
  streaming_ = true;
  return true;
}

// The order matters: the stream ends first, so the driver no longer fills the memory, then the
// mappings go, and last the driver's buffers, which it may refuse to free while they are mapped. A
// second call finds nothing left to do.
void V4l2Camera::Stop() {
  if (streaming_) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    DeviceControl(fd_, VIDIOC_STREAMOFF, &type);
    streaming_ = false;
  }
  for (const Buffer& buffer : buffers_) ::munmap(buffer.data, buffer.length);
  if (!buffers_.empty()) {
    buffers_.clear();
    // The zeroed `count` is what makes this request free the buffers.
    v4l2_requestbuffers release{};
    release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    release.memory = V4L2_MEMORY_MMAP;
    DeviceControl(fd_, VIDIOC_REQBUFS, &release);
  }
}

// Waits for one frame and gives it in `out`. False with `reason` left alone means that `stopping`
// asked for the end; the failures set `reason`.
bool V4l2Camera::Read(cv::Mat& out, std::string& reason, const std::function<bool()>& stopping) {
  const std::string name = "camera " + std::to_string(index_);
  if (!streaming_ && !Start(reason)) return false;
  for (;;) {
    if (stopping()) return false;
    pollfd ready{fd_, POLLIN, 0};
    // The wait is cut into pieces of 100 ms so that `stopping` is asked again even when the camera
    // sends nothing.
    const int polled = ::poll(&ready, 1, 100);
    if (polled < 0 && errno != EINTR) {
      reason = Failed("poll", errno, "could not be waited for");
      return false;
    }
    // A timeout and a wait interrupted by a signal both just start another round.
    if (polled <= 0) continue;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    // The poll flags are not looked at: an error condition also wakes poll, and this call then
    // fails with the errno that tells the cause.
    if (DeviceControl(fd_, VIDIOC_DQBUF, &buffer) != 0) {
      const int error = errno;
      // The descriptor is non-blocking, so a wake-up without a finished frame shows up as EAGAIN
      // and the wait goes on.
      if (error == EAGAIN) continue;
      reason = Failed("VIDIOC_DQBUF", error, "handed out no frame");
      return false;
    }
    if (buffer.flags & V4L2_BUF_FLAG_ERROR) {
      reason = name + " handed out a damaged frame (the driver marked buffer " +
               std::to_string(buffer.index) + " with an error)";
      return false;
    }
    const int64_t sequence = buffer.sequence;
    // A gap in the driver's numbering counts as lost frames: 10 after 7 adds 2, for 8 and 9. A
    // number that goes back adds nothing, and a negative lastSequence_ means there is no earlier
    // frame to compare with.
    if (lastSequence_ >= 0 && sequence > lastSequence_ + 1) {
      dropped_ += sequence - lastSequence_ - 1;
    }
    lastSequence_ = sequence;
    bool converted = false;
    // The driver's index and byte count are held to the mapped buffers, so Convert never gets a
    // length beyond the mapping.
    if (buffer.index < buffers_.size()) {
      converted = Convert(static_cast<const uint8_t*>(buffers_[buffer.index].data),
                          std::min<size_t>(buffer.bytesused, buffers_[buffer.index].length), out);
    }
    // Queued again only after the conversion, as the driver may overwrite the memory from here on.
    // This happens before `converted` is tested, so a frame that cannot be read does not cost the
    // stream a buffer.
    if (DeviceControl(fd_, VIDIOC_QBUF, &buffer) != 0) {
      reason = Failed("VIDIOC_QBUF", errno, "refused a frame buffer back");
      return false;
    }
    if (!converted) {
      reason = name + " handed out a " + LayoutName(layout_) + " frame of " +
               std::to_string(buffer.bytesused) + " bytes, " + std::to_string(bytesPerLine_) +
               " a row, which does not hold " + std::to_string(size_.width) + "x" +
               std::to_string(size_.height);
      return false;
    }
    return true;
  }
}

// Fills `out` with pixels of its own, so it stays valid once the buffer is queued again. False
// means too few bytes, an odd size in a 4:2:0 layout, or a picture that does not decode.
bool V4l2Camera::Convert(const uint8_t* data, size_t bytes, cv::Mat& out) const {
  const int width = size_.width, height = size_.height;
  // cv::Mat takes a non-const pointer even for input; the samples are only read.
  uint8_t* samples = const_cast<uint8_t*>(data);
  const auto packed = [&](int type, int bytesPerSample, int code) {
    // A reported row length of 0, or one too short, falls back to the tight one. YUYV at 640x480
    // has rows of 1280 bytes and so needs 614400.
    const size_t stride = std::max<size_t>(bytesPerLine_, size_t(width) * bytesPerSample);
    if (bytes < stride * height) return false;
    const cv::Mat raw(height, width, type, samples, stride);
    // A negative code means no colour conversion: BGR24 is copied as it is, and GREY gives a
    // one-channel image, not BGR.
    if (code < 0) {
      raw.copyTo(out);
    } else {
      cv::cvtColor(raw, out, code);
    }
    return true;
  };
  // The 4:2:0 layouts: a full-size luma plane, then chroma at half the height in one plane of
  // the luma's row length (NV12, NV21) or two of half of it (YU12, YV12). Rows longer than the
  // width are packed first.
  const auto planar = [&](int code, bool interleaved) {
    const size_t stride = std::max<size_t>(bytesPerLine_, size_t(width));
    // Chroma is halved both ways, so both sides must be even. 640x480 with tight rows needs 640 *
    // 480 * 3 / 2 = 460800 bytes.
    if (width % 2 != 0 || height % 2 != 0 || bytes < stride * height * 3 / 2) return false;
    cv::Mat raw(height * 3 / 2, width, CV_8UC1, samples);
    if (stride != size_t(width)) {
      // A single row step cannot describe luma rows and half-length chroma rows at once, so padded
      // frames are copied into a tight image. `from` and `to` carry on from one call of `rows` to
      // the next, which makes the order of the planes matter.
      raw = cv::Mat(height * 3 / 2, width, CV_8UC1);
      const uint8_t* from = samples;
      uint8_t* to = raw.data;
      const auto rows = [&](int count, size_t in, size_t length) {
        for (int y = 0; y < count; ++y, from += in, to += length) std::memcpy(to, from, length);
      };
      rows(height, stride, size_t(width));
      if (interleaved) {
        rows(height / 2, stride, size_t(width));
      } else {
        // Two planes of height / 2 rows each make `height` rows of half length: for 640x480, 480
        // rows of 320 bytes.
        rows(height, stride / 2, size_t(width) / 2);
      }
    }
    cv::cvtColor(raw, out, code);
    return true;
  };
  switch (layout_) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
      // The dimensions come from the compressed picture itself and are not compared with size_;
      // data that does not decode gives an empty image.
      out = cv::imdecode(cv::Mat(1, int(bytes), CV_8UC1, samples), cv::IMREAD_COLOR);
      return !out.empty();
    case V4L2_PIX_FMT_YUYV:
      return packed(CV_8UC2, 2, cv::COLOR_YUV2BGR_YUYV);
    case V4L2_PIX_FMT_UYVY:
      return packed(CV_8UC2, 2, cv::COLOR_YUV2BGR_UYVY);
    case V4L2_PIX_FMT_YVYU:
      return packed(CV_8UC2, 2, cv::COLOR_YUV2BGR_YVYU);
    case V4L2_PIX_FMT_NV12:
      return planar(cv::COLOR_YUV2BGR_NV12, true);
    case V4L2_PIX_FMT_NV21:
      return planar(cv::COLOR_YUV2BGR_NV21, true);
    case V4L2_PIX_FMT_YUV420:
      return planar(cv::COLOR_YUV2BGR_I420, false);
    case V4L2_PIX_FMT_YVU420:
      return planar(cv::COLOR_YUV2BGR_YV12, false);
    case V4L2_PIX_FMT_BGR24:
      return packed(CV_8UC3, 3, -1);
    case V4L2_PIX_FMT_RGB24:
      return packed(CV_8UC3, 3, cv::COLOR_RGB2BGR);
    case V4L2_PIX_FMT_GREY:
      return packed(CV_8UC1, 1, -1);
  }
  return false;
}

}  // namespace morvik
