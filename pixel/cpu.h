#pragma once

// Run-time choices of the pixel operations: which instruction set their fast paths use and how
// many threads they may split a large image over.
namespace morvik {

// Instruction-set levels of the fast paths, from none (the plain scalar code) upwards.
enum class SimdLevel { kNone = 0, kSse41 = 1, kAvx2 = 2 };

// The best level this machine's CPU (and operating system) supports.
SimdLevel DetectedSimdLevel();

// The level the pixel operations use now; the detected one unless lowered by SetSimdLevel.
SimdLevel ActiveSimdLevel();

// Chooses the level to use, never above the detected one; returns the level now in force.
SimdLevel SetSimdLevel(SimdLevel level);

// The number of threads a pixel operation may use on a large image (1 or more).
int PixelThreads();

// Sets the number of threads for the pixel operations; values below 1 count as 1.
void SetPixelThreads(int threads);

// Sets the level and the thread count for its lifetime and restores the previous ones after.
class ScopedPixelSettings {
 public:
  ScopedPixelSettings(SimdLevel level, int threads);
  ~ScopedPixelSettings();
  ScopedPixelSettings(const ScopedPixelSettings&) = delete;
  ScopedPixelSettings& operator=(const ScopedPixelSettings&) = delete;

 private:
  SimdLevel level_;
  int threads_;
};

// The name of a level: "none", "sse4.1" or "avx2".
const char* SimdLevelName(SimdLevel level);

}  // namespace morvik
