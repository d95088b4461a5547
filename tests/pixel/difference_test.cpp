#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "pixel/ops.h"
#include "tests/pixel/pixel_test_support.h"

namespace morvik::test {
namespace {

using Rows = std::vector<std::vector<int>>;

// Marks an output sample that the detector must not write.
constexpr int kUnwritten = -1;

// A one-channel input copied into `channels` channels (every channel the same samples).
ImagePtr Replicated(const Rows& rows, int channels) {
  const ImagePtr gray = FromRows(rows);
  ImagePtr image = CreateImage(gray->mat.size(), CV_8U, channels);
  for (int y = 0; y < gray->height(); ++y) {
    for (int x = 0; x < gray->width(); ++x) {
      for (int k = 0; k < channels; ++k) Set(*image, y, x, k, gray->row(y)[x]);
    }
  }
  return image;
}

// How a one-channel example is fed to the detector: input and output channel counts. With every
// input channel equal, every layout gives the same byte in every written channel.
struct Feed {
  const char* name;
  int inChannels;
  int outChannels;
  int origin = 0;  // rows are walked in memory order whatever this flag says
};

const Feed kFeeds[] = {
    {"Gray1To1", 1, 1},
    {"Gray1To3", 1, 3},
    {"Gray1To4", 1, 4},
    {"Color3To1", 3, 1},
    {"Color3To3", 3, 3},
    {"Gray1To1BottomUp", 1, 1, 1},
    {"Color3To3BottomUp", 3, 3, 1},
};

// Runs one example through one feed and compares every output sample with `expected` (one value
// per pixel, kUnwritten where the sentinel must survive).
void CheckFeed(const Impl& impl, const Feed& feed, const Rows& input, int percent,
               const Rows& expected) {
  SCOPED_TRACE(feed.name);
  const ImagePtr in = Replicated(input, feed.inChannels);
  in->origin = feed.origin;
  const std::vector<uchar> inBefore = Bytes(*in);
  ImagePtr out = Filled(in->mat.size(), feed.outChannels, kSentinel);
  out->origin = feed.origin;
  ASSERT_EQ(impl.difference(in.get(), out.get(), percent), feed.outChannels);
  for (int y = 0; y < out->height(); ++y) {
    for (int x = 0; x < out->width(); ++x) {
      const int want = expected[size_t(y)][size_t(x)];
      for (int k = 0; k < feed.outChannels; ++k) {
        EXPECT_EQ(At(*out, y, x, k), want == kUnwritten ? kSentinel : want)
            << "at (" << y << ", " << x << ") channel " << k;
      }
    }
  }
  EXPECT_EQ(Bytes(*in), inBefore) << "the input was changed";
}

// A worked neighbourhood: row above / centre row / row below, and the centre's output byte.
struct Neighbourhood {
  const char* name;
  Rows samples;
  int percent;
  int expected;
};

const Neighbourhood kNeighbourhoods[] = {
    {"Flat", {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}}, 4, 255},
    {"CentreDeviates", {{100, 100, 100}, {100, 120, 100}, {100, 100, 100}}, 4, 0},
    {"DifferenceEqualsTolerance", {{100, 100, 100}, {100, 100, 100}, {100, 100, 105}}, 0, 255},
    {"DifferenceAboveTolerance", {{100, 100, 100}, {100, 100, 100}, {100, 100, 106}}, 0, 0},
    {"DarkAreaToleranceZero", {{10, 10, 10}, {10, 12, 10}, {10, 10, 11}}, 4, 0},
    {"MeanTruncatedWithinTolerance", {{200, 200, 200}, {200, 200, 200}, {208, 208, 208}}, 4, 255},
    {"MeanTruncatedBeyondTolerance", {{200, 200, 200}, {200, 200, 200}, {216, 216, 216}}, 4, 0},
    // Percent is used as given apart from 0; products beyond 32 bits must not wrap.
    {"PercentHundredAtLimit", {{100, 100, 100}, {100, 200, 100}, {100, 100, 100}}, 100, 255},
    {"PercentHundredBeyond", {{100, 100, 100}, {100, 201, 100}, {100, 100, 100}}, 100, 0},
    {"PercentLargeProductExceeds32Bits",
     {{100, 100, 100}, {100, 255, 100}, {100, 100, 100}},
     30000000,
     255},
    {"PercentIntMax", {{100, 100, 100}, {100, 255, 100}, {100, 100, 100}}, INT_MAX, 255},
    {"PercentIntMinMarksFlatAsEdge",
     {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}},
     INT_MIN,
     0},
    {"PercentMinusOneMarksFlatAsEdge", {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}}, -1, 0},
    {"PercentMinusOneBlackStaysFlat", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, -1, 255},
};

