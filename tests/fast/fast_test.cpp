#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pixel/cpu.h"
#include "pixel/image.h"
#include "pixel/ops.h"
#include "pixel/workers.h"
#include "record/digest.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

// How the samples of a test image are drawn.
enum class Fill {
  kNoise,      // uniform 0 .. 255
  kGentle,     // 100 .. 106: flat areas with small deviations
  kDark,       // 0 .. 2: many zero levels
  kSaturated,  // noise with one level of 0 in nearly every pixel, as in saturated colors
  kBright,     // noise with one level of 255 in nearly every pixel, as in bright colors
  kDim,        // rows of 0 .. 10 and of 0 .. 11 in turn: either side of the black limit
};

// An image viewing part of a wider buffer: rows padded by `pad` pixels, samples starting
// `offset` pixels into each row. The whole buffer is kept to check what lies around the image.
// The image's header knows nothing of the buffer around it, as for any image with a padded
// row stride: no operation may treat the padding as neighbouring pixels.
struct Buffer {
  cv::Mat whole;
  ImagePtr image;
};

Buffer MakeBuffer(cv::Size size, int channels, int pad, int offset, Fill fill, cv::RNG& rng) {
  Buffer b;
  b.whole.create(size.height, size.width + pad, CV_8UC(channels));
  switch (fill) {
    case Fill::kNoise:
      rng.fill(b.whole, cv::RNG::UNIFORM, 0, 256);
      break;
    case Fill::kGentle:
      rng.fill(b.whole, cv::RNG::UNIFORM, 100, 107);
      break;
    case Fill::kDark:
      rng.fill(b.whole, cv::RNG::UNIFORM, 0, 3);
      break;
    case Fill::kDim:
      for (int y = 0; y < b.whole.rows; ++y) {
        cv::Mat row = b.whole.row(y);
        rng.fill(row, cv::RNG::UNIFORM, 0, 11 + y % 2);
      }
      break;
    case Fill::kSaturated:
    case Fill::kBright:
      rng.fill(b.whole, cv::RNG::UNIFORM, 0, 256);
      for (int y = 0; y < b.whole.rows; ++y) {
        uint8_t* p = b.whole.ptr(y);
        for (int x = 0; x < b.whole.cols; ++x) {
          if (rng.uniform(0, 40) == 0) continue;
          p[x * channels + rng.uniform(0, std::min(channels, 3))] = fill == Fill::kBright ? 255 : 0;
        }
      }
      break;
  }
  b.image = WrapImage(
      cv::Mat(size, b.whole.type(), b.whole.ptr(0) + offset * b.whole.elemSize(), b.whole.step[0]));
  return b;
}

Buffer CloneBuffer(const Buffer& from) {
  Buffer b;
  b.whole = from.whole.clone();
  const size_t offset = size_t(from.image->mat.data - from.whole.data);
  b.image = WrapImage(cv::Mat(from.image->mat.size(), from.image->mat.type(), b.whole.data + offset,
                              b.whole.step[0]));
  b.image->channelSeq = from.image->channelSeq;
  return b;
}

// Where two buffers of the same shape first differ, or "" when every byte is equal.
std::string FirstDifference(const cv::Mat& a, const cv::Mat& b) {
  const size_t rowBytes = a.cols * a.elemSize();
  for (int y = 0; y < a.rows; ++y) {
    for (size_t i = 0; i < rowBytes; ++i) {
      if (a.ptr(y)[i] != b.ptr(y)[i]) {
        return "row " + std::to_string(y) + " byte " + std::to_string(i) + ": fast " +
               std::to_string(a.ptr(y)[i]) + ", reference " + std::to_string(b.ptr(y)[i]);
      }
    }
  }
  return "";
}

// The fast levels this machine can run (the plain scalar level is the reference itself).
std::vector<SimdLevel> FastLevels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel l : {SimdLevel::kSse41, SimdLevel::kAvx2}) {
    if (l <= DetectedSimdLevel()) levels.push_back(l);
  }
  return levels;
}

// One image layout for an operation.
struct Layout {
  const char* name;
  int width, height;
  int inChannels, outChannels;
  int pad, offset;  // in pixels
  const char* channelSeq;
  Fill fill;
};

void PrintTo(const Layout& l, std::ostream* os) {
  *os << l.name;
}

using Operation = std::function<int(const Image*, Image*)>;

