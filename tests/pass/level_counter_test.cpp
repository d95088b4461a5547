// The level counter's threads: a count whose counter has gone is counted as left behind until it
// ends, and a counter that finds no memory for other samples never waits for its count.
#include <gtest/gtest.h>

#include <chrono>
#include <opencv2/core.hpp>
#include <thread>

#include "pass/level_counter.h"
#include "pass/pass.h"
#include "pixel/detached.h"

namespace morvik {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Working images large enough that a count takes a while.
WorkingImages LargeImages() {
  WorkingImages images;
  EXPECT_TRUE(AllocateWorkingImages(images, {2048, 2048}, 3, {3, 1}));
  cv::randu(images.sourceImage->mat, 0, 256);
  cv::randu(images.colorImage->mat, 0, 256);
  return images;
}

// Waits until no thread is left behind; false after a generous safety deadline.
bool NoneLeftBehind() {
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(30);
  while (ThreadsLeftBehind() > 0) {
    if (SteadyClock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(LevelCounterThreads, ACountWhoseCounterWentIsLeftBehindUntilItEnds) {
  WorkingImages images = LargeImages();
  ASSERT_TRUE(NoneLeftBehind());
  // The count may have ended by the time its counter goes; then nothing is left behind. Most
  // tries find it still running (it runs at the lowest priority), and then it is counted.
  bool seen = false;
  for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
    {
      LevelCounter counter;
      ASSERT_TRUE(counter.Start(images));
    }
    seen = ThreadsLeftBehind() == 1;
    EXPECT_TRUE(NoneLeftBehind());
  }
  EXPECT_TRUE(seen);
}

// Refuses every allocation of `bytes` or more while installed as OpenCV's default allocator.
class RefusingAllocator : public cv::MatAllocator {
 public:
  explicit RefusingAllocator(size_t bytes) : bytes_(bytes) {}
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                         cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = 0; i < dims; ++i) total *= size_t(sizes[i]);
    if (data == nullptr && total >= bytes_) CV_Error(cv::Error::StsNoMem, "refused");
    return std_->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag flags,
                cv::UMatUsageFlags usage) const override {
    return std_->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData* data) const override { std_->deallocate(data); }

 private:
  size_t bytes_;
  cv::MatAllocator* std_ = cv::Mat::getStdAllocator();
};

TEST(LevelCounterThreads, WithoutMemoryForOtherSamplesTheImagesStayHeldWithoutAWait) {
  WorkingImages images = LargeImages();
  const uchar* source = images.sourceImage->mat.datastart;
  const uchar* color = images.colorImage->mat.datastart;
  RefusingAllocator refusing(1 << 20);
  LevelCounter counter;
  cv::MatAllocator* const usual = cv::Mat::getDefaultAllocator();
  cv::Mat::setDefaultAllocator(&refusing);
  ASSERT_TRUE(counter.Start(images));
  const bool moved = counter.Reclaim(images);
  const bool held = counter.Holds(images);
  cv::Mat::setDefaultAllocator(usual);
  // The images keep the samples the count reads; while it may read them they are held.
  EXPECT_FALSE(moved);
  EXPECT_EQ(images.sourceImage->mat.datastart, source);
  EXPECT_EQ(images.colorImage->mat.datastart, color);
  // The count was dropped: it ends at its next band of rows and lets them go, without counts.
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(30);
  while (counter.Holds(images) && SteadyClock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(counter.Holds(images)) << "held at first: " << held;
  EXPECT_FALSE(counter.busy());
}

}  // namespace
}  // namespace morvik
