#include "tools/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "morvik_version.h"
#include "pass/settings.h"
#include "source/source_text.h"

namespace morvik::tool {

namespace {

// Reads a whole decimal integer; false for empty text, trailing characters or overflow.
bool ReadInt(const std::string& text, int& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || end == text.c_str()) return false;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  value = int(v);
  return true;
}

// Reads a whole decimal number of frames, 1 or more.
bool ReadCount(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoll(text);
  return value >= 1;
}

// Reads a finite positive real number.
bool ReadPositive(const std::string& text, double& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(value) && value > 0;
}

// Reads "A<sep>B" as two integers.
bool ReadPair(const std::string& text, char sep, int& a, int& b) {
  const auto at = text.find(sep);
  if (at == std::string::npos) return false;
  return ReadInt(text.substr(0, at), a) && ReadInt(text.substr(at + 1), b);
}

std::string RangeText(const Range<int>& r) {
  return std::to_string(r.low) + " to " + std::to_string(r.high);
}

// The color models of the panel's list, in its order, with their codes.
const StreamSettings& Tables() {
  static const StreamSettings tables = [] {
    StreamSettings s;
    s.FillTables();
    return s;
  }();
  return tables;
}

// "313 or "Min. of RGB Level", ..." for the messages.
std::string ModelChoices() {
  const StreamSettings& t = Tables();
  std::string text;
  for (size_t i = 0; i < t.colorModelCodes.size(); ++i) {
    if (i > 0) text += i + 1 == t.colorModelCodes.size() ? " or " : ", ";
    text += std::to_string(t.colorModelCodes[i]) + " (\"" + t.colorModelNames[i] + "\")";
  }
  return text;
}

// A model given by its code or by its name in the list.
bool ReadModel(const std::string& text, int& code) {
  const StreamSettings& t = Tables();
  for (size_t i = 0; i < t.colorModelCodes.size(); ++i) {
    int number = 0;
    if (text == t.colorModelNames[i] || (ReadInt(text, number) && number == t.colorModelCodes[i])) {
      code = t.colorModelCodes[i];
      return true;
    }
  }
  return false;
}

// The three color-format texts of the list, and "" for the frame's own channels.
bool KnownFormat(const std::string& text) {
  if (text.empty()) return true;
  for (const std::string& name : Tables().colorFormatNames) {
    if (text == name) return true;
  }
  return false;
}

std::string FormatChoices() {
  std::string text;
  for (const std::string& name : Tables().colorFormatNames) text += "\"" + name + "\", ";
  return text + "or \"\" (the frame's own channels)";
}

ParseResult Fail(std::string message) {
  ParseResult result;
  result.error = std::move(message);
  result.status = kExitUsage;
  return result;
}

}  // namespace

std::string ProcessUsage() {
  return R"(usage: morvik-process [options] [SOURCE]

Runs the demonstrator's frame pass headless over every frame of a source: normalize to the
working size, convert into a color model, detect edges, draw the crosshair, make the three
display copies; optionally writes the three images of each frame. At the end it prints the
frames processed, the measured rate and the mean time of each stage.

SOURCE (default: camera 0):
)" + SourceTextHelp() +
         R"(
