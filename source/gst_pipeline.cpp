#include "source/gst_pipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <opencv2/imgproc.hpp>
#include <system_error>
#include <thread>

#include "pixel/detached.h"
#include "source/source.h"

namespace morvik {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The slice in which waits look at the bus and at a cancel request.
constexpr std::chrono::milliseconds kSlice{50};
// How long the end of a pipeline waits for its streaming threads before leaving it behind.
constexpr std::chrono::milliseconds kTeardownWait{300};

GstClockTime Nanoseconds(std::chrono::milliseconds wait) {
  return GstClockTime(std::max<int64_t>(wait.count(), 0)) * GST_MSECOND;
}

bool InitGstreamer(std::string& error) {
  static std::once_flag once;
  static bool ready = false;
  static std::string why;
  std::call_once(once, [] {
    GError* failure = nullptr;
    ready = gst_init_check(nullptr, nullptr, &failure) == TRUE;
    if (!ready) why = failure != nullptr ? failure->message : "GStreamer does not start";
    if (failure != nullptr) g_error_free(failure);
  });
  if (!ready) error = why;
  return ready;
}

// The first appsink among the pipeline's sinks, with a reference of its own; null if none.
GstElement* FindAppSink(GstElement* pipeline) {
  if (GST_IS_APP_SINK(pipeline)) return GST_ELEMENT(gst_object_ref(pipeline));
  if (!GST_IS_BIN(pipeline)) return nullptr;
  GstElement* found = nullptr;
  GstIterator* it = gst_bin_iterate_sinks(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  bool more = true;
  while (more && found == nullptr) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK: {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (GST_IS_APP_SINK(element)) found = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(it);
        break;
      default:
        more = false;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

// The caps the appsink asks for: the layouts that are converted, the program's own first. A
// pipeline whose last element offers none of them is left to negotiate freely, so that its frames
// arrive and are refused by the name of their layout.
constexpr const char* kWantedCaps =
    "video/x-raw, format=(string){BGR, GRAY8}; "
    "video/x-raw, format=(string){BGRx, BGRA, RGB, RGBx, RGBA, I420, NV12, YUY2, UYVY}";

void AskForConvertibleCaps(GstElement* sink) {
  GstCaps* wanted = gst_caps_from_string(kWantedCaps);
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  GstCaps* offered = pad != nullptr ? gst_pad_peer_query_caps(pad, nullptr) : nullptr;
  if (offered == nullptr || gst_caps_can_intersect(wanted, offered)) {
    gst_app_sink_set_caps(GST_APP_SINK(sink), wanted);
  }
  if (offered != nullptr) gst_caps_unref(offered);
  if (pad != nullptr) gst_object_unref(pad);
  gst_caps_unref(wanted);
}

// The one-line text of an error message on the bus.
std::string ErrorText(GstMessage* message) {
  GError* failure = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &failure, &debug);
  std::string text = "GStreamer error";
  if (GST_MESSAGE_SRC(message) != nullptr) {
    gchar* name = gst_object_get_name(GST_MESSAGE_SRC(message));
    if (name != nullptr) text += std::string(" in ") + name;
    g_free(name);
  }
  text += ": ";
  text += failure != nullptr ? failure->message : "unknown";
  if (failure != nullptr) g_error_free(failure);
  g_free(debug);
  return text;
}

// Converts one sample to 8-bit samples; false with a reason when its layout is refused.
bool ConvertSample(GstSample* sample, cv::Mat& out, double& rate, std::string& reason) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (caps == nullptr || buffer == nullptr) {
    reason = "GStreamer gave a frame without a format";
    return false;
  }
  const GstStructure* structure = gst_caps_get_structure(caps, 0);
  const std::string media = gst_structure_get_name(structure);
  if (media != "video/x-raw") {
    reason = "frames of the kind '" + media + "' are not read; end the pipeline in raw video";
    return false;
  }
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps)) {
    reason = "GStreamer gave raw video with incomplete caps";
    return false;
  }
  const char* name = gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info));
  const std::string layout = name != nullptr ? name : "unknown";
  rate = info.fps_d > 0 ? double(info.fps_n) / double(info.fps_d) : 0.0;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    reason = "cannot read a GStreamer frame in the layout " + layout;
    return false;
  }
  RawPlane planes[GST_VIDEO_MAX_PLANES];
  const int count = int(GST_VIDEO_FRAME_N_PLANES(&frame));
  for (int i = 0; i < count; ++i) {
    planes[i].data = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i));
    planes[i].stride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i));
  }
  const cv::Size size(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
  bool ok = false;
  try {
    ok = ConvertRawFrame(layout, size, planes, count, out, reason);
  } catch (const cv::Exception& e) {
    reason = e.code == cv::Error::StsNoMem ? OutOfMemoryWhile("converting a frame") : e.what();
  } catch (const std::bad_alloc&) {
    reason = OutOfMemoryWhile("converting a frame");
  }
  gst_video_frame_unmap(&frame);
  return ok;
}

}  // namespace

