#include "stream/image_holders.h"

#include <new>

namespace morvik {

ImageHolders::Reclaimed ImageHolders::Reclaim(WorkingImages& images, bool keep) {
  constexpr int kViews = 3;
  Image* all[kViews] = {images.sourceImage.get(), images.colorImage.get(),
                        images.edgeImage.get()};
  cv::Mat before[kViews];
  for (int i = 0; i < kViews; ++i) {
    if (all[i]) before[i] = all[i]->mat;
  }
  // Each holder moves the images off the samples it reads, to samples it does not read; as
  // those may be samples the other holder reads, each is asked again after the other moved
  // them, until one leaves them. Copies of their own, which no holder reads, end a long round.
  if (reclaim_) reclaim_(images);
  bool settled = false;
  for (int round = 0; round < 4 && !settled; ++round) {
    if (!counter_.Reclaim(images) || !reclaim_) {
      settled = true;
      break;
    }
    const uchar* was[kViews];
    for (int i = 0; i < kViews; ++i) was[i] = all[i] ? all[i]->mat.datastart : nullptr;
    reclaim_(images);
    settled = true;
    for (int i = 0; i < kViews; ++i) {
      if (all[i] && all[i]->mat.datastart != was[i]) settled = false;
    }
  }
  Reclaimed result;
  try {
    if (!settled) {
      for (int i = 0; i < kViews; ++i) {
        if (all[i] && all[i]->mat.data != before[i].data) all[i]->mat = before[i].clone();
      }
    }
  } catch (const cv::Exception&) {
    result.held = true;
  } catch (const std::bad_alloc&) {
    result.held = true;
  }
  if (counter_.Holds(images)) result.held = true;
  bool moved = false;
  for (int i = 0; i < kViews; ++i) {
    if (!all[i] || all[i]->mat.data == before[i].data) continue;
    moved = true;
    if (keep) before[i].copyTo(all[i]->mat);
  }
  if (moved) result.last = LastSamples{before[0], before[1], before[2]};
  return result;
}

}  // namespace morvik