// Runs the dispatching operation (at every fast level, on one and two threads) and the
// reference on the same random images and expects the same result, the same output bytes
// (padding included) and an unchanged input.
void ExpectFastMatchesReference(const Layout& l, const Operation& fast, const Operation& ref) {
  if (FastLevels().empty()) GTEST_SKIP() << "this processor runs no fast path";
  cv::RNG rng(uint64_t(std::hash<std::string>{}(l.name)));
  Buffer in = MakeBuffer({l.width, l.height}, l.inChannels, l.pad, l.offset, l.fill, rng);
  in.image->channelSeq = MakeHeaderText(l.channelSeq);
  const cv::Mat inBefore = in.whole.clone();
  const Buffer start = MakeBuffer({l.width, l.height}, l.outChannels, l.pad + 1,
                                  l.offset ? l.offset + 1 : 0, Fill::kNoise, rng);
  Buffer expected = CloneBuffer(start);
  const int expectedResult = ref(in.image.get(), expected.image.get());
  for (SimdLevel level : FastLevels()) {
    for (int threads : {1, 2}) {
      SCOPED_TRACE(std::string(SimdLevelName(level)) + ", threads " + std::to_string(threads));
      ScopedPixelSettings settings(level, threads);
      Buffer got = CloneBuffer(start);
      EXPECT_EQ(fast(in.image.get(), got.image.get()), expectedResult);
      EXPECT_EQ(FirstDifference(got.whole, expected.whole), "");
      EXPECT_EQ(FirstDifference(in.whole, inBefore), "");
    }
  }
}

// ---- Color models --------------------------------------------------------------------------

const Layout kConvertLayouts[] = {
    {"1x1 three to three", 1, 1, 3, 3, 0, 0, "BGR", Fill::kNoise},
    {"2x2 three to one", 2, 2, 3, 1, 1, 1, "RGB", Fill::kNoise},
    {"3x3 three to three padded", 3, 3, 3, 3, 2, 1, "BGR", Fill::kDark},
    {"1x3 three to one", 1, 3, 3, 1, 0, 0, "BGR", Fill::kDark},
    {"3x1 one to three", 3, 1, 1, 3, 1, 0, "GRAY", Fill::kNoise},
    {"odd width three to three", 97, 5, 3, 3, 3, 2, "BGR", Fill::kNoise},
    {"odd width three to one, RGB", 101, 4, 3, 1, 5, 3, "RGB", Fill::kNoise},
    {"dark three to three", 67, 6, 3, 3, 1, 1, "BGR", Fill::kDark},
    {"dark three to one, RGB", 67, 6, 3, 1, 1, 1, "RGB", Fill::kDark},
    {"dark three to one, BGR", 67, 6, 3, 1, 0, 0, "BGR", Fill::kDark},
    {"saturated three to three", 200, 9, 3, 3, 2, 1, "BGR", Fill::kSaturated},
    {"saturated three to one, RGB", 200, 9, 3, 1, 0, 0, "RGB", Fill::kSaturated},
    {"saturated three to one, BGR", 131, 9, 3, 1, 1, 1, "BGR", Fill::kSaturated},
    {"bright three to three", 200, 9, 3, 3, 2, 1, "BGR", Fill::kBright},
    {"bright three to one", 131, 9, 3, 1, 1, 1, "BGR", Fill::kBright},
    {"bright three to four", 131, 5, 3, 4, 0, 0, "BGR", Fill::kBright},
    {"bright four to three", 99, 5, 4, 3, 1, 1, "BGRA", Fill::kBright},
    {"dim three to three", 150, 6, 3, 3, 1, 1, "BGR", Fill::kDim},
    {"dim three to one", 150, 6, 3, 1, 0, 0, "BGR", Fill::kDim},
    {"dim four to three", 70, 4, 4, 3, 0, 0, "BGRA", Fill::kDim},
    {"three to four keeps the fourth byte", 45, 3, 3, 4, 2, 1, "BGR", Fill::kNoise},
    {"four to three, BGRA", 33, 3, 4, 3, 1, 1, "BGRA", Fill::kDark},
    {"four to one, BGR", 35, 3, 4, 1, 0, 0, "BGR", Fill::kDark},
    {"four to four", 31, 2, 4, 4, 1, 0, "RGB", Fill::kNoise},
    {"one to one", 70, 3, 1, 1, 3, 3, "GRAY", Fill::kDark},
    {"one to four", 19, 3, 1, 4, 0, 0, "GRAY", Fill::kNoise},
    {"two-channel output refused", 40, 3, 3, 2, 0, 0, "BGR", Fill::kNoise},
    {"two-channel input refused", 40, 3, 2, 3, 0, 0, "BGR", Fill::kNoise},
    {"large, split over threads", 641, 479, 3, 3, 3, 1, "BGR", Fill::kNoise},
    {"large one-channel output", 641, 479, 3, 1, 0, 0, "RGB", Fill::kNoise},
};

class ConvertTest : public testing::TestWithParam<Layout> {};

