#pragma once

namespace morvik {

// Threads that nobody waits for: an open or a frame read that may never return (a pipeline whose
// sender died, a FIFO whose writer stalls), a histogram count whose window has gone. They own
// what they use, so they can outlive their caller; a program that ends while one runs must not
// run its static destructors under it. Every library that leaves a thread behind counts it here,
// so this sits in the lowest one.

// Counts a thread that has just been left to finish on its own.
void NoteThreadLeftBehind();
// Counts a left-behind thread that has finished (what it held released).
void NoteThreadLeftBehindDone();
// How many left-behind threads are still running.
int ThreadsLeftBehind();

// Flushes standard output and error and returns `status`; when a left-behind thread still runs,
// ends the process with `status` at once instead, without running destructors.
int FinishProcess(int status);

}  // namespace morvik
