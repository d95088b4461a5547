#pragma once

#include <functional>

namespace morvik::fast {

// Runs body(y0, y1) over blocks of the rows 0 .. rows-1 on up to `threads` threads, the calling
// thread included, and returns when all rows are done. Each thread starts on its own band of
// rows, the same band for jobs of the same size, and takes its blocks one at a time; a thread
// that is done helps with the others' bands, so one that starts late or runs slow takes fewer,
// and one that has not joined by the time the last block is taken is not waited for. Falls back to the calling thread alone when no helper thread can be started. body must not
// throw.
void RunOnRows(int rows, int threads, const std::function<void(int, int)>& body);

}  // namespace morvik::fast
