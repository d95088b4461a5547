// Fuzzes the fast pixel operations against their plain references: random sizes, row strides,
// channel counts, depths, channel-sequence texts and arguments, on every instruction-set level
// this machine has and on one to three threads. Results, every byte of the output buffers (row
// padding included) and the untouched input must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "pixel/cpu.h"
#include "pixel/image.h"
#include "pixel/ops.h"

namespace {

using morvik::Image;
using morvik::ImagePtr;

[[noreturn]] void Fail(const char* what, int op, int fast, int reference) {
  std::fprintf(stderr, "fuzz_pixel: %s (operation %d, fast %d, reference %d)\n", what, op, fast,
               reference);
  std::abort();
}

// The size in bytes of an image's whole buffer.
size_t Bytes(const Image& image) {
  return image.storage.total() * image.storage.elemSize();
}

// An image of the given layout with padded rows or as a view into a larger image; every buffer
// byte (padding and surroundings included) comes from the fuzzer's bytes or a generator.
ImagePtr MakeImage(morvik::fuzz::Input& in, cv::Size size, int depth, int channels, size_t padding,
                   uint32_t& seed) {
  const int type = CV_MAKETYPE(depth, channels);
  const size_t rowBytes = size_t(size.width) * CV_ELEM_SIZE(type);
  ImagePtr image;
  if (in.Between(0, 3) == 0) {
    // A view into a larger image, with pixels on every side that belong to no row of it.
    const int left = in.Between(0, 3), top = in.Between(0, 3);
    const int right = in.Between(0, 3), bottom = in.Between(0, 3);
    cv::Mat whole(size.height + top + bottom, size.width + left + right, type);
    image = std::make_unique<Image>();
    image->mat = whole(cv::Rect(left, top, size.width, size.height));
    image->storage = whole;
    morvik::SetDefaultHeaderTexts(*image);
  } else {
    image = morvik::CreateStridedImage(size, depth, channels, rowBytes + padding);
  }
  if (!image) return nullptr;
  uchar* bytes = image->storage.data;
  const size_t total = image->storage.total() * image->storage.elemSize();
  // Mostly bytes of the fuzzer's choosing (a short pattern repeated), sometimes a generator.
  const int kind = in.Between(0, 3);
  uint8_t pattern[16];
  const int patternLength = in.Between(1, 16);
  for (int i = 0; i < patternLength; ++i) pattern[i] = in.Byte();
  for (size_t i = 0; i < total; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const uint8_t random = uint8_t(seed >> 24);
    switch (kind) {
      case 0:
        bytes[i] = random;
        break;
      case 1:
        bytes[i] = pattern[i % size_t(patternLength)];
        break;
      case 2:
        // Mostly the pattern, with sparse random samples: edges in flat areas.
        bytes[i] = (random & 15) == 0 ? random : pattern[i % size_t(patternLength)];
        break;
      default:
        // Few distinct levels, near the thresholds of the models.
        bytes[i] = pattern[random % size_t(patternLength)];
        break;
    }
  }
  static const char* const kSequences[] = {"BGR", "RGB", "GRAY", "BGRA", "", "bgr", "BGRX"};
  image->channelSeq = morvik::MakeHeaderText(kSequences[in.Between(0, 6)]);
  return image;
}

// A byte-for-byte copy of an image with the same size, type, row stride and place in its buffer.
ImagePtr CopyImage(const Image& image) {
  cv::Size whole;
  cv::Point offset;
  image.mat.locateROI(whole, offset);
  ImagePtr copy;
  if (whole != image.mat.size()) {
    copy = std::make_unique<Image>();
    copy->storage = image.storage.clone();
    copy->mat = copy->storage(cv::Rect(offset, image.mat.size()));
  } else {
    copy = morvik::CreateStridedImage(image.mat.size(), image.mat.depth(), image.channels(),
                                      image.widthStep());
    std::memcpy(copy->storage.data, image.storage.data, Bytes(image));
  }
  copy->channelSeq = image.channelSeq;
  copy->colorModel = image.colorModel;
  return copy;
}

bool SameBytes(const Image& a, const Image& b) {
  return Bytes(a) == Bytes(b) && std::memcmp(a.storage.data, b.storage.data, Bytes(a)) == 0;
}

int Depth(morvik::fuzz::Input& in) {
  const int pick = in.Between(0, 15);
  if (pick == 14) return CV_16U;
  if (pick == 15) return CV_32F;
  return CV_8U;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvik::fuzz::Input in(data, size);
  const int op = in.Between(0, 2);
  const auto level = in.Between(0, 1) == 0 ? morvik::SimdLevel::kSse41 : morvik::SimdLevel::kAvx2;
  const int threads = in.Between(1, 3);
  morvik::ScopedPixelSettings pixelSettings(level, threads);

  // Mostly small images; now and then one large enough to be split over the threads.
  const bool large = in.Between(0, 31) == 0;
  cv::Size inSize(in.Between(1, large ? 400 : 80), in.Between(1, large ? 400 : 24));
  cv::Size outSize = inSize;
  if (in.Between(0, 31) == 0) outSize = cv::Size(in.Between(1, 80), in.Between(1, 24));

  int inChannels = 1, outChannels = 1;
  switch (op) {
    case 0:  // color model: three-channel inputs above all
      inChannels = in.OneOf<int>({3, 3, 3, 4, 1, 2});
      outChannels = in.OneOf<int>({1, 3, 4, 1, 3, 2, 5});
      break;
    case 1:  // difference: one or three channels in, any out
      inChannels = in.OneOf<int>({1, 3, 1, 3, 2, 4});
      outChannels = in.OneOf<int>({1, 3, 4, 1, 3, 2, 5});
      break;
    default:  // Sobel: one channel, sometimes not
      inChannels = in.OneOf<int>({1, 1, 1, 3});
      outChannels = in.OneOf<int>({1, 1, 1, 3});
      break;
  }
  const int inDepth = Depth(in), outDepth = Depth(in);
  const size_t inPadding = size_t(in.Between(0, 20)) * 4;
  const size_t outPadding = size_t(in.Between(0, 20)) * 4;

  uint32_t seed = uint32_t(in.Int32());
  ImagePtr input = MakeImage(in, inSize, inDepth, inChannels, inPadding, seed);
  ImagePtr fastOut = MakeImage(in, outSize, outDepth, outChannels, outPadding, seed);
  if (!input || !fastOut) return 0;
  ImagePtr referenceOut = CopyImage(*fastOut);
  ImagePtr inputBefore = CopyImage(*input);
  // Now and then the operation gets no image at all.
  const int missing = in.Between(0, 63);
  const Image* inArg = missing == 0 ? nullptr : input.get();

  int fast = 0, reference = 0;
  switch (op) {
    case 0: {
      int code = in.OneOf<int>({313, 323, 343, 343, 0, 333, -1});
      if (in.Between(0, 15) == 0) code = in.Int32();
      fast = morvik::ConvertColorModel(inArg, missing == 1 ? nullptr : fastOut.get(), code);
      reference = morvik::reference::ConvertColorModel(
          inArg, missing == 1 ? nullptr : referenceOut.get(), code);
      break;
    }
    case 1: {
      int percent = in.Between(-10, 300);
      if (in.Between(0, 7) == 0) percent = in.OneOf<int>({0, 4, 100, 256, 257});
      if (in.Between(0, 15) == 0) percent = in.Int32();
      fast = morvik::DetectEdgesDifference(inArg, fastOut.get(), percent);
      reference = morvik::reference::DetectEdgesDifference(inArg, referenceOut.get(), percent);
      break;
    }
    default: {
      const int xOrder = in.Between(-2, 3), yOrder = in.Between(-2, 3);
      int aperture = in.OneOf<int>({3, 3, 3, 5, 7, 1, 2, 4, 9, -3});
      if (in.Between(0, 15) == 0) aperture = in.Int32();
      fast = morvik::DetectEdgesSobel(inArg, fastOut.get(), xOrder, yOrder, aperture);
      reference =
          morvik::reference::DetectEdgesSobel(inArg, referenceOut.get(), xOrder, yOrder, aperture);
      break;
    }
  }
  if (fast != reference) Fail("results differ", op, fast, reference);
  if (!SameBytes(*fastOut, *referenceOut)) Fail("output bytes differ", op, fast, reference);
  if (!SameBytes(*input, *inputBefore)) Fail("input changed", op, fast, reference);
  return 0;
}