options:
  --frames N        process at most N frames (default: all a file holds; a camera, pipeline
                    or pattern runs until it stops or until Ctrl+C)
  --camera WxH      frame size to ask of a camera or the pattern
  --fps R           frame rate to ask of a camera or the pattern
  --display WxH     size of the timed display copies (default 286x214)
  --timeout S       give up when no frame comes for S seconds (default 10)
  --model MODEL     313 or "Min. of RGB Level", 323 or "Max. of RGB Level",
                    343 or "Relative RGB Levels" (default)
  --format TEXT     color format: "3RGB->1BW 8U", "BW 8U", "RGB 8U" or "" (default: "",
                    the frame's own channel count for the color image, one for the edge image)
  --percent N       difference detector tolerance in percent, 0 to 100 (default 4)
  --sobel X,Y       Sobel derivative orders, each -100 to 100 (default 1,0)
  --size WxH        working size, width 160 to 1920, height 120 to 1080
                    (default: the frame's own size)
  --no-crosshair    leave the crosshair out
  --output DIR      write SOURCE<n>.<ext>, COLOR<n>.<ext> and EDGE<n>.<ext> for frame n (from 1),
                    and MORVIK<m>.json, the run's record with every frame's digests; a missing
                    DIR is made when its parent folder exists
  --ext png|jpg     file type of the written images: png (default, lossless) or jpg (quality 100)
  --record DIR      record the three images of every frame into SOURCE<m>.avi, COLOR<m>.avi and
                    EDGE<m>.avi (Motion-JPEG, at the source's own rate) with MORVIK<m>.json
  --replay FILE     run a capture record (MORVIK<n>.json) again on its FRAME<n>.png and check
                    the three images against it; writes SOURCE1.png, COLOR1.png and EDGE1.png
                    into the --output folder (default: the current folder)
  --verbose         say on standard error when the source has opened ("reading SOURCE") and
                    why the run ended, and let OpenCV and GStreamer print their own warnings
  --help            show this text
  --version         show the version

The report ends with the line "ended: WHY": the source's end, the --frames count, an
interruption (Ctrl+C, SIGTERM), a source that stalled or failed, a write that failed, or memory
that ran out. It is printed on every ending once the first frame has been through the pass, and
on an interruption; a failure before that gives only the line on standard error.

exit status:
  0  done
  1  memory ran out (opening or reading the source, for the working images, the display copies
     or an image being written), or another failure
  2  bad option
  3  source unreadable, unsupported or failed
  4  output folder missing or not writable, or a write failed (also of the report)
  5  the edge detector refused its arguments (Sobel orders it cannot compute)
  6  a replay differs from its capture
  7  a record that cannot be replayed
)";
}

std::string ProcessVersion() {
  return "morvik-process " MORVIK_VERSION "\n";
}

ParseResult ParseProcessOptions(const std::vector<std::string>& args) {
  ParseResult result;
  ProcessOptions& o = result.options;
  bool haveSource = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return result;
    } else if (arg == "--version") {
      o.version = true;
      return result;
    } else if (arg == "--no-crosshair") {
      o.crosshair = false;
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--model") {
      if (!value(v)) return Fail("--model needs a value: " + ModelChoices());
      if (!ReadModel(v, o.model)) return Fail("--model must be " + ModelChoices() + ", not '" + v + "'");
    } else if (arg == "--format") {
      if (!value(o.format)) return Fail("--format needs a value: " + FormatChoices());
      if (!KnownFormat(o.format)) {
        return Fail("--format must be " + FormatChoices() + ", not '" + o.format + "'");
      }
    } else if (arg == "--percent") {
      if (!value(v))
        return Fail("--percent needs a value from " + RangeText(kDifferencePercentRange));
      if (!ReadInt(v, o.percent) || !kDifferencePercentRange.contains(o.percent)) {
        return Fail("--percent must be an integer from " + RangeText(kDifferencePercentRange) +
                    ", not '" + v + "'");
      }
    } else if (arg == "--sobel") {
      if (!value(v)) return Fail("--sobel needs X,Y, each from " + RangeText(kSobelOrderRange));
      if (!ReadPair(v, ',', o.sobelX, o.sobelY) || !kSobelOrderRange.contains(o.sobelX) ||
          !kSobelOrderRange.contains(o.sobelY)) {
        return Fail("--sobel must be X,Y with each from " + RangeText(kSobelOrderRange) +
                    ", not '" + v + "'");
      }
    } else if (arg == "--size") {
      if (!value(v)) return Fail("--size needs WxH");
      int w = 0, h = 0;
      if (!ReadPair(v, 'x', w, h) || !kImageWidthRange.contains(w) ||
          !kImageHeightRange.contains(h)) {
        return Fail("--size must be WxH with width " + RangeText(kImageWidthRange) +
                    " and height " + RangeText(kImageHeightRange) + ", not '" + v + "'");
      }
      o.size = cv::Size(w, h);
    } else if (arg == "--output") {
      if (!value(v) || v.empty()) return Fail("--output needs a folder");
      o.outputDir = v;
    } else if (arg == "--replay") {
      if (!value(v) || v.empty()) return Fail("--replay needs a capture record (MORVIK<n>.json)");
      o.replay = v;
    } else if (arg == "--record") {
      if (!value(v) || v.empty()) return Fail("--record needs a folder");
      o.recordDir = v;
    } else if (arg == "--ext") {
      if (!value(v) || (v != "png" && v != "jpg")) return Fail("--ext must be png or jpg");
      o.ext = v;
    } else if (arg == "--frames") {
      int64_t n = 0;
      if (!value(v) || !ReadCount(v, n)) return Fail("--frames must be a whole number from 1");
      o.frames = n;
    } else if (arg == "--camera") {
      int w = 0, h = 0;
      if (!value(v) || !ReadPair(v, 'x', w, h) || w < 1 || h < 1) {
        return Fail("--camera must be WxH with both at least 1");
      }
      o.cameraSize = cv::Size(w, h);
    } else if (arg == "--fps") {
      double r = 0;
      if (!value(v) || !ReadPositive(v, r)) return Fail("--fps must be a number above 0");
      o.cameraRate = r;
    } else if (arg == "--display") {
      int w = 0, h = 0;
      if (!value(v) || !ReadPair(v, 'x', w, h) || w < 8 || h < 8 || w > 8192 || h > 8192) {
        return Fail("--display must be WxH with each from 8 to 8192");
      }
      o.display = cv::Size(w, h);
    } else if (arg == "--timeout") {
      double t = 0;
      if (!value(v) || !ReadPositive(v, t) || t > 86400) {
        return Fail("--timeout must be a number of seconds above 0, at most 86400");
      }
      o.timeoutSeconds = t;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return Fail("unknown option '" + arg + "' (see --help)");
    } else {
      if (haveSource) return Fail("only one SOURCE may be given, not also '" + arg + "'");
      o.source = arg;
      haveSource = true;
    }
  }
  if (o.replay && (haveSource || o.recordDir)) {
    return Fail("--replay runs a record's own frame: it takes no SOURCE and no --record");
  }
  if (haveSource) {
    const ParsedSource description = ParseSourceText(o.source);
    if (!description.description) return Fail(description.error);
  }
  return result;
}

}  // namespace morvik::tool