using DifferenceTest = ImplTest;

// The neighbourhood sits in rows 0 to 2, so its centre is in row 1; row 0 is processed too but
// with itself as its row above, so only the centre and the unwritten samples are compared.
TEST_P(DifferenceTest, WorkedNeighbourhoods) {
  for (const Neighbourhood& n : kNeighbourhoods) {
    SCOPED_TRACE(n.name);
    for (const Placement& p : kPlacements) {
      SCOPED_TRACE(p.name);
      for (const Feed& feed : kFeeds) {
        SCOPED_TRACE(feed.name);
        const ImagePtr in = Replicated(Placed(n.samples, p), feed.inChannels);
        ImagePtr out = Filled(in->mat.size(), feed.outChannels, kSentinel);
        ASSERT_EQ(impl().difference(in.get(), out.get(), n.percent), feed.outChannels);
        const int last = p.width - 1;
        for (int k = 0; k < feed.outChannels; ++k) {
          EXPECT_EQ(At(*out, 1, p.centre, k), n.expected) << "channel " << k;
          for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(At(*out, y, 0, k), kSentinel);
            EXPECT_EQ(At(*out, y, last, k), kSentinel);
          }
          for (int x = 0; x < p.width; ++x) EXPECT_EQ(At(*out, 2, x, k), kSentinel);
        }
      }
    }
  }
}

// Whole images: every output sample, written or not.
struct WholeImage {
  const char* name;
  Rows input;
  int percent;
  Rows expected;
};

constexpr int U = kUnwritten;

// A row of `width` samples all `value`.
std::vector<int> Row(int width, int value) {
  return std::vector<int>(size_t(width), value);
}

// A processed output row: unwritten first and last samples around `value`.
std::vector<int> Inner(int width, int value) {
  std::vector<int> row = Row(width, value);
  row.front() = row.back() = U;
  return row;
}

const WholeImage kWholeImages[] = {
    {"StepBelowTwoRows",
     {{100, 100, 100, 100, 100},
      {100, 100, 100, 100, 100},
      {100, 100, 100, 180, 100},
      {0, 0, 0, 0, 0}},
     4,
     {{U, 255, 255, 255, U}, {U, 255, 0, 0, U}, {U, 0, 0, 0, U}, {U, U, U, U, U}}},
    {"SingleBrightSample",
     {{90, 90, 90, 90, 90},
      {90, 90, 90, 90, 90},
      {90, 90, 140, 90, 90},
      {90, 90, 90, 90, 90},
      {90, 90, 90, 90, 90}},
     4,
     {{U, 255, 255, 255, U}, {U, 0, 0, 0, U}, {U, 0, 0, 0, U}, {U, 0, 0, 0, U}, {U, U, U, U, U}}},
    {"RowZeroIsItsOwnRowAbove",
     {{0, 0, 0, 0}, {0, 0, 0, 0}, {100, 100, 100, 100}},
     4,
     {{U, 255, 255, U}, {U, 0, 0, U}, {U, U, U, U}}},
    {"TwoRowsProcessRowZeroOnly",
     {{50, 50, 50, 50}, {50, 50, 50, 90}},
     4,
     {{U, 255, 0, U}, {U, U, U, U}}},
    {"OneRowWritesNothing", {{0, 200, 0, 200, 0}}, 4, {{U, U, U, U, U}}},
    {"TwoColumnsWriteNothing", {{0, 200}, {200, 0}, {0, 200}}, 4, {{U, U}, {U, U}, {U, U}}},
    {"OneWideRowWritesNothing", {Row(70, 100)}, 4, {Row(70, U)}},
    {"TwoWideRows", {Row(70, 100), Row(70, 100)}, 4, {Inner(70, 255), Row(70, U)}},
    {"ThreeWideRowsDarkBelow",
     {Row(70, 100), Row(70, 100), Row(70, 0)},
     4,
     {Inner(70, 255), Inner(70, 0), Row(70, U)}},
    {"Size1x1", {{7}}, 4, {{U}}},
    {"Size1x2", {{7}, {9}}, 4, {{U}, {U}}},
    {"Size2x1", {{7, 9}}, 4, {{U, U}}},
    {"Size2x2", {{7, 9}, {9, 7}}, 4, {{U, U}, {U, U}}},
    {"Size3x3",
     {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}},
     4,
     {{U, 255, U}, {U, 255, U}, {U, U, U}}},
    {"Size5x4",
     {{100, 100, 100, 100, 100},
      {100, 100, 100, 100, 100},
      {100, 100, 100, 100, 100},
      {100, 100, 100, 100, 100}},
     0,
     {{U, 255, 255, 255, U}, {U, 255, 255, 255, U}, {U, 255, 255, 255, U}, {U, U, U, U, U}}},
};