TEST_P(ConvertTest, EveryModelMatchesReference) {
  for (int code : {313, 323, 343, 333, 0}) {
    SCOPED_TRACE("code " + std::to_string(code));
    ExpectFastMatchesReference(
        GetParam(), [code](const Image* i, Image* o) { return ConvertColorModel(i, o, code); },
        [code](const Image* i, Image* o) { return reference::ConvertColorModel(i, o, code); });
  }
}

std::string LayoutName(const testing::TestParamInfo<Layout>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConvertTest, testing::ValuesIn(kConvertLayouts), LayoutName);

// Every one of the 2^24 pixel values, once, in each model and output form. The reference's
// output is also held to its SHA-256 as recorded on x86-64, where the SSE4.1 and AVX2 paths
// agree with it byte for byte: on a processor without those paths (arm64 under qemu) the
// digest is what shows the plain code computes the same bytes.
struct ExhaustiveCase {
  const char* name;
  int code;
  int outChannels;
  const char* channelSeq;
  const char* referenceSha256;
};

const ExhaustiveCase kExhaustiveCases[] = {
    {"relative three channels", 343, 3, "BGR",
     "8e5ecd5639821ea281cd6c3818c1ae7774dcfba264543f53852bdf2e7a345ee5"},
    {"relative one channel, BGR", 343, 1, "BGR",
     "9e474987f7e8280fdf1b95eba430b05b0ec36aa2806f2b9049a0091af644b9ef"},
    {"relative one channel, RGB", 343, 1, "RGB",
     "c77138e44130806f8d1e38fc8578f7ced8ea244193bf9074bbea3c5ceb446b0c"},
    {"max three channels", 323, 3, "BGR",
     "f6a787197834ab93859f01fa038f13c3bfe6aad9c66383ac54f8a11a8b91e22e"},
    {"max one channel", 323, 1, "BGR",
     "9aae8cc39e4a2da2412fa8d951341e326123c809823f01239879a175a420a01a"},
    {"min three channels", 313, 3, "BGR",
     "7eb717550e2d518c6407f53583ce83570b7a46435ed6652c8ab4c9972d552c54"},
    {"min one channel", 313, 1, "BGR",
     "7435a44937cbead513c6b80f5dafea8e8f313dad09614a7ff46130544aa7be78"},
};

void PrintTo(const ExhaustiveCase& c, std::ostream* os) {
  *os << c.name;
}

class ExhaustiveTest : public testing::TestWithParam<ExhaustiveCase> {};

TEST_P(ExhaustiveTest, AllPixelValuesMatchReference) {
  const ExhaustiveCase& c = GetParam();
  ImagePtr input = CreateImage({4096, 4096}, CV_8U, 3);
  input->channelSeq = MakeHeaderText(c.channelSeq);
  for (int y = 0; y < 4096; ++y) {
    uint8_t* p = input->row(y);
    for (int x = 0; x < 4096; ++x) {
      const uint32_t v = uint32_t(y) * 4096u + uint32_t(x);
      p[3 * x] = uint8_t(v);
      p[3 * x + 1] = uint8_t(v >> 8);
      p[3 * x + 2] = uint8_t(v >> 16);
    }
  }
  ImagePtr expected = CreateImage({4096, 4096}, CV_8U, c.outChannels);
  ASSERT_EQ(reference::ConvertColorModel(input.get(), expected.get(), c.code), c.code);
  EXPECT_EQ(SamplesSha256(expected->mat), c.referenceSha256);
  for (SimdLevel level : FastLevels()) {
    SCOPED_TRACE(SimdLevelName(level));
    ScopedPixelSettings settings(level, 2);
    ImagePtr got = CreateImage({4096, 4096}, CV_8U, c.outChannels);
    ASSERT_EQ(ConvertColorModel(input.get(), got.get(), c.code), c.code);
    EXPECT_EQ(FirstDifference(got->mat, expected->mat), "");
  }
}

std::string ExhaustiveName(const testing::TestParamInfo<ExhaustiveCase>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllValues, ExhaustiveTest, testing::ValuesIn(kExhaustiveCases),
                         ExhaustiveName);

// ---- Difference edge detector --------------------------------------------------------------

