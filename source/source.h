// The source library: every kind of frame source (cameras, files, still pictures, GStreamer
// pipelines, the test pattern), the texts that name them, opening off the caller's thread,
// releases and the wait for them, a stream's source from open to release (SourceKeeper), the
// camera list and the quieting of the libraries' messages.
// It needs only the pixel library. This header is its face: the source and how one is opened.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "pixel/image.h"
#include "source/source_text.h"

namespace morvik {

// The properties a source is asked for and reports.
enum class SourceProperty { FrameWidth, FrameHeight, FramesPerSecond };

// The outcome of a frame request.
enum class FrameStatus {
  Ready,     // a frame was taken; frame() holds it
  NotReady,  // no frame arrived within the wait; ask again
  Ended,     // the source delivers no more frames
};

// A duration as the messages give it: its seconds with "%g", then " s" ("3 s", "0.1 s").
std::string SecondsText(std::chrono::duration<double> duration);

// Every error and end reason a source gives when memory ran out while it opened or read begins
// with this, so that a caller can tell it from a fault of the source itself.
inline constexpr char kOutOfMemoryReason[] = "out of memory";

// The reason for memory that ran out while a source was doing `what` ("reading a frame").
std::string OutOfMemoryWhile(const std::string& what);

// Whether a source's error or end reason says that memory ran out.
bool IsOutOfMemoryReason(const std::string& reason);

// The end reason of a raw Motion-JPEG file whose last picture is cut short: that picture is
// dropped, and the stream ends with this reason after the whole ones.
inline constexpr char kLastFrameCutShort[] = "the file's last frame is cut short";

// The one interface through which the stream uses a camera, a file, a pipeline or the test
// pattern. The stream asks for and reads back the size and rate before it takes frames. Frames
// are read ahead on a thread of the source, one at a time, so a request can return at once.
class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // Asks for a property value; false when the source refuses it.
  virtual bool Set(SourceProperty property, double value) = 0;
  // The value the source reports for a property.
  virtual double Get(SourceProperty property) = 0;
  // Takes the next frame, waiting up to `wait` for it. The first frame taken is the one the
  // source holds once it is open; each later request gives the one after it.
  virtual FrameStatus Take(std::chrono::milliseconds wait) = 0;
  // The frame of the last Ready request, valid until the next request or the release; null
  // before the first one.
  virtual const Image* frame() const = 0;
  // Why the source ended early (a file shorter than it claims, a read error); empty when it ended
  // normally or has not ended.
  virtual std::string endReason() const = 0;
  // How many frames the source says it holds (a file), or -1 when it does not know.
  virtual int64_t frameCount() const { return -1; }
  // How many frames a camera skipped (it had no buffer free, or dropped them), or -1 when the
  // source does not tell.
  virtual int64_t droppedFrames() const { return -1; }
};

// How a file hands out its frames.
enum class SourcePacing {
  AsRead,    // as fast as they can be read; a still picture is one frame (the headless command)
  RealTime,  // a video at its own frame rate; a still picture as a camera that hands out the same
             // frame at the requested rate for as long as it is asked (the panel)
};

// How long a source may take to open before it counts as not starting.
inline constexpr std::chrono::milliseconds kDefaultOpenTimeout{10000};

// Opens the source a parsed text names. Null, with a one-line reason in `error`, when it does
// not open, or does not start within openTimeout (a pipeline whose source stays silent).
std::unique_ptr<FrameSource> OpenSource(
    const SourceDescription& description, std::string& error,
    std::chrono::milliseconds openTimeout = kDefaultOpenTimeout,
    SourcePacing pacing = SourcePacing::AsRead);

// Parses and opens a source text.
std::unique_ptr<FrameSource> OpenSource(
    const std::string& text, std::string& error,
    std::chrono::milliseconds openTimeout = kDefaultOpenTimeout,
    SourcePacing pacing = SourcePacing::AsRead);

// How a stream opens its source: the text and an error line to fill; null when it fails. It
// runs on a thread of its own.
using SourceOpener =
    std::function<std::unique_ptr<FrameSource>(const std::string& sourceText, std::string& error)>;

}  // namespace morvik