TEST_P(DifferenceTest, WholeImages) {
  for (const WholeImage& w : kWholeImages) {
    SCOPED_TRACE(w.name);
    for (const Feed& feed : kFeeds) CheckFeed(impl(), feed, w.input, w.percent, w.expected);
  }
}

// Three channels tested separately: neighbours all (100, 50, 200) around one centre pixel.
struct ThreeChannel {
  const char* name;
  std::vector<int> centre;
  int outChannels;
  std::vector<int> expected;  // output pixel (1, 1); kUnwritten keeps the sentinel
};

const ThreeChannel kThreeChannel[] = {
    {"TwoEdgesToOne", {120, 70, 200}, 1, {255}},
    {"TwoEdgesToThree", {120, 70, 200}, 3, {0, 0, 255}},
    {"TwoEdgesToFourKeepsFourth", {120, 70, 200}, 4, {0, 0, 255, U}},
    {"ThreeEdgesToOne", {120, 70, 230}, 1, {0}},
    {"ThreeEdgesToThree", {120, 70, 230}, 3, {0, 0, 0}},
    {"ThreeEdgesToFourKeepsFourth", {120, 70, 230}, 4, {0, 0, 0, U}},
    {"NoEdgeToOne", {100, 50, 200}, 1, {255}},
    {"TwoChannelOutputUnwritten", {120, 70, 230}, 2, {U, U}},
    {"FiveChannelOutputUnwritten", {120, 70, 230}, 5, {U, U, U, U, U}},
    {"SixChannelOutputUnwritten", {120, 70, 230}, 6, {U, U, U, U, U, U}},
};

TEST_P(DifferenceTest, ThreeChannelInput) {
  const int neighbour[3] = {100, 50, 200};
  for (const ThreeChannel& t : kThreeChannel) {
    SCOPED_TRACE(t.name);
    for (const Placement& p : kPlacements) {
      SCOPED_TRACE(p.name);
      ImagePtr in = CreateImage({p.width, 3}, CV_8U, 3);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < p.width; ++x) {
          const bool centre = y == 1 && x == p.centre;
          for (int k = 0; k < 3; ++k) {
            Set(*in, y, x, k, uchar(centre ? t.centre[size_t(k)] : neighbour[k]));
          }
        }
      }
      const std::vector<uchar> inBefore = Bytes(*in);
      ImagePtr out = Filled(in->mat.size(), t.outChannels, kSentinel);
      ASSERT_EQ(impl().difference(in.get(), out.get(), 4), t.outChannels);
      for (int k = 0; k < t.outChannels; ++k) {
        const int want = t.expected[size_t(k)];
        EXPECT_EQ(At(*out, 1, p.centre, k), want == U ? kSentinel : want) << "channel " << k;
      }
      if (t.expected[0] == U) {
        EXPECT_EQ(cv::countNonZero(out->mat.reshape(1) != kSentinel), 0);
      }
      EXPECT_EQ(Bytes(*in), inBefore);
    }
  }
}

// Padded rows, such as 161 three-channel pixels in rows of 484 bytes: one bright pixel at (2, 80)
// makes a 3 x 3 block of edges, and the padding on both sides survives.
struct Strided {
  const char* name;
  int inChannels;
  size_t inStride;
  int outChannels;
  size_t outStride;
};

const Strided kStrided[] = {
    {"ThreeTo3", 3, 484, 3, 484},     {"ThreeTo1", 3, 484, 1, 170}, {"ThreeTo4", 3, 490, 4, 650},
    {"OneTo1", 1, 163, 1, 170},       {"OneTo3", 1, 168, 3, 484},   {"OneTo4", 1, 161, 4, 650},
    {"ThreeTo3Unpadded", 3, 0, 3, 0},
};

