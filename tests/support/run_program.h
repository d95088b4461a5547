#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"

namespace morvik::testing {

// What a program run through the shell left: how it ended and what it wrote.
struct ProgramRun {
  bool exited = false;  // false when a signal ended it
  int status = -1;      // the exit status when it exited
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs the shell line `line` in `folder`, its standard output and error going to out.txt and
// err.txt there, and reads both back.
inline ProgramRun RunInFolder(const std::filesystem::path& folder, const std::string& line) {
  const std::string shell = "cd '" + folder.string() + "' && " + line + " >out.txt 2>err.txt";
  const int raw = std::system(shell.c_str());
  ProgramRun run;
  run.exited = WIFEXITED(raw);
  if (run.exited) run.status = WEXITSTATUS(raw);
  run.out = ReadAll(folder / "out.txt");
  run.err = ReadAll(folder / "err.txt");
  return run;
}

// Whether process `pid` has installed a handler of its own for `signal`.
inline bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
  }
  return false;
}

}  // namespace morvik::testing
