#include <climits>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "pixel/ops.h"
#include "tests/pixel/pixel_test_support.h"

namespace morvik::test {
namespace {

using Rows = std::vector<std::vector<int>>;

using SobelTest = ImplTest;

// Argument checks, in the order they are made. `untouched` rows must leave the output as it was;
// the others are accepted and overwrite it with the (all zero) map of a flat input.
struct Check {
  const char* name;
  ImageShape input;
  ImageShape output;
  int xOrder, yOrder, aperture;
  int expected;
  bool untouched;
};

// Wide enough for every path of the entry points.
const cv::Size kSize{40, 8};
const ImageShape kGray{kSize, CV_8U, 1};

const Check kChecks[] = {
    {"Orders00", kGray, kGray, 0, 0, 3, -1, true},
    {"Orders00BeforeType", {kSize, CV_8U, 3}, kGray, 0, 0, 3, -1, true},
    {"Orders00BeforeSize", kGray, {{4, 4}, CV_8U, 1}, 0, 0, 3, -1, true},
    {"Orders00BeforeAperture", kGray, kGray, 0, 0, 2, -1, true},
    {"InputThreeChannels", {kSize, CV_8U, 3}, kGray, 1, 0, 3, 0, true},
    {"OutputThreeChannels", kGray, {kSize, CV_8U, 3}, 1, 0, 3, 0, true},
    {"Input16Bit", {kSize, CV_16U, 1}, kGray, 1, 0, 3, 0, true},
    {"Output16BitSigned", kGray, {kSize, CV_16S, 1}, 0, 1, 3, 0, true},
    {"TypeBeforeSize", {{4, 4}, CV_8U, 3}, kGray, 1, 0, 3, 0, true},
    {"TypeBeforeAperture", kGray, {kSize, CV_8U, 3}, 1, 0, 4, 0, true},
    {"WidthDiffers", kGray, {{39, 8}, CV_8U, 1}, 1, 0, 3, -1, true},
    {"HeightDiffers", kGray, {{40, 9}, CV_8U, 1}, 1, 0, 3, -1, true},
    {"Aperture1", kGray, kGray, 1, 0, 1, -1, true},
    {"Aperture2", kGray, kGray, 1, 0, 2, -1, true},
    {"Aperture4", kGray, kGray, 1, 0, 4, -1, true},
    {"Aperture9", kGray, kGray, 1, 0, 9, -1, true},
    {"Aperture0", kGray, kGray, 1, 0, 0, -1, true},
    {"ApertureMinus3", kGray, kGray, 1, 0, -3, -1, true},
    {"ApertureIntMin", kGray, kGray, 1, 0, INT_MIN, -1, true},
    {"ApertureIntMax", kGray, kGray, 1, 0, INT_MAX, -1, true},
    {"NegativeXOrder", kGray, kGray, -1, 0, 3, -1, true},
    {"NegativeYOrder", kGray, kGray, 1, -1, 3, -1, true},
    {"OrdersMinus100", kGray, kGray, -100, -100, 3, -1, true},
    {"XOrderNotBelowAperture3", kGray, kGray, 3, 0, 3, -1, true},
    {"YOrderNotBelowAperture5", kGray, kGray, 0, 5, 5, -1, true},
    {"Orders100", kGray, kGray, 100, 100, 7, -1, true},
    {"OrderIntMin", kGray, kGray, INT_MIN, 1, 3, -1, true},
    {"NoInput", {{0, 0}}, kGray, 1, 0, 3, -1, true},
    {"NoOutput", kGray, {{0, 0}}, 1, 0, 3, -1, true},
    {"Aperture3", kGray, kGray, 1, 0, 3, 0, false},
    {"Aperture5", kGray, kGray, 0, 1, 5, 0, false},
    {"Aperture7", kGray, kGray, 1, 0, 7, 0, false},
    {"XOrder4Aperture5", kGray, kGray, 4, 0, 5, 0, false},
    {"Orders22Aperture3", kGray, kGray, 2, 2, 3, 0, false},
    {"XOrder6Aperture7", kGray, kGray, 6, 0, 7, 0, false},
    {"ApertureSignBitCleared", kGray, kGray, 1, 0, INT_MIN + 3, 0, false},
};

TEST_P(SobelTest, ArgumentChecks) {
  for (const Check& c : kChecks) {
    SCOPED_TRACE(c.name);
    ImagePtr input = Make(c.input, 90);
    ImagePtr output = Make(c.output, kSentinel);
    const std::vector<uchar> inBefore = Bytes(input.get()), outBefore = Bytes(output.get());
    EXPECT_EQ(impl().sobel(input.get(), output.get(), c.xOrder, c.yOrder, c.aperture), c.expected);
    EXPECT_EQ(Bytes(input.get()), inBefore);
    if (c.untouched) {
      EXPECT_EQ(Bytes(output.get()), outBefore);
    } else {
      // A flat input has no derivative; the sentinel is gone from every sample.
      EXPECT_EQ(cv::countNonZero(output->mat), 0);
    }
  }
}

// Steps between columns (or rows) stepAt - 1 and stepAt of images 8 rows high: the samples on
// both sides of the step get min(255, 4 x |step|) and every other sample 0, border rows and
// columns included. Beyond the border the edge samples repeat, so a step next to the border is
// as strong as one inside: a lone first column of 100 gives 255, 255, 0, 0, ...
struct Step {
  const char* name;
  int width, stepAt;
  int before, after;
  bool alongRows;  // true: the step lies between two rows
  int xOrder, yOrder, aperture;
  int expected;
};

const Step kSteps[] = {
    {"Up100", 10, 5, 0, 100, false, 1, 0, 3, 255},
    {"Up50", 10, 5, 0, 50, false, 1, 0, 3, 200},
    {"Down100", 10, 5, 100, 0, false, 1, 0, 3, 255},
    {"Down50", 10, 5, 50, 0, false, 1, 0, 3, 200},
    {"Up10", 10, 5, 0, 10, false, 1, 0, 3, 40},
    {"Up50YOrder", 10, 5, 0, 50, false, 0, 1, 3, 200},
    {"Up50BetweenRows", 10, 4, 0, 50, true, 1, 0, 3, 200},
    {"Down30BetweenRows", 10, 4, 30, 0, true, 0, 1, 3, 120},
    {"Up50SignBitAperture", 10, 5, 0, 50, false, 1, 0, INT_MIN + 3, 200},
    {"Up100Wide", 70, 40, 0, 100, false, 1, 0, 3, 255},
    {"Down50Wide", 70, 33, 50, 0, false, 0, 1, 3, 200},
    {"Up10WideNearRightBorder", 70, 68, 0, 10, false, 1, 0, 3, 40},
    {"Up50BetweenRowsWide", 70, 4, 0, 50, true, 1, 0, 3, 200},
    {"Down30BetweenRowsWide", 70, 4, 30, 0, true, 0, 1, 3, 120},
    {"FirstColumnAlone", 4, 1, 100, 0, false, 1, 0, 3, 255},
    {"FirstColumnAloneWide", 70, 1, 100, 0, false, 1, 0, 3, 255},
    {"LastColumnAlone", 10, 9, 0, 50, false, 0, 1, 3, 200},
    {"LastColumnAloneWide", 70, 69, 0, 10, false, 1, 0, 3, 40},
    {"FirstRowAlone", 10, 1, 30, 0, true, 1, 0, 3, 120},
    {"FirstRowAloneWide", 70, 1, 50, 0, true, 0, 1, 3, 200},
    {"LastRowAlone", 10, 7, 0, 100, true, 1, 0, 3, 255},
    {"LastRowAloneWide", 70, 7, 0, 10, true, 0, 1, 3, 40},
};

TEST_P(SobelTest, StepEdges) {
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    const cv::Size size{s.width, 8};
    ImagePtr input = CreateImage(size, CV_8U, 1);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const bool after = (s.alongRows ? y : x) >= s.stepAt;
        input->row(y)[x] = uchar(after ? s.after : s.before);
      }
    }
    ImagePtr output = Filled(size, 1, kSentinel);
    ASSERT_EQ(impl().sobel(input.get(), output.get(), s.xOrder, s.yOrder, s.aperture), 0);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const int across = s.alongRows ? y : x;
        const bool atStep = across == s.stepAt - 1 || across == s.stepAt;
        ASSERT_EQ(At(*output, y, x), atStep ? s.expected : 0) << "at (" << y << ", " << x << ")";
      }
    }
  }
}