const Layout kDifferenceLayouts[] = {
    {"1x1", 1, 1, 3, 1, 0, 0, "BGR", Fill::kNoise},
    {"2x2 three to three", 2, 2, 3, 3, 1, 1, "BGR", Fill::kGentle},
    {"3x3 three to one", 3, 3, 3, 1, 2, 1, "BGR", Fill::kGentle},
    {"3x3 one to one", 3, 3, 1, 1, 0, 0, "GRAY", Fill::kGentle},
    {"narrow 33 wide", 33, 5, 3, 3, 1, 1, "BGR", Fill::kGentle},
    {"first vector width", 34, 4, 3, 1, 0, 0, "BGR", Fill::kGentle},
    {"odd width three to one", 99, 7, 3, 1, 3, 2, "BGR", Fill::kGentle},
    {"odd width three to three", 101, 6, 3, 3, 2, 1, "BGR", Fill::kGentle},
    {"three to four keeps the fourth byte", 77, 5, 3, 4, 1, 1, "BGR", Fill::kGentle},
    {"three to two writes nothing", 77, 5, 3, 2, 0, 0, "BGR", Fill::kGentle},
    {"three to five writes nothing", 40, 4, 3, 5, 0, 0, "BGR", Fill::kGentle},
    {"one to one", 69, 5, 1, 1, 2, 2, "GRAY", Fill::kGentle},
    {"one to three", 69, 5, 1, 3, 1, 0, "GRAY", Fill::kGentle},
    {"two rows", 65, 2, 3, 1, 0, 0, "BGR", Fill::kGentle},
    {"one row", 65, 1, 3, 3, 0, 0, "BGR", Fill::kGentle},
    {"noise three to three", 70, 5, 3, 3, 1, 1, "BGR", Fill::kNoise},
    {"dark three to one", 70, 5, 3, 1, 0, 0, "BGR", Fill::kDark},
    {"four-channel input", 40, 3, 4, 1, 0, 0, "BGR", Fill::kGentle},
    {"large, split over threads", 641, 479, 3, 1, 2, 1, "BGR", Fill::kGentle},
    // Rows are made 256 pixels at a time: a last part narrower than a vector, and none at all.
    {"last part of a row narrow, three to one", 268, 4, 3, 1, 1, 1, "BGR", Fill::kGentle},
    {"last part of a row narrow, one to one", 261, 4, 1, 1, 0, 0, "GRAY", Fill::kGentle},
    {"row of whole parts", 514, 3, 3, 3, 2, 1, "BGR", Fill::kGentle},
};

class DifferenceTest : public testing::TestWithParam<Layout> {};

TEST_P(DifferenceTest, PanelPercentsMatchReference) {
  const Layout& l = GetParam();
  const bool large = l.width * l.height > 100000;
  for (int percent = 0; percent <= 100; percent += large ? 25 : 1) {
    SCOPED_TRACE("percent " + std::to_string(percent));
    ExpectFastMatchesReference(
        l, [percent](const Image* i, Image* o) { return DetectEdgesDifference(i, o, percent); },
        [percent](const Image* i, Image* o) {
          return reference::DetectEdgesDifference(i, o, percent);
        });
  }
}

