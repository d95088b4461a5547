/*
 * Turns the text a user gives for a source into a SourceDescription, or into a sentence that says
 * why it was refused. ParseSourceText picks the kind by prefix, in a fixed order, and hands camera
 * numbers to Camera and pattern options one by one to ApplyPatternOption. Both rely on the strict
 * readers ReadCountText, ReadNumberText and ReadSizeText, which accept a text whole or not at all.
 * Nothing here throws on bad input or opens the source: a refusal travels back as an empty
 * description with its message.
 */
#include "source/source_text.h"

#include <charconv>
#include <cmath>

namespace morvik {

namespace {

constexpr int kMaxCameraIndex = 9999;
constexpr int kMaxPatternSide = 16384;
constexpr double kMaxPatternRate = 1000.0;

// The empty description is what marks a refusal; callers test that, not the message.
ParsedSource Refuse(std::string message) {
  return {std::nullopt, std::move(message)};
}

// `digits` is the part that is read and `whole` the text as the user wrote it, quoted in the
// message. They differ for "camera:12", where `digits` is "12".
ParsedSource Camera(std::string_view digits, std::string_view whole) {
  const std::optional<int64_t> index = ReadCountText(digits);
  if (!index || *index > kMaxCameraIndex) {
    return Refuse("camera index must be a number from 0 to " + std::to_string(kMaxCameraIndex) +
                  ", not '" + std::string(whole) + "'");
  }
  SourceDescription description;
  description.kind = SourceKind::Camera;
  // The cast loses nothing, as the check above has bounded the index by kMaxCameraIndex.
  description.cameraIndex = int(*index);
  return {description, {}};
}

// Applies one "name" or "name=value" pattern option; an empty text when it was understood.
std::string ApplyPatternOption(std::string_view option, PatternOptions& o) {
  // The first '=' splits the option, so "size=640x480" gives "size" and "640x480", while
  // "model=a=b" keeps "a=b" as its value. `hasValue` tells "fast" from "fast=", which has an empty
  // value and ends up as an unknown option.
  const auto eq = option.find('=');
  const std::string_view name = option.substr(0, eq);
  const std::string_view value =
      eq == std::string_view::npos ? std::string_view() : option.substr(eq + 1);
  const bool hasValue = eq != std::string_view::npos;
  const std::string shown(option);
  if (name == "bottomup" && !hasValue) {
    o.bottomUp = true;
  } else if (name == "fast" && !hasValue) {
    o.paced = false;
  } else if (name == "size" && hasValue) {
    const std::optional<cv::Size> size = ReadSizeText(value);
    // ReadSizeText has already refused sides below 1, so just the upper bound is left to check.
    if (!size || size->width > kMaxPatternSide || size->height > kMaxPatternSide) {
      return "pattern size must be WxH, each from 1 to " + std::to_string(kMaxPatternSide) +
             ", not '" + shown + "'";
    }
    o.fixedSize = size;
  } else if (name == "rate" && hasValue) {
    const std::optional<double> rate = ReadNumberText(value);
    if (!rate || *rate > kMaxPatternRate) {
      return "pattern rate must be a number from 0 to 1000, not '" + shown + "'";
    }
    o.fixedRate = rate;
  } else if (name == "channels" && hasValue) {
    if (value != "1" && value != "3" && value != "4") {
      return "pattern channels must be 1, 3 or 4, not '" + shown + "'";
    }
    // The value is one of three single characters by now, so its first character is the whole
    // number.
    o.channels = value[0] - '0';
  } else if (name == "depth" && hasValue) {
    if (value == "8") {
      o.depth = CV_8U;
    } else if (value == "16") {
      o.depth = CV_16U;
    } else if (value == "32f") {
      o.depth = CV_32F;
    } else {
      return "pattern depth must be 8, 16 or 32f, not '" + shown + "'";
    }
  } else if (name == "frames" && hasValue) {
    // Zero is a valid limit and differs from no limit, which is the empty optional; hence the test
    // on the optional and not on the number.
    o.frameLimit = ReadCountText(value);
    if (!o.frameLimit) return "pattern frames must be a whole number, not '" + shown + "'";
  } else if (name == "model" && hasValue) {
    if (value.size() > 4) return "pattern model text has at most 4 characters, not '" + shown + "'";
    // "model=" stores an empty text, which is not the same as leaving colorModel unset.
    o.colorModel = std::string(value);
  } else {
    return "unknown pattern option '" + shown + "'";
  }
  return {};
}

}  // namespace

std::optional<int64_t> ReadCountText(std::string_view text) {
  // Eighteen digits always fit an int64_t, whose largest value has nineteen, so the conversion
  // below cannot overflow.
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ReadNumberText(std::string_view text) {
  // A digit or a point first: from_chars would also take a '-', "inf" and "nan".
  if (text.empty() || (text[0] != '.' && (text[0] < '0' || text[0] > '9'))) return std::nullopt;
  double value = 0;
  // from_chars reads a point in every locale (strtod would take the locale's decimal comma), and
  // no hexadecimal in its general format.
  const char* const last = text.data() + text.size();
  // Reading must end exactly at `last`: "0x10" stops after its "0" and "1e" after its "1", so both
  // are refused. Zero is let through by name because isnormal is false for it as well as for
  // subnormals.
  const auto [end, ec] = std::from_chars(text.data(), last, value);
  if (ec != std::errc() || end != last || (value != 0 && !std::isnormal(value))) {
    return std::nullopt;
  }
  return value;
}

std::optional<cv::Size> ReadSizeText(std::string_view text) {
  // One side: digits alone (no sign, no blank), from 1 up to the largest int.
  const auto side = [](std::string_view digits, int& value) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    // A side past the largest int comes back as an error from from_chars, not as a wrapped number.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() && value >= 1;
  };
  const auto x = text.find('x');
  int width = 0, height = 0;
  // The split is at the first 'x', so in "640x480x2" the second side is "480x2", which is not
  // digits alone and fails.
  if (x == std::string_view::npos || !side(text.substr(0, x), width) ||
      !side(text.substr(x + 1), height)) {
    return std::nullopt;
  }
  return cv::Size(width, height);
}

ParsedSource ParseSourceText(std::string_view text) {
  if (text.empty()) return Camera("0", text);
  const auto startsWith = [&](std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
  };
  // Digits alone are a camera before they can be a path: a file named "123" has to be written
  // "file:123", and "12345" is refused as a camera number instead of being tried as a file.
  if (text.find_first_not_of("0123456789") == std::string_view::npos) return Camera(text, text);
  if (startsWith("camera:")) return Camera(text.substr(7), text);
  if (startsWith("gst:")) {
    if (text.size() == 4) return Refuse("gst: needs a pipeline");
    SourceDescription description;
    description.kind = SourceKind::Gstreamer;
    description.pipeline = std::string(text.substr(4));
    return {description, {}};
  }
  if (startsWith("file:")) {
    if (text.size() == 5) return Refuse("file: needs a path");
    SourceDescription description;
    description.kind = SourceKind::File;
    description.path = std::string(text.substr(5));
    return {description, {}};
  }
  if (text == "pattern" || startsWith("pattern:")) {
    SourceDescription description;
    description.kind = SourceKind::Pattern;
    if (text == "pattern:") return Refuse("empty pattern option list in 'pattern:'");
    // The prefix "pattern:" is 8 characters long; plain "pattern" has 7 and leaves no options. For
    // "pattern:size=640x480,fast" the loop takes "size=640x480", then "fast", and stops as no
    // comma follows. An option given twice keeps its last value.
    std::string_view rest = text.size() > 8 ? text.substr(8) : std::string_view();
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view option = rest.substr(0, comma);
      if (option.empty()) return Refuse("empty pattern option in '" + std::string(text) + "'");
      std::string error = ApplyPatternOption(option, description.pattern);
      if (!error.empty()) return Refuse(std::move(error));
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
      // A trailing comma, as in "pattern:fast,", would otherwise end the loop quietly and be
      // accepted.
      if (rest.empty()) return Refuse("empty pattern option in '" + std::string(text) + "'");
    }
    return {description, {}};
  }
  // What no form above has claimed is a path, so a mistyped prefix such as "gts:x" becomes a file
  // name here.
  SourceDescription description;
  description.kind = SourceKind::File;
  description.path = std::string(text);
  return {description, {}};
}

std::string SourceTextHelp() {
  return R"(  N, camera:N       camera number N (default: 0)
  PATH, file:PATH   a video file or an image file
  gst:PIPELINE      a GStreamer pipeline ending in appsink
  pattern[:OPTS]    the built-in test pattern; OPTS, comma-separated:
                      size=WxH      ignore the requested size and give WxH
                      rate=R        report the rate R (0 allowed) instead of the requested one
                      channels=N    1, 3 (default) or 4 channels
                      depth=D       8 (default), 16 or 32f bits per sample
                      bottomup      frames stored bottom row first
                      frames=N      end after N frames (0: not even a first frame)
                      model=TEXT    the frames' color-model text (default RGB, GRAY for 1)
                      fast          do not pace frames at the rate
)";
}

}  // namespace morvik
