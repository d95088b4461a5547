#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"
#include "pixel/detached.h"
#include "source/library_messages.h"

namespace {

// The environment variable `name`, or an empty text.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Where the panel could open, read before Qt starts (Qt aborts when it finds no display).
morvik::app::DisplayEnvironment FindDisplay() {
  morvik::app::DisplayEnvironment found;
  found.qpaPlatform = Environment("QT_QPA_PLATFORM");
  found.display = Environment("DISPLAY");
  found.waylandDisplay = Environment("WAYLAND_DISPLAY");
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/platforms"));
  found.waylandPlugin =
      !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
  return found;
}

// Prints the help or the version; status 4, with the reason, when standard output cannot take
// it (a full device), as the headless command does.
int PrintText(const std::string& text, const char* what) {
  errno = 0;
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 &&
                       !std::ferror(stdout);
  if (written || errno == EPIPE) return 0;  // a reader that has gone wanted no more of it
  std::string cause = std::strerror(errno != 0 ? errno : EIO);
  cause[0] = char(std::tolower(static_cast<unsigned char>(cause[0])));
  std::fprintf(stderr, "morvik_zi1: cannot write the %s: %s\n", what, cause.c_str());
  return 4;
}

// The application object, constructed before main like the rest of the program's statics.
morvik::Cmorvik_zi1App theApp;
}  // namespace

// Reads the command line before any window is needed, then runs the panel.
int main(int argc, char** argv) {
  const morvik::app::CommandLine line =
      morvik::app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case morvik::app::Action::Help:
      return PrintText(morvik::app::HelpText(), "help");
    case morvik::app::Action::Version:
      return PrintText(morvik::app::VersionText(), "version");
    case morvik::app::Action::Error:
      std::fprintf(stderr, "morvik_zi1: %s\nTry 'morvik_zi1 --help'.\n", line.error.c_str());
      return 2;
    case morvik::app::Action::Run:
      break;
  }
  const morvik::app::DisplayEnvironment display = FindDisplay();
  const std::string problem = morvik::app::DisplayProblem(line.toolkitArgs, display);
  if (!problem.empty()) {
    std::fprintf(stderr, "morvik_zi1: cannot open the panel: %s\n", problem.c_str());
    return 1;
  }
  // A Wayland session without XWayland: Qt's Wayland plugin, which Qt would not pick by itself
  // outside a session that says it is Wayland.
  if (display.display.empty() && display.qpaPlatform.empty() && !display.waylandDisplay.empty()) {
    setenv("QT_QPA_PLATFORM", "wayland", 1);
  }
  // The libraries' own warnings are kept for --verbose; the panel says why in its status note.
  if (!line.verbose) morvik::QuietLibraryMessages();
  std::vector<std::string> kept = {argv[0]};
  kept.insert(kept.end(), line.toolkitArgs.begin(), line.toolkitArgs.end());
  std::vector<char*> qtArgv;
  for (std::string& arg : kept) qtArgv.push_back(arg.data());
  qtArgv.push_back(nullptr);
  int qtArgc = int(kept.size());
  QApplication application(qtArgc, qtArgv.data());
  // The pixel operations spread their work over threads of their own; OpenCV's pool would
  // compete with them for the same cores.
  cv::setNumThreads(1);
  theApp.InitInstance(line.sourceText);
  // A source whose reader is stuck in a read that never returns must not keep the process alive
  // after the panel has ended.
  return morvik::FinishProcess(0);
}