TEST_P(DifferenceTest, PaddedRowsAreWalkedAtTheirOwnStride) {
  const cv::Size size{161, 5};
  const uchar flat[3] = {60, 120, 180}, bright[3] = {200, 200, 250};
  for (const Strided& s : kStrided) {
    SCOPED_TRACE(s.name);
    ImagePtr in = Filled(size, s.inChannels, 0, s.inStride);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        for (int k = 0; k < s.inChannels; ++k) {
          Set(*in, y, x, k, y == 2 && x == 80 ? bright[k] : flat[k]);
        }
      }
    }
    const std::vector<uchar> inBefore = Bytes(*in);
    ImagePtr out = Filled(size, s.outChannels, kSentinel, s.outStride);
    ASSERT_EQ(impl().difference(in.get(), out.get(), 4), s.outChannels);
    // A three-channel input writes at most three channels; a one-channel input writes them all.
    const int writtenChannels = s.inChannels == 3 ? std::min(s.outChannels, 3) : s.outChannels;
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const bool written = y < size.height - 1 && x > 0 && x < size.width - 1;
        const bool edge = y >= 1 && y <= 3 && x >= 79 && x <= 81;
        const int value = !written ? kSentinel : edge ? 0 : 255;
        for (int k = 0; k < s.outChannels; ++k) {
          ASSERT_EQ(At(*out, y, x, k), k < writtenChannels ? value : kSentinel)
              << "at (" << y << ", " << x << ") channel " << k;
        }
      }
    }
    if (s.outStride != 0) ExpectPaddingIntact(*out);
    if (s.inStride != 0) ExpectPaddingIntact(*in);
    EXPECT_EQ(Bytes(*in), inBefore);
  }
}

// Refusals: -1 for missing images, other depths and other sizes; 0 for an input that is neither
// one- nor three-channel. The output keeps every byte.
struct Refusal {
  const char* name;
  ImageShape input;
  ImageShape output;
  int expected;
};

// Wide enough for every path of the entry points.
const cv::Size kSize{40, 5};

const Refusal kRefusals[] = {
    {"NoInput", {{0, 0}}, {kSize, CV_8U, 1}, -1},
    {"NoOutput", {kSize, CV_8U, 1}, {{0, 0}}, -1},
    {"NoImages", {{0, 0}}, {{0, 0}}, -1},
    {"InputFloat", {kSize, CV_32F, 1}, {kSize, CV_8U, 1}, -1},
    {"OutputFloat", {kSize, CV_8U, 3}, {kSize, CV_32F, 3}, -1},
    {"Input16Bit", {kSize, CV_16U, 3}, {kSize, CV_8U, 3}, -1},
    {"WidthDiffers", {kSize, CV_8U, 1}, {{39, 5}, CV_8U, 1}, -1},
    {"HeightDiffers", {kSize, CV_8U, 3}, {{40, 6}, CV_8U, 3}, -1},
    {"InputTwoChannels", {kSize, CV_8U, 2}, {kSize, CV_8U, 1}, 0},
    {"InputFourChannels", {kSize, CV_8U, 4}, {kSize, CV_8U, 4}, 0},
    {"InputFiveChannels", {kSize, CV_8U, 5}, {kSize, CV_8U, 3}, 0},
    {"SizeTestedBeforeChannels", {kSize, CV_8U, 2}, {{3, 3}, CV_8U, 1}, -1},
    {"DepthTestedBeforeChannels", {kSize, CV_32F, 4}, {kSize, CV_8U, 1}, -1},
};

TEST_P(DifferenceTest, RefusalsLeaveImagesUntouched) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    ImagePtr input = Make(r.input, 120);
    if (input) Set(*input, 2, 2, 0, 0);  // an edge that would show if anything were written
    ImagePtr output = Make(r.output, kSentinel);
    const std::vector<uchar> inBefore = Bytes(input.get()), outBefore = Bytes(output.get());
    EXPECT_EQ(impl().difference(input.get(), output.get(), 4), r.expected);
    EXPECT_EQ(Bytes(input.get()), inBefore);
    EXPECT_EQ(Bytes(output.get()), outBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, DifferenceTest, ::testing::ValuesIn(Impls()), ImplName);

}  // namespace
}  // namespace morvik::test
