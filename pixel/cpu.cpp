/*
 * Detects the CPU's instruction sets once and keeps the process-wide level and thread count that
 * pixel operations read on their calls. Both settings are atomics created on first use, so they
 * also work during static initialisation.
 */
#include "pixel/cpu.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace morvik {

namespace {

SimdLevel Detect() {
#if defined(MORVIK_X86_KERNELS)
  // The CPU data must be filled in before the queries, which may run ahead of other constructors.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SimdLevel::kAvx2;
  if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3")) {
    return SimdLevel::kSse41;
  }
#endif
  return SimdLevel::kNone;
}

// Two threads by default: enough for a live 1920 x 1080 pass while the panel keeps a core.
int DefaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // An unknown core count is reported as 0 and gives one thread.
  return cores >= 2 ? 2 : 1;
}

std::atomic<int>& LevelSetting() {
  static std::atomic<int> level{int(DetectedSimdLevel())};
  return level;
}

std::atomic<int>& ThreadSetting() {
  static std::atomic<int> threads{DefaultThreads()};
  return threads;
}

}  // namespace

SimdLevel DetectedSimdLevel() {
  static const SimdLevel detected = Detect();
  return detected;
}

SimdLevel ActiveSimdLevel() {
  // Relaxed order is enough because no other data is published through the setting.
  return SimdLevel(LevelSetting().load(std::memory_order_relaxed));
}

SimdLevel SetSimdLevel(SimdLevel level) {
  // This relies on the enum rising with capability: asking for kAvx2 on an SSE4.1 machine yields
  // kSse41.
  const SimdLevel chosen = std::min(level, DetectedSimdLevel());
  LevelSetting().store(int(chosen), std::memory_order_relaxed);
  return chosen;
}

int PixelThreads() {
  return ThreadSetting().load(std::memory_order_relaxed);
}

void SetPixelThreads(int threads) {
  ThreadSetting().store(std::max(threads, 1), std::memory_order_relaxed);
}

// The old values are saved before the body changes them. The settings are shared by all threads,
// so overlapping scopes must end in reverse order.
ScopedPixelSettings::ScopedPixelSettings(SimdLevel level, int threads)
    : level_(ActiveSimdLevel()), threads_(PixelThreads()) {
  SetSimdLevel(level);
  SetPixelThreads(threads);
}

ScopedPixelSettings::~ScopedPixelSettings() {
  SetSimdLevel(level_);
  SetPixelThreads(threads_);
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kAvx2:
      return "avx2";
    case SimdLevel::kSse41:
      return "sse4.1";
    case SimdLevel::kNone:
      break;
  }
  return "none";
}

}  // namespace morvik
