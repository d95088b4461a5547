#include "tools/options.h"

#include <getopt.h>

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "morvik_version.h"
#include "pass/settings.h"
#include "source/source_text.h"

namespace morvik::tool {

namespace {

// Reads a whole decimal integer of digits alone, after a '-' when `negative` allows one; false
// for any other text (a blank, a '+', hexadecimal, text after the digits) and for one past int.
// The same in every locale.
bool ReadInt(std::string_view text, bool negative, int& value) {
  const std::string_view digits = negative && text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const char* const last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, value);
  return ec == std::errc() && end == last;
}

// Reads "A,B" as two integers, each may be negative.
bool ReadIntPair(std::string_view text, int& a, int& b) {
  const auto at = text.find(',');
  if (at == std::string_view::npos) return false;
  return ReadInt(text.substr(0, at), true, a) && ReadInt(text.substr(at + 1), true, b);
}

std::string RangeText(const Range<int>& r) {
  return std::to_string(r.low) + " to " + std::to_string(r.high);
}

// "313 or "Min. of RGB Level", ..." for the messages.
std::string ModelChoices() {
  const StreamSettings& t = FixedTables();
  std::string text;
  for (size_t i = 0; i < t.colorModelCodes.size(); ++i) {
    if (i > 0) text += i + 1 == t.colorModelCodes.size() ? " or " : ", ";
    text += std::to_string(t.colorModelCodes[i]) + " (\"" + t.colorModelNames[i] + "\")";
  }
  return text;
}

// A model given by its code or by its name in the list.
bool ReadModel(const std::string& text, int& code) {
  const StreamSettings& t = FixedTables();
  for (size_t i = 0; i < t.colorModelCodes.size(); ++i) {
    int number = 0;
    if (text == t.colorModelNames[i] || (ReadInt(text, false, number) && number == t.colorModelCodes[i])) {
      code = t.colorModelCodes[i];
      return true;
    }
  }
  return false;
}

// The three color-format texts of the list, and "" for the frame's own channels.
bool KnownFormat(const std::string& text) {
  if (text.empty()) return true;
  for (const std::string& name : FixedTables().colorFormatNames) {
    if (text == name) return true;
  }
  return false;
}

std::string FormatChoices() {
  std::string text;
  for (const std::string& name : FixedTables().colorFormatNames) text += "\"" + name + "\", ";
  return text + "or \"\" (the frame's own channels)";
}

// Starts from a fresh result, so options read before the error are dropped. This lets the parser
// store a value first and check it afterwards.
ParseResult Fail(std::string message) {
  ParseResult result;
  result.error = std::move(message);
  result.status = kExitUsage;
  return result;
}

// One option of the command. A flag sets what it stands for; an option that takes a value reads
// it into the options and says what is wrong with it, or nothing. `missing`: the option came
// last, without its value (which is then "").
struct OptionRow {
  const char* name;  // after "--"
  void (*flag)(ProcessOptions& o);
  std::string (*value)(const std::string& v, bool missing, ProcessOptions& o);
};

// Every option, in the order a refusal lists the names that share a start.
constexpr OptionRow kOptions[] = {
    {"help", [](ProcessOptions& o) { o.help = true; }, nullptr},
    {"version", [](ProcessOptions& o) { o.version = true; }, nullptr},
    {"no-crosshair", [](ProcessOptions& o) { o.crosshair = false; }, nullptr},
    {"verbose", [](ProcessOptions& o) { o.verbose = true; }, nullptr},
    {"model", nullptr,
     [](const std::string& v, bool missing, ProcessOptions& o) -> std::string {
       if (missing) return "--model needs a value: " + ModelChoices();
       if (!ReadModel(v, o.model)) return "--model must be " + ModelChoices() + ", not '" + v + "'";
       return {};
     }},
    {"format", nullptr,
     [](const std::string& v, bool missing, ProcessOptions& o) -> std::string {
       if (missing) return "--format needs a value: " + FormatChoices();
       o.format = v;
       if (!KnownFormat(o.format)) {
         return "--format must be " + FormatChoices() + ", not '" + o.format + "'";
       }
       return {};
     }},
    {"percent", nullptr,
     [](const std::string& v, bool missing, ProcessOptions& o) -> std::string {
       if (missing) return "--percent needs a value from " + RangeText(kDifferencePercentRange);
       if (!ReadInt(v, false, o.percent) || !kDifferencePercentRange.contains(o.percent)) {
         return "--percent must be an integer from " + RangeText(kDifferencePercentRange) +
                ", not '" + v + "'";
       }
       return {};
     }},
    {"sobel", nullptr,
     [](const std::string& v, bool missing, ProcessOptions& o) -> std::string {
       if (missing) return "--sobel needs X,Y, each from " + RangeText(kSobelOrderRange);
       if (!ReadIntPair(v, o.sobelX, o.sobelY) || !kSobelOrderRange.contains(o.sobelX) ||
           !kSobelOrderRange.contains(o.sobelY)) {
         return "--sobel must be X,Y with each from " + RangeText(kSobelOrderRange) + ", not '" +
                v + "'";
       }
       return {};
     }},
    {"size", nullptr,
     [](const std::string& v, bool missing, ProcessOptions& o) -> std::string {
       if (missing) return "--size needs WxH";
       const std::optional<cv::Size> size = ReadSizeText(v);
       if (!size || !kImageWidthRange.contains(size->width) ||
           !kImageHeightRange.contains(size->height)) {
         return "--size must be WxH with width " + RangeText(kImageWidthRange) + " and height " +
                RangeText(kImageHeightRange) + ", not '" + v + "'";
       }
       o.size = size;
       return {};
     }},
    {"output", nullptr,
     [](const std::string& v, bool, ProcessOptions& o) -> std::string {
       if (v.empty()) return "--output needs a folder";
       o.outputDir = v;
       return {};
     }},
    {"replay", nullptr,
     [](const std::string& v, bool, ProcessOptions& o) -> std::string {
       if (v.empty()) return "--replay needs a capture record (MORVIK<n>.json)";
       o.replay = v;
       return {};
     }},
    {"record", nullptr,
     [](const std::string& v, bool, ProcessOptions& o) -> std::string {
       if (v.empty()) return "--record needs a folder";
       o.recordDir = v;
       return {};
     }},
    {"ext", nullptr,
     [](const std::string& v, bool, ProcessOptions& o) -> std::string {
       if (v != "png" && v != "jpg") return "--ext must be png or jpg";
       o.ext = v;
       return {};
     }},
    {"frames", nullptr,
     [](const std::string& v, bool, ProcessOptions& o) -> std::string {
       const std::optional<int64_t> n = ReadCountText(v);
       if (!n || *n < 1) return "--frames must be a whole number from 1";
       o.frames = n;
       return {};
     }},
    {"camera", nullptr,
     [](const std::string& v, bool, ProcessOptions& o) -> std::string {
       o.cameraSize = ReadSizeText(v);
       if (!o.cameraSize) return "--camera must be WxH with both at least 1";
       return {};
     }},
    {"fps", nullptr,
     [](const std::string& v, bool, ProcessOptions& o) -> std::string {
       const std::optional<double> r = ReadNumberText(v);
       if (!r || *r == 0) return "--fps must be a number above 0";
       o.cameraRate = r;
       return {};
     }},
    {"display", nullptr,
     [](const std::string& v, bool, ProcessOptions& o) -> std::string {
       const std::optional<cv::Size> size = ReadSizeText(v);
       if (!size || size->width < 8 || size->height < 8 || size->width > 8192 ||
           size->height > 8192) {
         return "--display must be WxH with each from 8 to 8192";
       }
       o.display = *size;
       return {};
     }},
    {"timeout", nullptr,
     [](const std::string& v, bool, ProcessOptions& o) -> std::string {
       const std::optional<double> t = ReadNumberText(v);
       if (!t || *t == 0 || *t > 86400) {
         return "--timeout must be a number of seconds above 0, at most 86400";
       }
       o.timeoutSeconds = *t;
       return {};
     }},
    {"list-controls", [](ProcessOptions& o) { o.listControls = true; }, nullptr},
    {"control", nullptr,
     [](const std::string& v, bool missing, ProcessOptions& o) -> std::string {
       if (missing || v.find('=') == std::string::npos || v.front() == '=') {
         return "--control needs NAME=VALUE (see --list-controls)";
       }
       o.controls.push_back(v);
       return {};
     }},
};

// The code getopt_long gives for kOptions[0]; each next row's is one more. Beyond every
// character, so that none is taken for a short option.
constexpr int kFirstOptionCode = 256;

// kOptions as getopt_long reads them, ended by a row of zeros.
constexpr auto kLongOptions = [] {
  std::array<option, std::size(kOptions) + 1> list{};
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    list[i] = {kOptions[i].name, kOptions[i].value != nullptr ? required_argument : no_argument,
               nullptr, kFirstOptionCode + int(i)};
  }
  return list;
}();