// One sample of 10 in a corner of a black image. The kernels of these orders are
// (2, 0): 2 0 2 / 0 -8 0 / 2 0 2 and (1, 1): 2 0 -2 / 0 0 0 / -2 0 2; beyond the border the
// corner sample repeats, so the corner itself sees it at -1,-1 as well (and at -1,0 and 0,-1,
// weighed 0). The 2 x 2 block at the corner gets `corner` at the corner and `beside` at its
// three other samples; every other sample is 0.
struct Corner {
  const char* name;
  cv::Size size;
  bool topLeft;  // else the bottom-right corner
  int xOrder, yOrder;
  int corner, beside;
};

const Corner kCorners[] = {
    {"SecondOrdersTopLeft", {5, 4}, true, 2, 0, 60, 20},
    {"SecondOrdersBottomRight", {5, 4}, false, 0, 2, 60, 20},
    {"MixedTopLeft", {5, 4}, true, 1, 1, 20, 20},
    {"SecondOrdersTopLeftWide", {40, 8}, true, 2, 0, 60, 20},
    {"SecondOrdersBottomRightWide", {40, 8}, false, 2, 0, 60, 20},
    {"MixedBottomRightWide", {40, 8}, false, 1, 1, 20, 20},
};

TEST_P(SobelTest, CornerSamples) {
  for (const Corner& c : kCorners) {
    SCOPED_TRACE(c.name);
    ImagePtr input = Filled(c.size, 1, 0);
    const int cy = c.topLeft ? 0 : c.size.height - 1, cx = c.topLeft ? 0 : c.size.width - 1;
    input->row(cy)[cx] = 10;
    ImagePtr output = Filled(c.size, 1, kSentinel);
    ASSERT_EQ(impl().sobel(input.get(), output.get(), c.xOrder, c.yOrder, 3), 0);
    for (int y = 0; y < c.size.height; ++y) {
      for (int x = 0; x < c.size.width; ++x) {
        const bool near = std::abs(y - cy) <= 1 && std::abs(x - cx) <= 1;
        const int expected = y == cy && x == cx ? c.corner : near ? c.beside : 0;
        ASSERT_EQ(At(*output, y, x), expected) << "at (" << y << ", " << x << ")";
      }
    }
  }
}

