#include <QApplication>
#include <cstdio>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"

namespace {
// The application object, constructed before main like the rest of the program's statics.
morvik::Cmorvik_zi1App theApp;
}  // namespace

// Reads the command line before any window is needed, then runs the panel.
int main(int argc, char** argv) {
  const morvik::app::CommandLine line =
      morvik::app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case morvik::app::Action::Help:
      std::fputs(morvik::app::HelpText().c_str(), stdout);
      return 0;
    case morvik::app::Action::Version:
      std::fputs(morvik::app::VersionText().c_str(), stdout);
      return 0;
    case morvik::app::Action::Error:
      std::fprintf(stderr, "morvik_zi1: %s\nTry 'morvik_zi1 --help'.\n", line.error.c_str());
      return 2;
    case morvik::app::Action::Run:
      break;
  }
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
  return 0;
}
