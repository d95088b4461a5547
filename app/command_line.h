#pragma once

#include <string>
#include <vector>

namespace morvik::app {

// What the command line asks for.
enum class Action { Run, Help, Version, Error };

struct CommandLine {
  Action action = Action::Run;
  std::string sourceText = "0";          // camera 0 unless --source names another source
  std::vector<std::string> toolkitArgs;  // single-dash options left for Qt (-platform, -display)
  std::string error;                     // why the command line was refused
  bool verbose = false;                  // let OpenCV and GStreamer print their own warnings
};

// Reads the arguments after the program name: --source SOURCE (or --source=SOURCE), --help,
// --version. The source text is checked here, before any window is needed.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// What decides where the panel can open, as start-up finds it.
struct DisplayEnvironment {
  std::string qpaPlatform;     // QT_QPA_PLATFORM
  std::string display;         // DISPLAY: an X server (XWayland in a Wayland session)
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  bool waylandPlugin = false;  // Qt's Wayland platform plugin is installed
};

// Why the panel cannot open in `environment`, as one line for the user; empty when it can, or
// when the toolkit options or QT_QPA_PLATFORM name the platform or display (Qt then answers).
std::string DisplayProblem(const std::vector<std::string>& toolkitArgs,
                           const DisplayEnvironment& environment);

// The text --help prints.
std::string HelpText();

// The text --version prints.
std::string VersionText();

}  // namespace morvik::app
