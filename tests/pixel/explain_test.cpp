/*
 * Compares what is said about single pixels with what the image operations wrote there. The three
 * parameterized tests share one path: build a seeded random image, run the operation into an
 * output, then explain a set of probe points, matching the bytes first and then recomputing the
 * named numbers of the steps. One generator supplies both the image and the probes, so adding or
 * removing a draw changes the later data of that case. Two plain tests follow, one with
 * derivatives worked out by hand and one with refused arguments.
 */
#include "pixel/explain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixel/ops.h"
#include "tests/pixel/pixel_test_support.h"
#include "tests/support/row_name.h"

namespace morvik::test {
namespace {

// Levels that reach every branch often: zeros, dark levels at the black limit, and any level.
uchar Level(cv::RNG& rng) {
  // The upper bound of uniform is exclusive: about a quarter of the draws give 0, a quarter 0 to
  // 12, and half any byte. The dark range straddles the limit of 10 that the color check below
  // uses, so levels on both sides of it turn up.
  switch (rng.uniform(0, 4)) {
    case 0:
      return 0;
    case 1:
      return uchar(rng.uniform(0, 13));
    default:
      return uchar(rng.uniform(0, 256));
  }
}

// A random image of odd width, optionally with padded rows.
ImagePtr RandomImage(cv::Size size, int channels, bool padded, cv::RNG& rng) {
  const size_t stride = padded ? size_t(size.width * channels + 7) : 0;
  ImagePtr image = Filled(size, channels, 0, stride);
  for (int y = 0; y < size.height; ++y) {
    for (int i = 0; i < size.width * channels; ++i) image->row(y)[i] = Level(rng);
  }
  return image;
}

std::vector<int> PixelBytes(const Image& image, int x, int y, size_t count) {
  std::vector<int> bytes;
  for (size_t k = 0; k < count; ++k) bytes.push_back(At(image, y, x, int(k)));
  return bytes;
}

// Points every kind of pixel gets: the corners and edges, and random ones.
std::vector<cv::Point> Probes(cv::Size size, cv::RNG& rng) {
  std::vector<cv::Point> points = {{0, 0},
                                   {size.width - 1, 0},
                                   {0, size.height - 1},
                                   {size.width - 1, size.height - 1},
                                   {1, 1},
                                   {size.width - 2, size.height - 2}};
  for (int i = 0; i < 60; ++i) {
    points.push_back({rng.uniform(0, size.width), rng.uniform(0, size.height)});
  }
  return points;
}

// The color explanation's numbers lead to its bytes by the model's own rule.
void CheckColorNumbers(const Explanation& e, int code, int co, ChannelPositions pos) {
  // A fatal assertion in a helper ends the helper only, so the caller goes on with its next pixel.
  // It has to come before front(), which is undefined on an empty vector.
  ASSERT_FALSE(e.steps.empty());
  const ExplainedStep& first = e.steps.front();
  if (code == kMinOfRgbLevel) {
    const double m = std::min({first.Number("B"), first.Number("G"), first.Number("R")});
    EXPECT_EQ(first.Number("m"), m);
    for (int b : e.bytes) EXPECT_EQ(b, m);
    return;
  }
  if (code == kMaxOfRgbLevel) {
    const int m = int(std::max({first.Number("B"), first.Number("G"), first.Number("R")}));
    EXPECT_EQ(first.Number("m"), m);
    // A maximum up to 10 gets scale 0, which also keeps a zero maximum out of the division. Above
    // that the scale is a truncated quotient: a maximum of 100 gives 65025 / 100 = 650.
    EXPECT_EQ(first.Number("s"), m > 10 ? 65025 / m : 0);
    // Step 0 holds the maximum and the scale, so the channel steps start at 1 and end before a
    // step called stored, if there is one. With scale 650 a level of 50 gives 32500, and 32500 /
    // 255 truncates to byte 127.
    for (size_t i = 1; i < e.steps.size() && e.steps[i].subject != "stored"; ++i) {
      const ExplainedStep& s = e.steps[i];
      EXPECT_EQ(s.Number("level\u00b7s"), s.Number("level") * s.Number("s"));
      EXPECT_EQ(s.byte, int(s.Number("level\u00b7s")) / 255);
    }
  } else {
    for (const ExplainedStep& s : e.steps) {
      if (s.subject == "stored") continue;
      const double angle = s.Number("angle"), quotient = s.Number("quotient");
      // The byte is the angle times 162, cut to an integer: a quotient of 1 has the angle 0.7854
      // and gives 127, and the largest fixed angle, 1.570796, gives 254.
      EXPECT_EQ(s.byte, int(angle * 162.0)) << s.rule;
      // The field that tells where the angle came from depends on the output: one channel names a
      // rule, where 4 and up use a quotient, and more channels name a case, where 0 does.
      const bool fromQuotient =
          co == 1 ? s.Number("rule") >= 4 : s.Number("case") == 0;  // the quotient rows
      if (fromQuotient) {
        EXPECT_DOUBLE_EQ(angle, std::atan(quotient)) << s.rule;
        if (co != 1) {
          EXPECT_DOUBLE_EQ(quotient, s.Number("x") / (s.Number("y") * s.Number("z")));
        }
      } else {
        EXPECT_TRUE(angle == 0.0 || angle == 1.0 || angle == 1.570796) << s.rule;
      }
    }
  }
  // The steps' bytes are the bytes stored, at the model's positions.
  if (co == 1) {
    // A single output byte belongs to the last step, however many steps led to it.
    EXPECT_EQ(e.steps[e.steps.size() - 1].byte, e.bytes[0]);
  } else {
    // The channel steps run blue, green, red while the bytes lie in stored order. For an input
    // sequence of RGB, blue is at 2, so the first channel step must match bytes[2].
    const int at[3] = {pos.blue, pos.green, pos.red};
    const size_t firstPosition = code == kMaxOfRgbLevel ? 1 : 0;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(e.steps[firstPosition + size_t(i)].byte, e.bytes[size_t(at[i])]);
  }
}

struct ColorCase {
  const char* name;
  int inChannels;
  const char* channelSeq;
  int outChannels;
  bool padded;
};

const ColorCase kColorCases[] = {
    {"Bgr3To3", 3, "BGR", 3, false},  {"Bgr3To1", 3, "BGR", 1, false},
    {"Rgb3To3", 3, "RGB", 3, true},   {"Rgb3To1", 3, "RGB", 1, false},
    {"Bgr3To4", 3, "BGR", 4, true},   {"Gray1To1", 1, "GRAY", 1, false},
    {"Gray1To3", 1, "GRAY", 3, true}, {"Bgra4To1", 4, "BGRA", 1, false},
};

class ExplainColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ExplainColorTest, BytesEqualThePassAndFollowFromTheNumbers) {
  const ColorCase& c = GetParam();
  cv::RNG rng(0x5eed + uint64_t(c.outChannels));
  const cv::Size size(67, 9);  // wide enough for the vector paths, odd
  ImagePtr input = RandomImage(size, c.inChannels, c.padded, rng);
  input->channelSeq = MakeHeaderText(c.channelSeq);
  for (int code : {kMinOfRgbLevel, kMaxOfRgbLevel, kRelativeRgbLevels}) {
    SCOPED_TRACE("code " + std::to_string(code));
    ImagePtr output = Filled(size, c.outChannels, kSentinel, c.padded ? 300 : 0);
    ASSERT_EQ(ConvertColorModel(input.get(), output.get(), code), code);
    for (cv::Point p : Probes(size, rng)) {
      SCOPED_TRACE("pixel " + std::to_string(p.x) + "," + std::to_string(p.y));
      const Explanation e = ExplainColorModel(input.get(), output.get(), code, p.x, p.y);
      ASSERT_TRUE(e.written);
      EXPECT_EQ(e.status, code);
      ASSERT_EQ(e.bytes.size(), size_t(c.outChannels == 1 ? 1 : 3));
      EXPECT_EQ(e.bytes, PixelBytes(*output, p.x, p.y, e.bytes.size()));
      CheckColorNumbers(e, code, c.outChannels, PositionsFor(*input));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ExplainColorTest, ::testing::ValuesIn(kColorCases), RowName);

struct DifferenceCase {
  const char* name;
  int inChannels;
  int outChannels;
  int percent;
  int width;  // under the vector width the entry point runs the reference
};

const DifferenceCase kDifferenceCases[] = {
    {"Gray1To1", 1, 1, 4, 71},       {"Gray1To3", 1, 3, 10, 9},   {"Color3To1", 3, 1, 4, 71},
    {"Color3To3", 3, 3, 0, 71},      {"Color3To4", 3, 4, 25, 41}, {"Color3To2", 3, 2, 4, 41},
    {"NarrowColor3To1", 3, 1, 4, 7},
};

class ExplainDifferenceTest : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(ExplainDifferenceTest, BytesEqualThePassAndFollowFromTheNumbers) {
  const DifferenceCase& c = GetParam();
  cv::RNG rng(0xd1ff + uint64_t(c.inChannels * 10 + c.outChannels));
  const cv::Size size(c.width, 7);
  // Smooth fields with noise: both edges and flat areas occur.
  ImagePtr input = Filled(size, c.inChannels, 0);
  for (int y = 0; y < size.height; ++y) {
    for (int i = 0; i < size.width * c.inChannels; ++i) {
      // About two thirds of the samples lie within 6 of 120 and the rest take steps of 4 up to 24
      // away, so values run from 96 to 144. At 4 percent the tolerance near 120 is 4, which leaves
      // samples on both sides of it.
      input->row(y)[i] =
          uchar(std::clamp(120 + rng.uniform(-6, 7) * (rng.uniform(0, 3) == 0 ? 4 : 1), 0, 255));
    }
  }
  ImagePtr output = Filled(size, c.outChannels, kSentinel);
  ASSERT_EQ(DetectEdgesDifference(input.get(), output.get(), c.percent), c.outChannels);
  // A percent of 0 stands for 5, so the expected tolerance has to be computed with 5: a mean of
  // 120 gives 600 / 100 = 6.
  const int used = c.percent == 0 ? 5 : c.percent;
  for (cv::Point p : Probes(size, rng)) {
    SCOPED_TRACE("pixel " + std::to_string(p.x) + "," + std::to_string(p.y));
    const Explanation e = ExplainDifference(input.get(), output.get(), c.percent, p.x, p.y);
    EXPECT_EQ(e.status, c.outChannels);
    // The top row is not a border here, because row 0 doubles as its own row above; the bottom row
    // and the two outer columns have no such substitute.
    const bool border = p.y == size.height - 1 || p.x == 0 || p.x == size.width - 1;
    // A two-channel output is accepted, with status 2, yet gets no marks. The sentinel in the
    // output shows that the pass itself skipped these pixels too.
    if (border || c.outChannels == 2) {
      EXPECT_FALSE(e.written);
      EXPECT_FALSE(e.note.empty());
      for (int k = 0; k < c.outChannels; ++k) EXPECT_EQ(At(*output, p.y, p.x, k), kSentinel);
      continue;
    }
    ASSERT_TRUE(e.written);
    EXPECT_EQ(e.bytes, PixelBytes(*output, p.x, p.y, e.bytes.size()));
    ASSERT_EQ(e.steps.size(), size_t(c.inChannels + 1));
    for (int k = 0; k < c.inChannels; ++k) {
      const ExplainedStep& s = e.steps[size_t(k)];
      double sum = 0, farthest = 0;
      for (const char* n : {"upper left", "upper", "upper right", "left", "right", "lower left",
                            "lower", "lower right"}) {
        sum += s.Number(n);
        farthest = std::max(farthest, std::fabs(s.Number("mean") - s.Number(n)));
      }
      // The centre takes part in the farthest distance but not in the sum, so the mean is that of
      // the eight neighbours alone.
      farthest = std::max(farthest, std::fabs(s.Number("mean") - s.Number("centre")));
      EXPECT_EQ(s.Number("sum"), sum);
      // Mean and tolerance both truncate: a sum of 965 gives mean 120, and 4 percent of that is
      // 480 / 100 = 4. The edge test is strict, so a deviation of 4 is no edge and 5 is one.
      EXPECT_EQ(s.Number("mean"), int(sum) / 8);
      EXPECT_EQ(s.Number("tolerance"), (used * int(s.Number("mean"))) / 100);
      EXPECT_EQ(s.Number("deviation"), farthest);
      EXPECT_EQ(s.Number("deviation"), std::fabs(s.Number("mean") - s.Number("farthest")));
      EXPECT_EQ(s.Number("edge"), s.Number("deviation") > s.Number("tolerance") ? 1 : 0);
      // The neighbours are the image's, with row 0 standing in for the row above.
      const int above = p.y == 0 ? 0 : p.y - 1;
      EXPECT_EQ(s.Number("upper left"), At(*input, above, p.x - 1, k));
      EXPECT_EQ(s.Number("lower right"), At(*input, p.y + 1, p.x + 1, k));
    }
    // The channels' marks combine into the bytes: all of them for one gray channel, all three
    // needed for one output channel, each its own otherwise.
    const auto edge = [&](int k) { return e.steps[size_t(k)].Number("edge") == 1; };
    if (c.inChannels == 1) {
      for (int b : e.bytes) EXPECT_EQ(b, edge(0) ? 0 : 255);
    } else if (c.outChannels == 1) {
      EXPECT_EQ(e.bytes[0], edge(0) && edge(1) && edge(2) ? 0 : 255);
    } else {
      ASSERT_EQ(e.bytes.size(), 3u);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(e.bytes[size_t(k)], edge(k) ? 0 : 255);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ExplainDifferenceTest, ::testing::ValuesIn(kDifferenceCases),
                         RowName);

struct SobelCase {
  const char* name;
  int xOrder, yOrder, aperture;
  int width;
};

const SobelCase kSobelCases[] = {
    {"X1", 1, 0, 3, 71},        {"Y1", 0, 1, 3, 71},        {"Mixed11", 1, 1, 3, 71},
    {"Second20", 2, 0, 3, 71},  {"Second21", 2, 1, 3, 71},  {"Narrow10", 1, 0, 3, 9},
    {"Aperture5", 1, 0, 5, 41}, {"Aperture7", 3, 1, 7, 41},
};

class ExplainSobelTest : public ::testing::TestWithParam<SobelCase> {};

TEST_P(ExplainSobelTest, BytesEqualThePassAndFollowFromTheNumbers) {
  const SobelCase& c = GetParam();
  cv::RNG rng(0x50be1 + uint64_t(c.xOrder * 7 + c.yOrder + c.aperture));
  const cv::Size size(c.width, 9);
  ImagePtr input = RandomImage(size, 1, true, rng);
  ImagePtr output = Filled(size, 1, kSentinel);
  ASSERT_EQ(DetectEdgesSobel(input.get(), output.get(), c.xOrder, c.yOrder, c.aperture), 0);
  for (cv::Point p : Probes(size, rng)) {
    SCOPED_TRACE("pixel " + std::to_string(p.x) + "," + std::to_string(p.y));
    const Explanation e =
        ExplainSobel(input.get(), output.get(), c.xOrder, c.yOrder, c.aperture, p.x, p.y);
    ASSERT_TRUE(e.written);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.bytes, PixelBytes(*output, p.x, p.y, 1));
    const ExplainedStep& last = e.steps.back();
    // The closing three steps are D1, D2 and their sum. Indexing from the end keeps this
    // independent of how many steps come before them.
    const double d1 = e.steps[e.steps.size() - 3].Number("D1");
    const double d2 = e.steps[e.steps.size() - 2].Number("D2");
    // The sum saturates at the 16-bit signed range before its absolute value is cut to 255: -300
    // and -300 give -600, stored as 255.
    EXPECT_EQ(last.Number("sum"), std::clamp(d1 + d2, -32768.0, 32767.0));
    EXPECT_EQ(last.byte, std::min(255.0, std::fabs(last.Number("sum"))));
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, ExplainSobelTest, ::testing::ValuesIn(kSobelCases), RowName);

// Derivatives that cancel and derivatives that add up, on the same neighbourhood mirrored.
TEST(ExplainSobel, DerivativesOfAWorkedNeighbourhood) {
  struct Worked {
    std::vector<std::vector<int>> rows;
    int d1, d2, byte;
  };
  // In the first row D1 is the right column minus the left with weights 1, 2, 1: 100 + 200 + 0 =
  // 300. D2 is the bottom row minus the top: 0 - (0 + 200 + 100) = -300, and the sum is 0.
  // Mirroring turns D1 to -300, so the sum is -600 and the byte 255.
  const Worked worked[] = {
      {{{0, 100, 100}, {0, 0, 100}, {0, 0, 0}}, 300, -300, 0},
      {{{100, 100, 0}, {100, 0, 0}, {0, 0, 0}}, -300, -300, 255},
  };
  for (const Worked& w : worked) {
    for (const Placement& placement : kPlacements) {
      SCOPED_TRACE(placement.name);
      // Rows above and below repeat the neighbourhood's, so the centre row is away from both.
      std::vector<std::vector<int>> rows = {w.rows[0], w.rows[0], w.rows[1], w.rows[2], w.rows[2]};
      ImagePtr input = FromRows(Placed(rows, placement));
      ImagePtr output = Filled(input->mat.size(), 1, kSentinel);
      const Explanation e = ExplainSobel(input.get(), output.get(), 1, 0, 3, placement.centre, 2);
      ASSERT_TRUE(e.written);
      EXPECT_EQ(e.steps[e.steps.size() - 3].Number("D1"), w.d1);
      EXPECT_EQ(e.steps[e.steps.size() - 2].Number("D2"), w.d2);
      EXPECT_EQ(e.bytes, std::vector<int>{w.byte});
    }
  }
}

// What the operations refuse is explained as refused, with nothing written.
TEST(Explain, RefusalsMatchTheOperations) {
  ImagePtr color = Filled({8, 4}, 3, 100), gray = Filled({8, 4}, 1, 100);
  ImagePtr twoChannels = Filled({8, 4}, 2, 100), smaller = Filled({7, 4}, 1, 100);
  struct Refusal {
    const char* name;
    Explanation e;
    int status;
  };
  // The expected statuses are written out instead of being taken from a run of the operation. An
  // unsupported input channel count gives 0 in the difference and Sobel rows, while the other
  // refusals here, the two-channel color output included, give -1.
  const Refusal refusals[] = {
      {"ColorTwoChannelOutput", ExplainColorModel(color.get(), twoChannels.get(), 313, 1, 1), -1},
      {"ColorUnknownCode", ExplainColorModel(color.get(), color.get(), 333, 1, 1), -1},
      {"ColorNoInput", ExplainColorModel(nullptr, color.get(), 313, 1, 1), -1},
      {"DifferenceTwoChannelInput", ExplainDifference(twoChannels.get(), gray.get(), 4, 1, 1), 0},
      {"DifferenceSizesDiffer", ExplainDifference(gray.get(), smaller.get(), 4, 1, 1), -1},
      {"SobelBothOrdersZero", ExplainSobel(gray.get(), gray.get(), 0, 0, 3, 1, 1), -1},
      {"SobelColorInput", ExplainSobel(color.get(), gray.get(), 1, 0, 3, 1, 1), 0},
      {"SobelEvenAperture", ExplainSobel(gray.get(), gray.get(), 1, 0, 4, 1, 1), -1},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.e.status, r.status);
    EXPECT_FALSE(r.e.written);
    EXPECT_TRUE(r.e.bytes.empty());
    EXPECT_FALSE(r.e.note.empty());
  }
}

}  // namespace
}  // namespace morvik::test