// Neighbourhoods of three rows (row above / centre row / row below); the centre is compared.
struct Neighbourhood {
  const char* name;
  Rows samples;
  int xOrder, yOrder;
  int expected;
};

const Neighbourhood kNeighbourhoods[] = {
    // x derivative 300, y derivative -300: they cancel.
    {"DiagonalCancels", {{0, 100, 100}, {0, 0, 100}, {0, 0, 0}}, 1, 0, 0},
    // Both derivatives -300: the sum -600 saturates.
    {"MirroredDiagonalAdds", {{100, 100, 0}, {100, 0, 0}, {0, 0, 0}}, 1, 0, 255},
    {"MirroredDiagonalAddsSmall", {{10, 10, 0}, {10, 0, 0}, {0, 0, 0}}, 0, 1, 60},
    {"DiagonalCancelsSwappedOrders", {{0, 100, 100}, {0, 0, 100}, {0, 0, 0}}, 0, 1, 0},
    // Equal orders: twice the mixed derivative, here 2 x 50.
    {"MixedDoubled", {{0, 0, 0}, {0, 0, 0}, {0, 0, 50}}, 1, 1, 100},
    {"MixedDoubledNegative", {{0, 0, 50}, {0, 0, 0}, {0, 0, 0}}, 1, 1, 100},
    // Second orders: the sum of the x and y second derivatives, -40 each.
    {"SecondOrderX", {{0, 0, 0}, {0, 10, 0}, {0, 0, 0}}, 2, 0, 80},
    {"SecondOrderY", {{0, 0, 0}, {0, 10, 0}, {0, 0, 0}}, 0, 2, 80},
    {"SecondOrderSaturates", {{0, 0, 0}, {0, 40, 0}, {0, 0, 0}}, 2, 0, 255},
};

TEST_P(SobelTest, WorkedNeighbourhoods) {
  for (const Neighbourhood& n : kNeighbourhoods) {
    SCOPED_TRACE(n.name);
    for (const Placement& p : kPlacements) {
      SCOPED_TRACE(p.name);
      const ImagePtr input = FromRows(Placed(n.samples, p));
      const std::vector<uchar> inBefore = Bytes(*input);
      ImagePtr output = Filled(input->mat.size(), 1, kSentinel);
      ASSERT_EQ(impl().sobel(input.get(), output.get(), n.xOrder, n.yOrder, 3), 0);
      EXPECT_EQ(At(*output, 1, p.centre), n.expected);
      EXPECT_EQ(Bytes(*input), inBefore);
    }
  }
}

// Swapping the two orders gives the same map, whatever the input.
struct Swap {
  const char* name;
  cv::Size size;
  int xOrder, yOrder, aperture;
};

const Swap kSwaps[] = {
    {"FirstOrders", {13, 11}, 1, 0, 3},
    {"FirstOrdersAperture5", {13, 11}, 1, 0, 5},
    {"MixedOrders", {17, 9}, 2, 1, 5},
    {"FirstOrdersWide", {333, 7}, 1, 0, 3},
    {"SecondOrdersAperture7", {20, 20}, 2, 0, 7},
    {"Size1x1", {1, 1}, 1, 0, 3},
    {"Size2x3", {2, 3}, 1, 0, 3},
};

