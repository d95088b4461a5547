/*
 * Turns the program's arguments into a CommandLine, and decides from the environment whether a
 * window can open at all. Parsing is one pass from left to right that stops at the first error, so
 * a result is either a complete request or a refusal with its reason. DisplayProblem then takes
 * the toolkit options that the parse set aside. Nothing here prints or reads the environment
 * itself: the texts go back to the caller.
 */
#include "app/command_line.h"

#include <algorithm>

#include "morvik_version.h"
#include "source/source_text.h"

namespace morvik::app {

namespace {
// Starts from a fresh CommandLine, so options read before the error are dropped and the source
// text is "0" again.
CommandLine Refuse(std::string error) {
  CommandLine line;
  line.action = Action::Error;
  line.error = std::move(error);
  return line;
}
}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool sourceSeen = false;
  // One stream has one source: a second one is refused, never silently taken instead.
  const auto takeSource = [&](const std::string& description, bool plain) {
    if (sourceSeen) {
      line.error = "only one source may be given, not also " + description;
      return false;
    }
    sourceSeen = true;
    const ParsedSource parsed = ParseSourceText(description);
    if (!parsed.description) {
      line.error = (plain ? "" : "--source ") + description + ": " + parsed.error;
      return false;
    }
    // The parse above serves only as a check; the text itself is handed on.
    line.sourceText = description;
    return true;
  };
  // As in GNU programs, "--" ends the options: what follows is a source even when it starts
  // with '-'.
  const size_t optionsEnd = size_t(std::find(args.begin(), args.end(), "--") - args.begin());
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i == optionsEnd) continue;
    // Without "--", optionsEnd equals args.size() and neither index test holds. After it, even
    // "--help" or a second "--" is a source. The empty() test must come before arg[0].
    if (i > optionsEnd || arg.empty() || arg[0] != '-') {
      // A plain argument (a file a file manager opens with the program) is a source too.
      if (!takeSource(arg, true)) return Refuse(line.error);
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--verbose") {
      line.verbose = true;
    } else if (arg == "--source") {
      // "--source --" is refused, since the marker is no value; "--source -x" takes "-x" as the
      // source.
      if (i + 1 >= args.size() || i + 1 == optionsEnd) return Refuse("--source needs a source text");
      if (!takeSource(args[++i], false)) return Refuse(line.error);
    } else if (arg.rfind("--source=", 0) == 0) {
      // 9 is the length of "--source=", so "--source=1" gives "1".
      if (!takeSource(arg.substr(9), false)) return Refuse(line.error);
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
      // A toolkit option such as -platform offscreen, with its value when it has one.
      line.toolkitArgs.push_back(arg);
      static const char* const kWithValue[] = {
          "-platform",        "-display",      "-style",       "-stylesheet",
          "-qwindowgeometry", "-qwindowtitle", "-qwindowicon", "-platformpluginpath",
          "-plugin"};
      for (const char* option : kWithValue) {
        // "-platform offscreen" passes on both words; without the value, "offscreen" would be read
        // as a source. An option that ends the list or stands before "--" goes on alone.
        if (arg == option && i + 1 < args.size() && i + 1 != optionsEnd) {
          line.toolkitArgs.push_back(args[++i]);
        }
      }
    } else {
      // A lone "-" also ends here, as the branch above needs a second character.
      return Refuse("unknown argument: " + arg);
    }
  }
  // Help wins over version in either order, but an error has already returned by now.
  if (help)
    line.action = Action::Help;
  else if (version)
    line.action = Action::Version;
  return line;
}

std::string DisplayProblem(const std::vector<std::string>& toolkitArgs,
                           const DisplayEnvironment& environment) {
  for (const std::string& arg : toolkitArgs) {
    if (arg == "-platform" || arg == "-display") return {};
  }
  // An X display is enough even when WAYLAND_DISPLAY is set too, so the plugin matters only
  // without one.
  if (!environment.qpaPlatform.empty() || !environment.display.empty()) return {};
  if (!environment.waylandDisplay.empty()) {
    if (environment.waylandPlugin) return {};
    return "this Wayland session has no X display (XWayland is off) and Qt's Wayland plugin is "
           "not installed (Debian package qt6-wayland)";
  }
  return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it on a desktop or "
         "under xvfb-run, or use morvik-process for headless runs";
}

std::string HelpText() {
  return "Usage: morvik_zi1 [--source SOURCE | [--] SOURCE] [--verbose] [--help] [--version] [Qt options]\n"
         "\n"
         "Live color models and edge detection on a camera stream.\n"
         "\n"
         "  --source SOURCE  the stream's source (default: camera 0); a plain SOURCE\n"
         "                   argument, such as a file to open, is the same (after \"--\" also one\n"
         "                   that starts with '-'); only one is taken\n"
         "  --verbose        let OpenCV and GStreamer print their own warnings\n"
         "  --help           print this text and exit\n"
         "  --version        print the version and exit\n"
         "\n"
         "Qt's own options (-platform NAME, -display NAME, ...) are passed on to Qt.\n"
         "\nSOURCE is one of:\n" +
         SourceTextHelp();
}

std::string VersionText() {
  return "morvik_zi1 " MORVIK_VERSION "\n";
}

}  // namespace morvik::app
