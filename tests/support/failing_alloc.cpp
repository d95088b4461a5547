// A test-only allocator shim, loaded into a program with LD_PRELOAD, that makes large allocations
// fail as they would when memory runs out. Environment:
//   MORVIK_FAIL_ALLOC_BYTES=N  allocations of N bytes or more are candidates (absent: none fails)
//   MORVIK_FAIL_ALLOC_SKIP=K   the first K candidates still succeed (default 0); every later one
//                              fails, as memory that has run out stays out
//   MORVIK_FAIL_ALLOC_LOG=1    writes one line per candidate to standard error ("alloc N bytes:
//                              passed" or "failed"), to find where a program's large
//                              allocations come from
// malloc, calloc, realloc, posix_memalign, aligned_alloc and memalign return null (errno
// ENOMEM) and the throwing operator new forms throw std::bad_alloc; the smaller allocations pass
// untouched. Everything is forwarded to the next definition, the C or C++ library's. A program
// built with a sanitizer is out of its reach: the sanitizer's allocator serves it.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace {

// What the environment asked for, read once at the first allocation.
struct Plan {
  size_t bytes = 0;  // 0: nothing fails
  long skip = 0;
  bool log = false;
};

std::atomic<int> planState{0};  // 0 unread, 1 being read, 2 read
Plan plan;
std::atomic<long> candidates{0};

// Set while an operator new forwards, so that the malloc it calls is not counted again.
__attribute__((tls_model("initial-exec"))) thread_local bool forwarding = false;

const Plan& ThePlan() {
  if (planState.load(std::memory_order_acquire) == 2) return plan;
  int unread = 0;
  if (planState.compare_exchange_strong(unread, 1)) {
    // getenv and strtol allocate nothing.
    if (const char* v = getenv("MORVIK_FAIL_ALLOC_BYTES")) plan.bytes = strtoull(v, nullptr, 10);
    if (const char* v = getenv("MORVIK_FAIL_ALLOC_SKIP")) plan.skip = strtol(v, nullptr, 10);
    if (const char* v = getenv("MORVIK_FAIL_ALLOC_LOG")) plan.log = v[0] == '1';
    planState.store(2, std::memory_order_release);
  }
  while (planState.load(std::memory_order_acquire) != 2) {
  }
  return plan;
}

// Whether an allocation of `size` bytes fails.
bool Fails(size_t size) {
  if (forwarding) return false;
  const Plan& p = ThePlan();
  if (p.bytes == 0 || size < p.bytes) return false;
  const bool fails = candidates.fetch_add(1) >= p.skip;
  if (p.log) {
    char line[80];
    const int n =
        snprintf(line, sizeof line, "alloc %zu bytes: %s\n", size, fails ? "failed" : "passed");
    if (n > 0) (void)!write(2, line, size_t(n));
  }
  return fails;
}

// The next definition of `name` after this library's.
template <typename F>
F Next(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) abort();
  return reinterpret_cast<F>(found);
}

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using PosixMemalignFn = int (*)(void**, size_t, size_t);
using AlignedFn = void* (*)(size_t, size_t);
using NewFn = void* (*)(size_t);
using AlignedNewFn = void* (*)(size_t, std::align_val_t);

// Runs an operator new of the next library with its own allocations left uncounted.
template <typename F, typename... Args>
void* Forward(F next, Args... args) {
  forwarding = true;
  try {
    void* p = next(args...);
    forwarding = false;
    return p;
  } catch (...) {
    forwarding = false;
    throw;
  }
}

}  // namespace

// dlsym of the first symbol calls no allocator, so resolving on first use cannot recurse.
extern "C" void* malloc(size_t size) {
  static const MallocFn next = Next<MallocFn>("malloc");
  if (Fails(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return next(size);
}

extern "C" void* calloc(size_t count, size_t size) {
  static const CallocFn next = Next<CallocFn>("calloc");
  if (size != 0 && count > size_t(-1) / size) return next(count, size);  // its own overflow
  if (Fails(count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return next(count, size);
}

extern "C" void* realloc(void* old, size_t size) {
  static const ReallocFn next = Next<ReallocFn>("realloc");
  if (Fails(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return next(old, size);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
  static const PosixMemalignFn next = Next<PosixMemalignFn>("posix_memalign");
  if (Fails(size)) return ENOMEM;
  return next(out, alignment, size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) {
  static const AlignedFn next = Next<AlignedFn>("aligned_alloc");
  if (Fails(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return next(alignment, size);
}

extern "C" void* memalign(size_t alignment, size_t size) {
  static const AlignedFn next = Next<AlignedFn>("memalign");
  if (Fails(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return next(alignment, size);
}

// operator new is caught here, where it is asked for, so that an allocator of new's own is
// caught too; the malloc the C++ library's new calls is then not counted again.
void* operator new(size_t size) {
  static const NewFn next = Next<NewFn>("_Znwm");
  if (Fails(size)) throw std::bad_alloc();
  return Forward(next, size);
}

void* operator new[](size_t size) {
  static const NewFn next = Next<NewFn>("_Znam");
  if (Fails(size)) throw std::bad_alloc();
  return Forward(next, size);
}

void* operator new(size_t size, std::align_val_t alignment) {
  static const AlignedNewFn next = Next<AlignedNewFn>("_ZnwmSt11align_val_t");
  if (Fails(size)) throw std::bad_alloc();
  return Forward(next, size, alignment);
}

void* operator new[](size_t size, std::align_val_t alignment) {
  static const AlignedNewFn next = Next<AlignedNewFn>("_ZnamSt11align_val_t");
  if (Fails(size)) throw std::bad_alloc();
  return Forward(next, size, alignment);
}