TEST_P(DifferenceTest, PercentsBeyondThePanelMatchReference) {
  for (int percent : {-1, -50, 101, 255, 256, 257, 1000, 2147483647, -2147483647 - 1}) {
    SCOPED_TRACE("percent " + std::to_string(percent));
    ExpectFastMatchesReference(
        GetParam(),
        [percent](const Image* i, Image* o) { return DetectEdgesDifference(i, o, percent); },
        [percent](const Image* i, Image* o) {
          return reference::DetectEdgesDifference(i, o, percent);
        });
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DifferenceTest, testing::ValuesIn(kDifferenceLayouts),
                         LayoutName);

// ---- Sobel edge detector -------------------------------------------------------------------

const Layout kSobelLayouts[] = {
    {"1x1", 1, 1, 1, 1, 0, 0, "GRAY", Fill::kNoise},
    {"2x2", 2, 2, 1, 1, 1, 1, "GRAY", Fill::kNoise},
    {"3x3", 3, 3, 1, 1, 2, 1, "GRAY", Fill::kNoise},
    {"one row", 70, 1, 1, 1, 1, 0, "GRAY", Fill::kNoise},
    {"one column", 1, 9, 1, 1, 0, 0, "GRAY", Fill::kNoise},
    {"two rows", 70, 2, 1, 1, 0, 0, "GRAY", Fill::kNoise},
    {"narrow 33 wide", 33, 6, 1, 1, 3, 2, "GRAY", Fill::kNoise},
    {"first vector width", 34, 5, 1, 1, 0, 0, "GRAY", Fill::kNoise},
    {"odd width", 101, 7, 1, 1, 5, 3, "GRAY", Fill::kNoise},
    {"gentle", 67, 6, 1, 1, 1, 1, "GRAY", Fill::kGentle},
    {"three channels", 40, 4, 3, 1, 0, 0, "BGR", Fill::kNoise},
    {"large, split over threads", 1031, 517, 1, 1, 2, 1, "GRAY", Fill::kNoise},
};

class SobelTest : public testing::TestWithParam<Layout> {};

TEST_P(SobelTest, ApertureThreeOrdersMatchReference) {
  const Layout& l = GetParam();
  // The panel admits -100 .. 100 for each order; aperture 3 computes 0 .. 2.
  const int limit = l.width * l.height > 100000 ? 3 : 100;
  for (int x = -limit; x <= limit; ++x) {
    for (int y = -limit; y <= limit; ++y) {
      if (l.width * l.height > 100000 || (x >= -3 && x <= 3 && y >= -3 && y <= 3) ||
          (x % 50 == 0 && y % 50 == 0)) {
        SCOPED_TRACE("orders " + std::to_string(x) + ", " + std::to_string(y));
        ExpectFastMatchesReference(
            l, [x, y](const Image* i, Image* o) { return DetectEdgesSobel(i, o, x, y, 3); },
            [x, y](const Image* i, Image* o) {
              return reference::DetectEdgesSobel(i, o, x, y, 3);
            });
      }
    }
  }
}

TEST_P(SobelTest, OtherAperturesMatchReference) {
  for (int aperture : {1, 2, 5, 7, 9, -3, -2147483647 - 1 + 3}) {
    for (int x : {0, 1, 2}) {
      for (int y : {0, 1}) {
        SCOPED_TRACE("aperture " + std::to_string(aperture) + ", orders " + std::to_string(x) +
                     ", " + std::to_string(y));
        ExpectFastMatchesReference(
            GetParam(),
            [=](const Image* i, Image* o) { return DetectEdgesSobel(i, o, x, y, aperture); },
            [=](const Image* i, Image* o) {
              return reference::DetectEdgesSobel(i, o, x, y, aperture);
            });
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SobelTest, testing::ValuesIn(kSobelLayouts), LayoutName);

// ---- The first steps of a pass, fused --------------------------------------------------------

// A pass's images: the frame, source, color and edge channel counts and the model.
struct FusedCase {
  const char* name;
  int width, height;
  int sourceChannels, colorChannels, edgeChannels;
  int pad, offset;  // in pixels, for every image
  int code, percent;
  Fill fill;
  bool fused;  // whether the images can be made a band at a time
};

void PrintTo(const FusedCase& c, std::ostream* os) {
  *os << c.name;
}

const FusedCase kFusedCases[] = {
    {"FullHd343", 1920, 1080, 3, 3, 1, 0, 0, 343, 4, Fill::kNoise, true},
    {"OddPadded343", 641, 479, 3, 3, 1, 3, 1, 343, 4, Fill::kNoise, true},
    {"OddThreeToThree", 97, 61, 3, 3, 3, 5, 2, 323, 0, Fill::kBright, true},
    {"GrayColor", 131, 37, 3, 1, 1, 1, 1, 343, 10, Fill::kSaturated, true},
    {"FourChannels", 67, 33, 4, 3, 4, 2, 0, 313, 100, Fill::kDim, true},
    {"TwoRows", 64, 2, 3, 3, 1, 1, 1, 343, 4, Fill::kGentle, true},
    {"ThreeRows", 35, 3, 3, 3, 1, 0, 0, 323, 4, Fill::kDark, true},
    {"Narrow", 33, 20, 3, 3, 1, 0, 0, 343, 4, Fill::kNoise, false},
    {"OneRow", 64, 1, 3, 3, 1, 0, 0, 343, 4, Fill::kNoise, false},
    {"RefusedModel", 64, 20, 3, 3, 1, 0, 0, 333, 4, Fill::kNoise, false},
    {"PercentBeyond", 64, 20, 3, 3, 1, 0, 0, 343, 300, Fill::kNoise, false},
    {"TwoChannelEdges", 64, 20, 3, 3, 2, 0, 0, 343, 4, Fill::kNoise, false},
};

class FusedTest : public testing::TestWithParam<FusedCase> {};

// Fused, the copy, the color model and the edges give the bytes of the reference steps one after
// the other (padding and all), at every fast level on one and two threads; images they cannot
// take are left untouched.
TEST_P(FusedTest, SameBytesAsTheStepsOneByOne) {
  if (FastLevels().empty()) GTEST_SKIP() << "this processor runs no fast path";
  const FusedCase& c = GetParam();
  cv::RNG rng(uint64_t(std::hash<std::string>{}(c.name)));
  const cv::Size size(c.width, c.height);
  const Buffer frame = MakeBuffer(size, c.sourceChannels, c.pad, c.offset, c.fill, rng);
  const Buffer source = MakeBuffer(size, c.sourceChannels, c.pad + 1, c.offset, Fill::kNoise, rng);
  const Buffer color = MakeBuffer(size, c.colorChannels, c.pad, c.offset + 1, Fill::kNoise, rng);
  const Buffer edge = MakeBuffer(size, c.edgeChannels, c.pad + 2, c.offset, Fill::kNoise, rng);
  source.image->channelSeq = MakeHeaderText(c.sourceChannels == 4 ? "BGRA" : "BGR");
  Buffer expectedSource = CloneBuffer(source), expectedColor = CloneBuffer(color),
         expectedEdge = CloneBuffer(edge);
  int expected = kNotFused;
  if (c.fused) {
    ASSERT_EQ(CopySamples(frame.image->mat, expectedSource.image->mat, false), 0);
    reference::ConvertColorModel(expectedSource.image.get(), expectedColor.image.get(), c.code);
    expected = reference::DetectEdgesDifference(expectedColor.image.get(),
                                                expectedEdge.image.get(), c.percent);
  }
  for (SimdLevel level : FastLevels()) {
    for (int threads : {1, 2}) {
      SCOPED_TRACE(std::string(SimdLevelName(level)) + ", threads " + std::to_string(threads));
      ScopedPixelSettings settings(level, threads);
      Buffer gotSource = CloneBuffer(source), gotColor = CloneBuffer(color),
             gotEdge = CloneBuffer(edge);
      EXPECT_EQ(CopyConvertDifference(frame.image->mat, gotSource.image.get(),
                                      gotColor.image.get(), c.code, gotEdge.image.get(),
                                      c.percent),
                expected);
      EXPECT_EQ(FirstDifference(gotSource.whole, expectedSource.whole), "") << "source";
      EXPECT_EQ(FirstDifference(gotColor.whole, expectedColor.whole), "") << "color";
      EXPECT_EQ(FirstDifference(gotEdge.whole, expectedEdge.whole), "") << "edges";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Images, FusedTest, testing::ValuesIn(kFusedCases), RowName);

// ---- Run-time settings ---------------------------------------------------------------------

TEST(PixelSettingsTest, LevelNeverExceedsDetectedAndScopeRestores) {
  const SimdLevel before = ActiveSimdLevel();
  const int threadsBefore = PixelThreads();
  {
    // The highest level asked for gives the detected one, a thread count of 0 gives 1.
    ScopedPixelSettings settings(SimdLevel::kAvx2, 0);
    EXPECT_EQ(ActiveSimdLevel(), DetectedSimdLevel());
    EXPECT_EQ(PixelThreads(), 1);
    // Lowering takes effect for the operations, and the detected level comes back when asked.
    SetSimdLevel(SimdLevel::kNone);
    EXPECT_EQ(ActiveSimdLevel(), SimdLevel::kNone);
    EXPECT_EQ(SetSimdLevel(SimdLevel::kAvx2), DetectedSimdLevel());
    EXPECT_EQ(ActiveSimdLevel(), DetectedSimdLevel());
    SetPixelThreads(3);
    EXPECT_EQ(PixelThreads(), 3);
  }
  EXPECT_EQ(ActiveSimdLevel(), before);
  EXPECT_EQ(PixelThreads(), threadsBefore);
}

}  // namespace
}  // namespace morvik

namespace morvik {
namespace {

// The display copies made together equal the copies made one by one, whatever the thread count,
// with released images and refused sizes in among them.
TEST(ScaleForDisplayAllTest, EqualsOneCopyAtATime) {
  cv::Mat big(1080, 1920, CV_8UC3), gray(480, 640, CV_8UC1), small(3, 2, CV_8UC3);
  cv::RNG rng(1920);
  rng.fill(big, cv::RNG::UNIFORM, 0, 256);
  rng.fill(gray, cv::RNG::UNIFORM, 0, 256);
  rng.fill(small, cv::RNG::UNIFORM, 0, 256);
  const ImagePtr a = WrapImage(big), b = WrapImage(gray), c = WrapImage(small);
  const Image* images[] = {a.get(), nullptr, b.get(), c.get()};
  for (const cv::Size display : {cv::Size(286, 214), cv::Size(8, 8), cv::Size(7, 100)}) {
    for (const int threads : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << display << " on " << threads << " threads");
      ScopedPixelSettings settings(ActiveSimdLevel(), threads);
      cv::Mat together[4];
      int results[4] = {9, 9, 9, 9};
      ScaleForDisplayAll(images, 4, display, together, results);
      for (int i = 0; i < 4; ++i) {
        cv::Mat alone;
        ASSERT_EQ(results[i], ScaleForDisplay(images[i], display, alone)) << "image " << i;
        ASSERT_EQ(together[i].size(), alone.size()) << "image " << i;
        if (!alone.empty()) {
          EXPECT_EQ(cv::norm(together[i], alone, cv::NORM_INF), 0) << "image " << i;
        }
      }
    }
  }
}

// One display copy's source: its size, channels and where it lies in a wider buffer.
struct ScaleCase {
  const char* name;
  cv::Size from, to;
  int channels;
  int pad, offset;  // in pixels
};

std::ostream& operator<<(std::ostream& os, const ScaleCase& c) {
  return os << c.name;
}

const ScaleCase kScaleCases[] = {
    {"FullHdToPanel", {1920, 1080}, {286, 214}, 3, 0, 0},
    {"SmallToPanel", {320, 240}, {286, 214}, 3, 0, 0},
    {"GrayPadded", {641, 481}, {286, 214}, 1, 3, 1},
    {"FourChannelsOffset", {333, 251}, {286, 214}, 4, 5, 2},
    {"OddUpscale", {161, 121}, {286, 214}, 3, 1, 1},
    {"TallUpscale", {160, 1080}, {286, 1930}, 1, 0, 0},
    {"TinyUpscale", {3, 2}, {9, 8}, 3, 2, 1},
    {"OneColumn", {1, 7}, {8, 8}, 3, 0, 0},
    {"OnePixel", {1, 1}, {8, 8}, 1, 1, 0},
    {"OddDownscale", {97, 61}, {8, 9}, 3, 3, 2},
    {"TwoChannels", {99, 77}, {286, 214}, 2, 1, 1},
    {"ExactHalf", {572, 428}, {286, 214}, 3, 0, 0},
    {"SameSize", {286, 214}, {286, 214}, 3, 2, 1},
    {"ThirdDown", {858, 642}, {286, 214}, 3, 0, 0},
};

class ScaleForDisplayAllTable : public testing::TestWithParam<ScaleCase> {};

// Each copy, made together with two others over the pixel threads, has cv::resize's bytes
// (bilinear) whatever the size, stride, offset, thread count and instruction set.
TEST_P(ScaleForDisplayAllTable, BytesOfTheLibrary) {
  const ScaleCase& c = GetParam();
  cv::RNG rng(uint64_t(c.from.area() * 7 + c.channels));
  cv::Mat whole(c.from.height, c.from.width + c.pad, CV_8UC(c.channels));
  rng.fill(whole, cv::RNG::UNIFORM, 0, 256);
  const ImagePtr image = WrapImage(whole(cv::Rect({c.offset, 0}, c.from)));
  cv::Mat gray(c.from, CV_8UC1), wide(c.from, CV_8UC3);
  rng.fill(gray, cv::RNG::UNIFORM, 0, 256);
  rng.fill(wide, cv::RNG::UNIFORM, 0, 256);
  const ImagePtr others[] = {WrapImage(gray), WrapImage(wide)};
  const Image* images[] = {others[0].get(), image.get(), others[1].get()};
  cv::Mat expected[3];
  for (int i = 0; i < 3; ++i) cv::resize(images[i]->mat, expected[i], c.to, 0, 0, cv::INTER_LINEAR);
  std::vector<SimdLevel> levels = FastLevels();
  levels.insert(levels.begin(), SimdLevel::kNone);
  for (const SimdLevel level : levels) {
    for (const int threads : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << SimdLevelName(level) << ", " << threads << " threads");
      ScopedPixelSettings settings(level, threads);
      cv::Mat scaled[3];
      int results[3] = {9, 9, 9};
      ScaleForDisplayAll(images, 3, c.to, scaled, results);
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(results[i], 0) << "image " << i;
        ASSERT_EQ(scaled[i].size(), c.to) << "image " << i;
        ASSERT_EQ(scaled[i].type(), expected[i].type()) << "image " << i;
        EXPECT_EQ(FirstDifference(scaled[i], expected[i]), "") << "image " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScaleForDisplayAllTable, testing::ValuesIn(kScaleCases),
                         RowName);

// A copy that no one else holds is written again in its own samples; one that a view still
// holds keeps its bytes for the holder, and the new copy goes elsewhere.
TEST(ScaleForDisplayAllTest, SharedCopiesAreLeftToTheirHolders) {
  cv::Mat first(480, 640, CV_8UC3), second(480, 640, CV_8UC3);
  cv::RNG rng(640);
  rng.fill(first, cv::RNG::UNIFORM, 0, 256);
  rng.fill(second, cv::RNG::UNIFORM, 0, 256);
  const ImagePtr a = WrapImage(first), b = WrapImage(second);
  const cv::Size display(286, 214);
  cv::Mat scaled[1];
  int results[1];
  const Image* firstImages[] = {a.get()};
  ScaleForDisplayAll(firstImages, 1, display, scaled, results);
  ASSERT_EQ(results[0], 0);
  const uchar* samples = scaled[0].data;
  const cv::Mat held = scaled[0];
  const cv::Mat heldBytes = held.clone();
  const Image* secondImages[] = {b.get()};
  ScaleForDisplayAll(secondImages, 1, display, scaled, results);
  ASSERT_EQ(results[0], 0);
  EXPECT_NE(scaled[0].data, samples);
  EXPECT_EQ(FirstDifference(held, heldBytes), "");
  cv::Mat expected;
  cv::resize(second, expected, display, 0, 0, cv::INTER_LINEAR);
  EXPECT_EQ(FirstDifference(scaled[0], expected), "");
  // No one holds the new copy: the next is written into it.
  const uchar* unshared = scaled[0].data;
  ScaleForDisplayAll(firstImages, 1, display, scaled, results);
  EXPECT_EQ(scaled[0].data, unshared);
  cv::resize(first, expected, display, 0, 0, cv::INTER_LINEAR);
  EXPECT_EQ(FirstDifference(scaled[0], expected), "");
}

}  // namespace
}  // namespace morvik

namespace morvik {
namespace {

struct CopyCase {
  const char* name;
  cv::Size from, to;
  int fromType, toType;
  bool bottomUp;
  int expected;
};

std::ostream& operator<<(std::ostream& os, const CopyCase& c) {
  return os << c.name;
}

const CopyCase kCopyCases[] = {
    {"Frame", {1920, 1080}, {1920, 1080}, CV_8UC3, CV_8UC3, false, 0},
    {"FrameBottomUp", {1920, 1080}, {1920, 1080}, CV_8UC3, CV_8UC3, true, 0},
    {"OddGray", {641, 481}, {641, 481}, CV_8UC1, CV_8UC1, true, 0},
    {"OnePixel", {1, 1}, {1, 1}, CV_8UC4, CV_8UC4, true, 0},
    {"OtherSize", {640, 480}, {640, 479}, CV_8UC3, CV_8UC3, false, -1},
    {"OtherType", {640, 480}, {640, 480}, CV_8UC3, CV_8UC1, false, -1},
    {"OtherDepth", {64, 48}, {64, 48}, CV_16UC3, CV_8UC3, false, -1},
    {"Empty", {0, 0}, {0, 0}, CV_8UC3, CV_8UC3, false, -1},
};

class CopySamplesTest : public testing::TestWithParam<CopyCase> {};

// Copies land row for row (last first when bottom-up) inside padded buffers, whatever the
// thread count; a refused copy leaves the target and its surroundings as they were.
TEST_P(CopySamplesTest, RowsLandInPlace) {
  const CopyCase& c = GetParam();
  cv::RNG rng(7);
  for (const int threads : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ScopedPixelSettings settings(ActiveSimdLevel(), threads);
    cv::Mat fromWhole(c.from.height + 2, c.from.width + 3, c.fromType);
    cv::Mat toWhole(c.to.height + 2, c.to.width + 5, c.toType);
    rng.fill(fromWhole, cv::RNG::UNIFORM, 0, 256);
    rng.fill(toWhole, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat from = fromWhole(cv::Rect({1, 1}, c.from));
    cv::Mat to = toWhole(cv::Rect({2, 1}, c.to));
    const cv::Mat before = toWhole.clone();
    ASSERT_EQ(CopySamples(from, to, c.bottomUp), c.expected);
    cv::Mat expected = before.clone();
    if (c.expected == 0) {
      cv::Mat inside = expected(cv::Rect({2, 1}, c.to));
      if (c.bottomUp) {
        cv::flip(from, inside, 0);
      } else {
        from.copyTo(inside);
      }
    }
    EXPECT_EQ(cv::norm(toWhole, expected, cv::NORM_INF), 0);
  }
}

// Copying samples onto themselves leaves them as they are, or turns them upside down.
TEST(CopySamplesInPlaceTest, SameSamplesStayOrTurn) {
  cv::Mat m(481, 641, CV_8UC3);
  cv::RNG(641).fill(m, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat before = m.clone();
  ASSERT_EQ(CopySamples(m, m, false), 0);
  EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0);
  ASSERT_EQ(CopySamples(m, m, true), 0);
  cv::Mat turned;
  cv::flip(before, turned, 0);
  EXPECT_EQ(cv::norm(m, turned, cv::NORM_INF), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CopySamplesTest, testing::ValuesIn(kCopyCases), RowName);

}  // namespace
}  // namespace morvik

namespace morvik::fast {
namespace {

// Every row is handed out exactly once, for any split of rows over threads, also while another
// thread runs jobs of its own on the same pool.
TEST(RunOnRowsTest, EveryRowOnce) {
  const auto check = [](int rows, int threads) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
    RunOnRows(rows, threads, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) seen[size_t(y)].fetch_add(1);
    });
    for (int y = 0; y < rows; ++y) {
      if (seen[size_t(y)].load() != 1) return testing::AssertionFailure() << "row " << y;
    }
    return testing::AssertionSuccess();
  };
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(check(97, 2));
  });
  for (const int rows : {1, 2, 3, 17, 31, 1080}) {
    for (const int threads : {1, 2, 3, 8, 100}) {
      EXPECT_TRUE(check(rows, threads)) << rows << " rows on " << threads << " threads";
    }
  }
  other.join();
}

}  // namespace
}  // namespace morvik::fast