struct GstPipeline::Elements {
  GstElement* pipeline = nullptr;
  GstElement* sink = nullptr;
  GstBus* bus = nullptr;

  // Stopping a pipeline waits for each streaming thread to leave its element, and one may never
  // leave (filesrc stuck in a read of a silent FIFO) or only after a long time (a stage asleep
  // over a frame). The teardown runs on a thread of its own; when it has not finished within
  // kTeardownWait, the pipeline is left to finish on its own, counted as a thread left behind.
  ~Elements() {
    struct Teardown {
      GstElement* pipeline;
      GstElement* sink;
      GstBus* bus;
      std::mutex mutex;
      std::condition_variable finished;
      bool done = false;
      bool leftBehind = false;
      void Run() {
        if (pipeline != nullptr) gst_element_set_state(pipeline, GST_STATE_NULL);
        if (bus != nullptr) gst_object_unref(bus);
        if (sink != nullptr) gst_object_unref(sink);
        if (pipeline != nullptr) gst_object_unref(pipeline);
      }
    };
    auto teardown = std::make_shared<Teardown>();
    teardown->pipeline = pipeline;
    teardown->sink = sink;
    teardown->bus = bus;
    std::thread thread;
    try {
      thread = std::thread([teardown] {
        teardown->Run();
        std::lock_guard lock(teardown->mutex);
        teardown->done = true;
        teardown->finished.notify_all();
        if (teardown->leftBehind) NoteThreadLeftBehindDone();
      });
    } catch (const std::system_error&) {
      teardown->Run();
      return;
    }
    std::unique_lock lock(teardown->mutex);
    if (teardown->finished.wait_for(lock, kTeardownWait, [&] { return teardown->done; })) {
      lock.unlock();
      thread.join();
      return;
    }
    teardown->leftBehind = true;
    NoteThreadLeftBehind();
    thread.detach();
  }
};

GstPipeline::GstPipeline(std::unique_ptr<Elements> elements) : elements_(std::move(elements)) {}

GstPipeline::~GstPipeline() = default;

std::string GstPipeline::TakeError() {
  GstMessage* message = gst_bus_pop_filtered(elements_->bus, GST_MESSAGE_ERROR);
  if (message == nullptr) return {};
  std::string text = ErrorText(message);
  gst_message_unref(message);
  return text;
}

