#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace morvik {

// The kinds of frame source.
enum class SourceKind { Camera, File, Gstreamer, Pattern };

// How the built-in test pattern behaves. By default it is a good camera: it honours any
// requested size and rate, paces its frames at that rate and gives 8-bit BGR frames.
struct PatternOptions {
  std::optional<cv::Size> fixedSize;      // "size=WxH": ignores requested sizes
  std::optional<double> fixedRate;        // "rate=R": reports R (0 allowed) whatever is requested
  int channels = 3;                       // "channels=1|3|4"
  int depth = CV_8U;                      // "depth=8|16|32f"
  bool bottomUp = false;                  // "bottomup": rows stored bottom row first
  std::optional<int64_t> frameLimit;      // "frames=N": ends after N frames (0: no first frame)
  bool paced = true;                      // "fast": frames as fast as they can be made
  std::optional<std::string> colorModel;  // "model=TEXT": the frames' color-model text
};

// A parsed source text.
struct SourceDescription {
  SourceKind kind = SourceKind::Camera;
  int cameraIndex = 0;
  std::string path;      // a file
  std::string pipeline;  // a GStreamer pipeline
  PatternOptions pattern;
};

// A parsed source text, or the reason it was refused.
struct ParsedSource {
  std::optional<SourceDescription> description;
  std::string error;
};

// Reads a source text: "" (camera 0), "N" or "camera:N", "gst:PIPELINE",
// "pattern[:OPTION,...]", "file:PATH" or any other text as a file path. Pure: no I/O.
ParsedSource ParseSourceText(std::string_view text);

// Reads a count written in digits alone, at most 18 of them (0 to 999999999999999999): no sign,
// no blank, no point; nothing for any other text. The same in every locale.
std::optional<int64_t> ReadCountText(std::string_view text);

// Reads a number from 0 up, as a rate or a number of seconds is written: digits with at most one
// point and an exponent ("30", "29.97", ".5", "7.", "2.5e1"), no sign, blank, hexadecimal, inf
// or nan; nothing for any other text or a number too large or too small to be held in full (past
// the largest double, a subnormal). Read with a point in every locale.
std::optional<double> ReadNumberText(std::string_view text);

// Reads a size written "WxH" ("640x480"): two whole decimal numbers of digits alone, each from 1
// to 2147483647, with one 'x' between them; nothing for any other text. The same in every locale.
std::optional<cv::Size> ReadSizeText(std::string_view text);

// The help text that lists the source forms and the pattern options.
std::string SourceTextHelp();

}  // namespace morvik
