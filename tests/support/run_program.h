#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Starts `program` with `args` and the environment of the tests, its standard output and error
// going to out.txt and err.txt of `folder`, without waiting for it; -1 when it does not start.
// The signals that ask a program to end have their default actions in it, even when the tests
// were started with them ignored (a shell's background job).
inline pid_t Spawn(const std::filesystem::path& folder, std::string program,
                   std::vector<std::string> args) {
  const std::string out = (folder / "out.txt").string(), err = (folder / "err.txt").string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t plain;
  sigemptyset(&plain);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&plain, signal);
  posix_spawnattr_setsigdefault(&attributes, &plain);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  return failed == 0 ? pid : -1;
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