std::unique_ptr<GstPipeline> GstPipeline::Start(const std::string& text,
                                                std::chrono::milliseconds timeout,
                                                const std::function<bool()>& cancelled,
                                                std::string& error) {
  const std::string prefix = "GStreamer pipeline does not start";
  std::string why;
  if (!InitGstreamer(why)) {
    error = prefix + ": " + why;
    return nullptr;
  }
  auto elements = std::make_unique<Elements>();
  GError* failure = nullptr;
  elements->pipeline = gst_parse_launch(text.c_str(), &failure);
  if (failure != nullptr) {
    error = prefix + ": " + failure->message + ": " + text;
    g_error_free(failure);
    return nullptr;
  }
  if (elements->pipeline == nullptr) {
    error = prefix + ": " + text;
    return nullptr;
  }
  gst_object_ref_sink(elements->pipeline);
  elements->sink = FindAppSink(elements->pipeline);
  if (elements->sink == nullptr) {
    error = prefix + ": it must end in appsink: " + text;
    return nullptr;
  }
  elements->bus = gst_element_get_bus(elements->pipeline);
  // One frame waits in the sink while the reader converts the one before.
  gst_app_sink_set_max_buffers(GST_APP_SINK(elements->sink), 2);
  gst_app_sink_set_drop(GST_APP_SINK(elements->sink), FALSE);
  AskForConvertibleCaps(elements->sink);

  std::unique_ptr<GstPipeline> pipeline(new GstPipeline(std::move(elements)));
  Elements& e = *pipeline->elements_;
  if (gst_element_set_state(e.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    const std::string reason = pipeline->TakeError();
    error = prefix + (reason.empty() ? "" : ": " + reason) + ": " + text;
    return nullptr;
  }
  // Started means: the first frame has come.
  const auto giveUp = SteadyClock::now() + timeout;
  for (;;) {
    if (cancelled && cancelled()) {
      error = "opening cancelled";
      return nullptr;
    }
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(e.sink), Nanoseconds(kSlice));
    if (sample != nullptr) {
      std::string reason;
      const bool ok = ConvertSample(sample, pipeline->first_, pipeline->rate_, reason);
      gst_sample_unref(sample);
      if (!ok) {
        error = reason;
        return nullptr;
      }
      pipeline->size_ = pipeline->first_.size();
      return pipeline;
    }
    const std::string reason = pipeline->TakeError();
    if (!reason.empty()) {
      error = prefix + ": " + reason + ": " + text;
      return nullptr;
    }
    if (gst_app_sink_is_eos(GST_APP_SINK(e.sink))) {
      error = prefix + ": it ended before its first frame: " + text;
      return nullptr;
    }
    if (SteadyClock::now() >= giveUp) {
      error = prefix + " within " + SecondsText(timeout) + ": " + text;
      return nullptr;
    }
  }
}

GstPipeline::Pull GstPipeline::Next(std::chrono::milliseconds wait, cv::Mat& out,
                                    std::string& reason) {
  if (!first_.empty()) {
    out = first_;
    first_.release();
    return Pull::Frame;
  }
  GstAppSink* sink = GST_APP_SINK(elements_->sink);
  GstSample* sample = gst_app_sink_try_pull_sample(sink, Nanoseconds(wait));
  if (sample != nullptr) {
    double rate = rate_;
    const bool ok = ConvertSample(sample, out, rate, reason);
    gst_sample_unref(sample);
    // Looking at the bus also clears it of the messages nobody reads; an error kept here is told
    // once the frames before it are taken.
    if (pendingError_.empty()) pendingError_ = TakeError();
    return ok ? Pull::Frame : Pull::Failed;
  }
  // A failing element also ends the stream: its error, when there is one, comes first.
  reason = pendingError_.empty() ? TakeError() : pendingError_;
  if (!reason.empty()) return Pull::Failed;
  return gst_app_sink_is_eos(sink) ? Pull::End : Pull::Nothing;
}

