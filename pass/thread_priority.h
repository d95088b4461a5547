#pragma once

namespace morvik {

// Makes the calling thread a batch thread at `nice`: one that, when woken, does not preempt the
// thread running on its core (the stream's), and whose share of the processor is that of its
// nice value. Where the system refuses, the thread runs on as it was.
void RunAsBatchThread(int nice);

// Makes the calling thread an idle-priority thread: one that runs on the time the threads of
// normal and batch priority leave (beside a busy one it gets a sliver of the core), and whose
// wake-up never preempts one. Where the system refuses, a batch thread at nice 19.
void RunAsIdleThread();

}  // namespace morvik