TEST_P(SobelTest, SwappedOrdersGiveTheSameMap) {
  cv::RNG rng(20261222);
  for (const Swap& s : kSwaps) {
    SCOPED_TRACE(s.name);
    ImagePtr input = CreateImage(s.size, CV_8U, 1);
    rng.fill(input->mat, cv::RNG::UNIFORM, 0, 256);
    ImagePtr a = Filled(s.size, 1, kSentinel), b = Filled(s.size, 1, 0);
    ASSERT_EQ(impl().sobel(input.get(), a.get(), s.xOrder, s.yOrder, s.aperture), 0);
    ASSERT_EQ(impl().sobel(input.get(), b.get(), s.yOrder, s.xOrder, s.aperture), 0);
    EXPECT_EQ(Bytes(*a), Bytes(*b));
  }
}

// Padded rows on either side are walked at their own strides; the padding survives.
struct Padded {
  const char* name;
  size_t inStride, outStride;
};

const Padded kPadded[] = {
    {"PaddedInput", 40, 0},
    {"PaddedOutput", 0, 41},
    {"PaddedBoth", 48, 37},
};

TEST_P(SobelTest, PaddedRows) {
  const cv::Size size{37, 9};
  for (const Padded& p : kPadded) {
    SCOPED_TRACE(p.name);
    ImagePtr input = Filled(size, 1, 0, p.inStride);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 20; x < size.width; ++x) input->row(y)[x] = 50;
    }
    const std::vector<uchar> inBefore = Bytes(*input);
    ImagePtr output = Filled(size, 1, kSentinel, p.outStride);
    ASSERT_EQ(impl().sobel(input.get(), output.get(), 1, 0, 3), 0);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        ASSERT_EQ(At(*output, y, x), x == 19 || x == 20 ? 200 : 0)
            << "at (" << y << ", " << x << ")";
      }
    }
    if (p.outStride != 0) ExpectPaddingIntact(*output);
    EXPECT_EQ(Bytes(*input), inBefore);
  }
}

// Images too small for the aperture are still processed: a flat one gives an all-zero map.
struct Small {
  const char* name;
  cv::Size size;
  int xOrder, yOrder, aperture;
};

const Small kSmall[] = {
    {"Size1x1", {1, 1}, 1, 0, 3},          {"Size1x2", {1, 2}, 0, 1, 3},
    {"Size2x1", {2, 1}, 1, 0, 3},          {"Size2x2", {2, 2}, 1, 1, 3},
    {"Size3x3", {3, 3}, 2, 0, 3},          {"Size5x4", {5, 4}, 1, 0, 3},
    {"Size1x1Aperture7", {1, 1}, 1, 0, 7}, {"Size1x9Aperture7", {1, 9}, 6, 0, 7},
    {"Size2x2Aperture5", {2, 2}, 4, 4, 5}, {"Size5x4Aperture7", {5, 4}, 3, 2, 7},
    {"OneWideRow", {70, 1}, 1, 0, 3},      {"TwoWideRows", {70, 2}, 0, 1, 3},
    {"ThreeWideRows", {70, 3}, 2, 1, 3},
};

TEST_P(SobelTest, SmallImages) {
  for (const Small& s : kSmall) {
    SCOPED_TRACE(s.name);
    ImagePtr input = Filled(s.size, 1, 123);
    ImagePtr output = Filled(s.size, 1, kSentinel);
    ASSERT_EQ(impl().sobel(input.get(), output.get(), s.xOrder, s.yOrder, s.aperture), 0);
    EXPECT_EQ(cv::countNonZero(output->mat), 0);
  }
}

// An image that views part of a larger buffer is its own image: the samples around it in the
// buffer never reach its map, which equals the map of a standalone copy.
TEST_P(SobelTest, ViewOfALargerBufferIgnoresTheSamplesAroundIt) {
  cv::Mat buffer(40, 80, CV_8UC1);
  cv::RNG(323).fill(buffer, cv::RNG::UNIFORM, 0, 256);
  const cv::Rect area(5, 7, 60, 20);
  ImagePtr view = WrapImage(buffer(area));
  ImagePtr copy = WrapImage(buffer(area).clone());
  for (const auto& [x, y, aperture] : {std::tuple{1, 0, 3}, {2, 1, 3}, {1, 0, 5}, {3, 2, 7}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y << " aperture " << aperture);
    ImagePtr fromView = Filled(area.size(), 1, kSentinel);
    ImagePtr fromCopy = Filled(area.size(), 1, kSentinel);
    ASSERT_EQ(impl().sobel(view.get(), fromView.get(), x, y, aperture), 0);
    ASSERT_EQ(impl().sobel(copy.get(), fromCopy.get(), x, y, aperture), 0);
    EXPECT_EQ(cv::norm(fromView->mat, fromCopy->mat, cv::NORM_INF), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SobelTest, ::testing::ValuesIn(Impls()), ImplName);

}  // namespace
}  // namespace morvik::test