namespace {

// Copies `rows` rows of `bytes` bytes from a plane into a contiguous buffer, repeating the last
// row and column up to `toRows` rows of `toBytes` bytes (even sizes for the 4:2:x conversions).
void CopyPlane(const RawPlane& plane, int rows, size_t bytes, int toRows, size_t toBytes,
               size_t pixelBytes, unsigned char* to) {
  for (int r = 0; r < toRows; ++r) {
    const unsigned char* from = plane.data + size_t(std::min(r, rows - 1)) * plane.stride;
    unsigned char* row = to + size_t(r) * toBytes;
    std::memcpy(row, from, bytes);
    for (size_t at = bytes; at + pixelBytes <= toBytes; at += pixelBytes) {
      std::memcpy(row + at, row + bytes - pixelBytes, pixelBytes);
    }
  }
}

struct PackedLayout {
  const char* name;
  int channels;
  int code;  // conversion to the program's order, -1 for none
};

constexpr PackedLayout kPacked[] = {
    {"BGR", 3, -1},
    {"GRAY8", 1, -1},
    {"BGRA", 4, -1},
    {"BGRx", 4, cv::COLOR_BGRA2BGR},
    {"RGB", 3, cv::COLOR_RGB2BGR},
    {"RGBx", 4, cv::COLOR_RGBA2BGR},
    {"RGBA", 4, cv::COLOR_RGBA2BGRA},
};

}  // namespace

bool ConvertRawFrame(const std::string& layout, cv::Size size, const RawPlane* planes,
                     int planeCount, cv::Mat& out, std::string& reason) {
  if (size.width < 1 || size.height < 1) {
    reason = "GStreamer gave an empty frame";
    return false;
  }
  const int w = size.width, h = size.height;
  // The 4:2:x layouts are converted at even sizes, the last column and row repeated.
  const int halfW = (w + 1) / 2, halfH = (h + 1) / 2;
  const int evenW = 2 * halfW, evenH = 2 * halfH;
  cv::Mat converted;
  if ((layout == "I420" || layout == "NV12") && planeCount >= 2) {
    cv::Mat buffer(evenH + evenH / 2, evenW, CV_8UC1);
    unsigned char* to = buffer.data;
    CopyPlane(planes[0], h, size_t(w), evenH, size_t(evenW), 1, to);
    to += size_t(evenW) * size_t(evenH);
    if (layout == "I420") {
      if (planeCount < 3) {
        reason = "GStreamer gave I420 without its chroma planes";
        return false;
      }
      CopyPlane(planes[1], halfH, size_t(halfW), halfH, size_t(halfW), 1, to);
      CopyPlane(planes[2], halfH, size_t(halfW), halfH, size_t(halfW), 1,
                to + size_t(halfW) * size_t(halfH));
      cv::cvtColor(buffer, converted, cv::COLOR_YUV2BGR_I420);
    } else {
      CopyPlane(planes[1], halfH, size_t(evenW), halfH, size_t(evenW), 2, to);
      cv::cvtColor(buffer, converted, cv::COLOR_YUV2BGR_NV12);
    }
  } else if ((layout == "YUY2" || layout == "UYVY") && planeCount >= 1) {
    cv::Mat buffer(h, evenW, CV_8UC2);
    CopyPlane(planes[0], h, size_t(evenW) * 2, h, size_t(evenW) * 2, 4, buffer.data);
    cv::cvtColor(buffer, converted,
                 layout == "YUY2" ? cv::COLOR_YUV2BGR_YUY2 : cv::COLOR_YUV2BGR_UYVY);
  } else {
    const PackedLayout* packed = nullptr;
    for (const PackedLayout& p : kPacked) {
      if (layout == p.name) packed = &p;
    }
    if (packed == nullptr || planeCount < 1) {
      reason = "frames in the layout " + layout +
               " cannot be converted; end the pipeline in BGR, GRAY8, I420, NV12, YUY2 or UYVY";
      return false;
    }
    cv::Mat buffer(h, w, CV_MAKETYPE(CV_8U, packed->channels));
    const size_t bytes = size_t(w) * size_t(packed->channels);
    CopyPlane(planes[0], h, bytes, h, bytes, size_t(packed->channels), buffer.data);
    if (packed->code < 0) {
      out = buffer;
      return true;
    }
    cv::cvtColor(buffer, out, packed->code);
    return true;
  }
  out = converted.cols == w && converted.rows == h ? converted
                                                   : converted(cv::Rect(0, 0, w, h)).clone();
  return true;
}

}  // namespace morvik