// The row of the option getopt_long gave `code` for; null for any other code.
const OptionRow* OptionOf(int code) {
  const int index = code - kFirstOptionCode;
  return index >= 0 && index < int(std::size(kOptions)) ? &kOptions[index] : nullptr;
}

// Why getopt_long refused `argument`: a name no option has or starts, one that several start,
// or a value given to an option that takes none.
std::string Refusal(const std::string& argument) {
  if (argument.rfind("--", 0) != 0) return "unknown option '" + argument + "' (see --help)";
  const std::string name = argument.substr(2, argument.find('=') - 2);
  std::string matches;
  int count = 0;
  for (const OptionRow& o : kOptions) {
    if (std::strncmp(o.name, name.c_str(), name.size()) != 0) continue;
    if (name == o.name) {
      count = 1;
      matches = std::string("--") + o.name;
      break;
    }
    matches += std::string(count++ > 0 ? ", --" : "--") + o.name;
  }
  if (count == 0 || name.empty()) return "unknown option '" + argument + "' (see --help)";
  if (count > 1) return "option '" + argument + "' is ambiguous: " + matches + " (see --help)";
  return "option " + matches + " takes no value, not '" + argument + "' (see --help)";
}

}  // namespace

std::string ProcessUsage() {
  return R"(usage: morvik-process [options] [--] [SOURCE]

Runs the demonstrator's frame pass headless over every frame of a source: normalize to the
working size, convert into a color model, detect edges, draw the crosshair, make the three
display copies; optionally writes the three images of each frame. At the end it prints the
frames processed, the measured rate (over the intervals between the frames' arrivals) and the
mean time of each stage.

SOURCE (default: camera 0):
)" + SourceTextHelp() +
         R"(
options (a value follows its option or comes after '=', as in --frames=3; a long option may be
shortened to any start that no other option shares; after "--" an argument is the SOURCE even
when it starts with '-'):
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
                    the three images against it; writes SOURCE<k>.png, COLOR<k>.png and
                    EDGE<k>.png into the --output folder (default: the current folder), k the
                    first number no capture's file there has, replacing no file, and prints
                    their names
  --list-controls   list the camera's own controls (brightness, flips, ...) by class, with
                    their range, default and value, and end
  --control N=V     set the camera's control N to V before the first frame (a number, a menu
                    entry's number or text; repeatable)
  --verbose         say on standard error when the source has opened ("reading SOURCE") and
                    why the run ended, and let OpenCV and GStreamer print their own warnings
  --help            show this text
  --version         show the version

The report ends with the line "ended: WHY": the source's end, the --frames count, an
interruption (Ctrl+C, SIGTERM), a source that stalled or failed, a write that failed, or memory
that ran out. It is printed on every ending once the first frame has been through the pass, and
on an interruption; a failure before that gives only the line on standard error.

Every file is written under a temporary name and then takes its own, so a file under its name is
always whole. A report whose reader has gone (a closed pipe or FIFO) is no failure: the run's
files are written all the same and its exit status stands.

exit status:
  0  done
  1  memory ran out (opening or reading the source, for the working images, the display copies
     or an image being written), or another failure
  2  bad option, also a --control the camera has not or refuses
  3  source unreadable, unsupported or failed
  4  output folder missing or not writable, or a write failed (also of the report, the help
     or the version)
  5  the edge detector refused its arguments (Sobel orders it cannot compute)
  6  a replay differs from its capture
  7  a record that cannot be replayed
)";
}

