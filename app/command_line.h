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
};

// Reads the arguments after the program name: --source SOURCE (or --source=SOURCE), --help,
// --version. The source text is checked here, before any window is needed.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text --help prints.
std::string HelpText();

// The text --version prints.
std::string VersionText();

}  // namespace morvik::app
