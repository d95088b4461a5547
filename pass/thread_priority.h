#pragma once

namespace morvik {

// Makes the calling thread a batch thread at `nice`: one that, when woken, does not preempt the
// thread running on its core (the stream's), and whose share of the processor is that of its
// nice value. Where the system refuses, the thread runs on as it was.
void RunAsBatchThread(int nice);

}  // namespace morvik
