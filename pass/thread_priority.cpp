/*
 * Lowers the calling thread's scheduling priority on Linux; when idle scheduling is refused, batch
 * scheduling at nice 19, the weakest level, is requested instead.
 */
#include "pass/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace morvik {

void RunAsBatchThread(int nice) {
  sched_param none{};
  (void)sched_setscheduler(0, SCHED_BATCH, &none);
  (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice);
}

void RunAsIdleThread() {
  sched_param none{};
  if (sched_setscheduler(0, SCHED_IDLE, &none) != 0) RunAsBatchThread(19);
}

}  // namespace morvik