std::string ProcessVersion() {
  // The version is joined by literal concatenation, so MORVIK_VERSION must be a macro that expands
  // to a string literal.
  return "morvik-process " MORVIK_VERSION "\n";
}

ParseResult ParseProcessOptions(const std::vector<std::string>& args) {
  // getopt_long reads a C argument vector, with a program name first, and keeps its place in
  // globals: each parse starts it afresh (optind 0) and it prints nothing itself.
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.emplace_back("morvik-process");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = int(words.size());
  optind = 0;
  opterr = 0;

  ParseResult result;
  ProcessOptions& o = result.options;
  bool haveSource = false;
  // "-" first: every SOURCE comes back in its place (as option 1), whatever POSIXLY_CORRECT
  // says; ":" after it tells a missing value apart from an unknown option.
  for (;;) {
    const int before = optind == 0 ? 1 : optind;
    const int option = getopt_long(argc, argv.data(), "-:h", kLongOptions.data(), nullptr);
    if (option == -1) break;
    // The option's own value: after "=" or the next argument ("" when none came).
    const std::string v = optarg != nullptr ? optarg : "";
    const bool missing = option == ':';
    const int which = missing ? optopt : option;
    if (const OptionRow* row = OptionOf(which); row != nullptr) {
      if (row->flag == nullptr) {
        if (const std::string error = row->value(v, missing, o); !error.empty()) return Fail(error);
        continue;
      }
      row->flag(o);
      // --help and --version answer at once, whatever comes after them.
      if (o.help || o.version) return result;
      continue;
    }
    switch (which) {
      case 'h':
        o.help = true;
        return result;
      case 1:  // an argument that is no option: the SOURCE
        if (haveSource) return Fail("only one SOURCE may be given, not also '" + v + "'");
        o.source = v;
        haveSource = true;
        break;
      default:
        // The refused argument: the one getopt_long finished, or the one it is still inside.
        return Fail(Refusal(optind > before ? argv[size_t(optind - 1)] : argv[size_t(before)]));
    }
  }
  // After "--" every argument is a SOURCE, also one that starts with '-'.
  for (int i = optind; i < argc; ++i) {
    const std::string arg = argv[size_t(i)];
    if (haveSource) return Fail("only one SOURCE may be given, not also '" + arg + "'");
    o.source = arg;
    haveSource = true;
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
