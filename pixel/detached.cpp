/*
 * Counts left-behind threads in one atomic shared by all threads, which decides how the process
 * ends.
 */
#include "pixel/detached.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace morvik {

namespace {
std::atomic<int> leftBehind{0};
}  // namespace

void NoteThreadLeftBehind() {
  leftBehind.fetch_add(1);
}

void NoteThreadLeftBehindDone() {
  leftBehind.fetch_sub(1);
}

int ThreadsLeftBehind() {
  return leftBehind.load();
}

int FinishProcess(int status) {
  // Flushed first because _Exit may drop buffered output.
  std::fflush(stdout);
  std::fflush(stderr);
  if (ThreadsLeftBehind() > 0) std::_Exit(status);
  return status;
}

}  // namespace morvik
