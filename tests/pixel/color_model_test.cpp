/*
 * Runs each implementation's conversion and compares the output bytes with values held in tables
 * or stated as rules. Worked pixels are repeated across a layout, stored in the byte order its
 * channel text selects, converted under three model codes and read back at the same positions.
 * Outputs start filled with kSentinel, so a sample that must stay unwritten can be told from a
 * computed one. Further tests sweep levels through the max and relative models, feed one-channel
 * input, and confirm that refused calls change nothing. Input and expectations must share the same
 * pixel lookup and position mapping, or the comparisons mean nothing.
 */
#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "pixel/ops.h"
#include "tests/pixel/pixel_test_support.h"

namespace morvik::test {
namespace {

// Results of one pixel at the blue, green and red positions.
using Bgr = std::array<int, 3>;

// A worked pixel with its result in every model, as three-channel and one-channel outputs.
struct WorkedPixel {
  int b, g, r;
  // The three-channel results are listed blue, green, red whatever the layout's byte order;
  // CheckLayout moves them to their positions.
  Bgr min3;
  int min1;
  Bgr max3;
  int max1;
  Bgr rel3;
  // Needs its own value because it cannot be picked from rel3: levels 0, 100, 200 give {0, 254,
  // 254} in three channels but 162 in one.
  int rel1;
};

// The max results fit truncated integer steps. For levels 0, 100, 200 the factor is 65025 / 200 =
// 325, then 325 * 100 / 255 = 127 and 325 * 200 / 255 = 254. Where the largest level is 10 or
// less, as in 5, 8, 10, all max results are 0. Adding or removing a gray pixel also changes the
// count asserted in OneChannelInputIsReadAsGray.
const WorkedPixel kWorked[] = {
    {128, 128, 128, {128, 128, 128}, 128, {254, 254, 254}, 254, {179, 179, 179}, 179},
    {0, 100, 200, {0, 0, 0}, 0, {0, 127, 254}, 254, {0, 254, 254}, 162},
    {50, 100, 200, {50, 50, 50}, 50, {63, 127, 254}, 254, {91, 193, 238}, 238},
    {5, 8, 10, {5, 5, 5}, 5, {0, 0, 0}, 0, {244, 250, 251}, 251},
    {1, 1, 1, {1, 1, 1}, 1, {0, 0, 0}, 0, {253, 253, 253}, 253},
    {255, 1, 1, {1, 1, 1}, 1, {255, 1, 1}, 255, {254, 127, 127}, 254},
    {255, 255, 255, {255, 255, 255}, 255, {255, 255, 255}, 255, {127, 127, 127}, 127},
    {0, 0, 200, {0, 0, 0}, 0, {0, 0, 254}, 254, {0, 0, 254}, 0},
    {10, 0, 0, {0, 0, 0}, 0, {0, 0, 0}, 0, {254, 0, 0}, 162},
    {0, 0, 0, {0, 0, 0}, 0, {0, 0, 0}, 0, {0, 0, 0}, 0},
};
constexpr int kWorkedCount = int(std::size(kWorked));

// Any code other than the min and max ones falls through to the relative results, so callers must
// pass a value from kCodes.
Bgr Expected3(const WorkedPixel& p, int code) {
  return code == kMinOfRgbLevel ? p.min3 : code == kMaxOfRgbLevel ? p.max3 : p.rel3;
}

int Expected1(const WorkedPixel& p, int code) {
  return code == kMinOfRgbLevel ? p.min1 : code == kMaxOfRgbLevel ? p.max1 : p.rel1;
}

const int kCodes[] = {kMinOfRgbLevel, kMaxOfRgbLevel, kRelativeRgbLevels};

// How the worked pixels are laid out and what they are converted into.
struct Layout {
  const char* name;
  cv::Size size;
  const char* channelSeq;
  int inChannels;
  int outChannels;
  // Strides are in bytes, not pixels. A nonzero value also turns on the padding check for that
  // image.
  size_t inStride = 0;  // 0: unpadded rows
  size_t outStride = 0;
  int origin = 0;  // rows are walked in memory order whatever this flag says
};

// A size of {10, 1} shows each worked pixel exactly once. The wide sizes are not multiples of ten,
// so each row starts at another table entry: with width 643, row 1 starts at entry 3. A stride of
// 484 leaves one padding byte after 161 * 3 = 483 bytes of samples.
const Layout kLayouts[] = {
    {"Bgr3To3", {10, 1}, "BGR", 3, 3},
    {"Bgr3To1", {10, 1}, "BGR", 3, 1},
    {"Bgr3To4KeepsFourthByte", {10, 1}, "BGR", 3, 4},
    {"Bgr3To5KeepsLastTwoBytes", {10, 1}, "BGR", 3, 5},
    {"Rgb3To3", {10, 1}, "RGB", 3, 3},
    {"Rgb3To1", {10, 1}, "RGB", 3, 1},
    {"Gray3To3", {10, 1}, "GRAY", 3, 3},
    {"EmptySeq3To1", {10, 1}, "", 3, 1},
    {"LowerCaseBgr3To3", {10, 1}, "bgr", 3, 3},
    {"Bgra4To3", {10, 1}, "BGRA", 4, 3},
    {"Bgra4To1", {10, 1}, "BGRA", 4, 1},
    {"Bgr4To4", {10, 1}, "BGR", 4, 4},
    {"Wide3To3", {643, 3}, "BGR", 3, 3},
    {"Wide3To1", {643, 3}, "BGR", 3, 1},
    {"WideRgb3To3", {643, 3}, "RGB", 3, 3},
    {"WideRgb3To4", {517, 2}, "RGB", 3, 4},
    {"Wide4To1", {515, 2}, "BGRA", 4, 1},
    {"Strided161In484", {161, 4}, "BGR", 3, 3, 484, 484},
    {"StridedRgbTo1", {161, 4}, "RGB", 3, 1, 484, 164},
    {"StridedTo4", {161, 3}, "BGR", 3, 4, 490, 648},
    {"BottomUp3To3", {10, 2}, "BGR", 3, 3, 0, 0, 1},
    {"Size1x1", {1, 1}, "BGR", 3, 3},
    {"Size1x2", {1, 2}, "BGR", 3, 1},
    {"Size2x1", {2, 1}, "RGB", 3, 3},
    {"Size2x2", {2, 2}, "BGR", 3, 4},
    {"Size3x3", {3, 3}, "BGR", 3, 1},
    {"Size5x4", {5, 4}, "RGB", 3, 3},
};

// The worked pixel at (y, x) of a layout: the table repeated in memory order.
const WorkedPixel& PixelAt(const Layout& layout, int y, int x) {
  // The running index ignores stride and origin. With width 161, pixel (1, 0) is 161 % 10, which
  // is entry 1.
  return kWorked[(y * layout.size.width + x) % kWorkedCount];
}

// Byte offsets of blue, green and red for a channel-sequence text: blue first only for "BGR".
Bgr PositionsOf(const std::string& seq) {
  // The match is exact, so "BGRA", "bgr", "GRAY" and the empty text all put red at byte 0 and blue
  // at byte 2.
  return seq == "BGR" ? Bgr{0, 1, 2} : Bgr{2, 1, 0};
}

ImagePtr MakeInput(const Layout& layout) {
  ImagePtr input = Filled(layout.size, layout.inChannels, 0, layout.inStride);
  input->channelSeq = MakeHeaderText(layout.channelSeq);
  input->origin = layout.origin;
  const Bgr pos = PositionsOf(layout.channelSeq);
  for (int y = 0; y < layout.size.height; ++y) {
    for (int x = 0; x < layout.size.width; ++x) {
      const WorkedPixel& p = PixelAt(layout, y, x);
      Set(*input, y, x, pos[0], uchar(p.b));
      Set(*input, y, x, pos[1], uchar(p.g));
      Set(*input, y, x, pos[2], uchar(p.r));
      // Bytes past the third are not read; give them a value that would show if they were.
      for (int k = 3; k < layout.inChannels; ++k) Set(*input, y, x, k, uchar(200 + x % 50));
    }
  }
  return input;
}

// An ASSERT failure returns from this function only, so the caller's loop still goes on to the
// remaining layouts.
void CheckLayout(const Impl& impl, const Layout& layout) {
  SCOPED_TRACE(layout.name);
  const ImagePtr input = MakeInput(layout);
  // One input serves all three codes, so a single snapshot taken before the first conversion
  // covers them all.
  const std::vector<uchar> inputBefore = Bytes(*input);
  const Bgr pos = PositionsOf(layout.channelSeq);
  for (int code : kCodes) {
    SCOPED_TRACE("code " + std::to_string(code));
    // A new output for each code keeps bytes written under the previous code from passing as
    // results or hiding an unwritten sample.
    ImagePtr output = Filled(layout.size, layout.outChannels, kSentinel, layout.outStride);
    output->origin = layout.origin;
    // Success is reported by returning the requested code. Stopping here avoids a mismatch for
    // every pixel after a refused call.
    ASSERT_EQ(impl.convert(input.get(), output.get(), code), code);
    for (int y = 0; y < layout.size.height; ++y) {
      for (int x = 0; x < layout.size.width; ++x) {
        const WorkedPixel& p = PixelAt(layout, y, x);
        // Starting from the sentinel means channels past the third are expected to keep it, such
        // as byte 3 of a four-channel output.
        std::vector<int> expected(size_t(layout.outChannels), kSentinel);
        if (layout.outChannels == 1) {
          expected[0] = Expected1(p, code);
        } else {
          const Bgr bgr = Expected3(p, code);
          // The input's channel text also orders the output: for "RGB" the blue result is expected
          // at byte 2 and the red one at byte 0.
          for (int i = 0; i < 3; ++i) expected[size_t(pos[size_t(i)])] = bgr[size_t(i)];
        }
        for (int k = 0; k < layout.outChannels; ++k) {
          ASSERT_EQ(At(*output, y, x, k), expected[size_t(k)])
              << "pixel B,G,R = " << p.b << "," << p.g << "," << p.r << " at (" << y << ", " << x
              << ") channel " << k;
        }
      }
    }
    if (layout.outStride != 0) ExpectPaddingIntact(*output);
  }
  EXPECT_EQ(Bytes(*input), inputBefore) << "the input was changed";
  if (layout.inStride != 0) ExpectPaddingIntact(*input);
}

using ColorModelTest = ImplTest;

TEST_P(ColorModelTest, WorkedPixelsInEveryLayout) {
  for (const Layout& layout : kLayouts) CheckLayout(impl(), layout);
}

// A one-channel input is read as gray: blue, green and red all equal its level.
struct GrayCase {
  const char* name;
  int outChannels;
};

const GrayCase kGrayCases[] = {{"GrayTo1", 1}, {"GrayTo3", 3}, {"GrayTo4", 4}};

TEST_P(ColorModelTest, OneChannelInputIsReadAsGray) {
  // The worked pixels whose three levels are equal.
  std::vector<WorkedPixel> grays;
  for (const WorkedPixel& p : kWorked) {
    if (p.b == p.g && p.g == p.r) grays.push_back(p);
  }
  // The four are levels 128, 1, 255 and 0. The count fails if a table edit adds or drops a gray
  // pixel, which would silently change what is covered.
  ASSERT_EQ(grays.size(), 4u);
  for (const GrayCase& c : kGrayCases) {
    SCOPED_TRACE(c.name);
    ImagePtr input = CreateImage({int(grays.size()), 1}, CV_8U, 1);
    for (size_t i = 0; i < grays.size(); ++i) input->row(0)[i] = uchar(grays[i].g);
    for (int code : kCodes) {
      SCOPED_TRACE("code " + std::to_string(code));
      ImagePtr output = Filled(input->mat.size(), c.outChannels, kSentinel);
      ASSERT_EQ(impl().convert(input.get(), output.get(), code), code);
      for (size_t i = 0; i < grays.size(); ++i) {
        const int x = int(i);
        if (c.outChannels == 1) {
          EXPECT_EQ(At(*output, 0, x), Expected1(grays[i], code)) << "level " << grays[i].g;
          continue;
        }
        // No position mapping is needed, since a gray pixel's three expected bytes are equal under
        // every code.
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(At(*output, 0, x, k), Expected3(grays[i], code)[size_t(k)])
              << "level " << grays[i].g;
        }
        for (int k = 3; k < c.outChannels; ++k) EXPECT_EQ(At(*output, 0, x, k), kSentinel);
      }
    }
  }
}

// The largest level alone decides model 323's one-channel byte: 0 up to 10, 255 where it divides
// 65025, 254 otherwise.
TEST_P(ColorModelTest, MaxModelOneChannelTakesThreeValues) {
  // These are the divisors of 65025 = 255 * 255 from 11 to 255. For m = 15, 65025 / 15 * 15 / 255
  // is exactly 255; for m = 16, 4064 * 16 / 255 truncates to 254. The smaller divisors 1, 3, 5 and
  // 9 are left out because levels up to 10 give 0.
  const std::vector<int> divisors = {15, 17, 25, 45, 51, 75, 85, 153, 225, 255};
  // Column 0: a gray pixel; column 1: the level in red only; column 2: in blue over a darker rest.
  ImagePtr input = CreateImage({3, 256}, CV_8U, 3);
  for (int m = 0; m < 256; ++m) {
    // Row m holds three pixels whose largest level is m, so all three must give the same byte.
    // Halving and thirding cannot exceed m, and byte order does not matter to the maximum.
    const uchar rows[3][3] = {
        {uchar(m), uchar(m), uchar(m)}, {0, 0, uchar(m)}, {uchar(m), uchar(m / 2), uchar(m / 3)}};
    for (int x = 0; x < 3; ++x) {
      for (int k = 0; k < 3; ++k) Set(*input, m, x, k, rows[x][k]);
    }
  }
  ImagePtr output = Filled(input->mat.size(), 1, kSentinel);
  ASSERT_EQ(impl().convert(input.get(), output.get(), kMaxOfRgbLevel), kMaxOfRgbLevel);
  for (int m = 0; m < 256; ++m) {
    int expected = 254;
    if (m <= 10) {
      expected = 0;
    } else if (std::find(divisors.begin(), divisors.end(), m) != divisors.end()) {
      expected = 255;
    }
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(*output, m, x), expected) << "m " << m << " x " << x;
  }
}

// Model 343's single-level pixels: one channel gives 162 for blue or green alone and 0 for red
// alone; three channels give 254 at the lit position and 0 elsewhere.
TEST_P(ColorModelTest, RelativeModelSingleLevelPixels) {
  struct Case {
    const char* name;
    int position;  // blue 0, green 1, red 2 (input "BGR")
    int oneChannel;
  };
  const Case cases[] = {{"PureBlue", 0, 162}, {"PureGreen", 1, 162}, {"PureRed", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr input = Filled({255, 1}, 3, 0);
    // Level v goes to column v - 1, which is why the messages below print x + 1. Level 0 is left
    // out because it would make a black pixel, whose result is 0 everywhere.
    for (int v = 1; v <= 255; ++v) Set(*input, 0, v - 1, c.position, uchar(v));
    ImagePtr one = Filled(input->mat.size(), 1, kSentinel);
    ImagePtr three = Filled(input->mat.size(), 3, kSentinel);
    ASSERT_EQ(impl().convert(input.get(), one.get(), kRelativeRgbLevels), kRelativeRgbLevels);
    ASSERT_EQ(impl().convert(input.get(), three.get(), kRelativeRgbLevels), kRelativeRgbLevels);
    for (int x = 0; x < 255; ++x) {
      EXPECT_EQ(At(*one, 0, x), c.oneChannel) << "level " << x + 1;
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(At(*three, 0, x, k), k == c.position ? 254 : 0) << "level " << x + 1;
      }
    }
  }
}

// Model 343 never writes above 254, and a gray pixel gives one byte in every position.
TEST_P(ColorModelTest, RelativeModelBoundsAndGraySymmetry) {
  const int levels[] = {0, 1, 2, 3, 5, 10, 37, 64, 100, 128, 199, 200, 254, 255};
  const int n = int(std::size(levels));
  // With 14 levels this is 196 columns by 14 rows, one pixel for each of the 2744 level
  // combinations. The row selects the first byte, and column j * n + k the second and third.
  ImagePtr input = CreateImage({n * n, n}, CV_8U, 3);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) {
        uchar* px = input->row(i) + (j * n + k) * 3;
        px[0] = uchar(levels[i]);
        px[1] = uchar(levels[j]);
        px[2] = uchar(levels[k]);
      }
    }
  }
  ImagePtr one = Filled(input->mat.size(), 1, kSentinel);
  ImagePtr three = Filled(input->mat.size(), 3, kSentinel);
  ASSERT_EQ(impl().convert(input.get(), one.get(), kRelativeRgbLevels), kRelativeRgbLevels);
  ASSERT_EQ(impl().convert(input.get(), three.get(), kRelativeRgbLevels), kRelativeRgbLevels);
  double maxOne, maxThree;
  cv::minMaxLoc(one->mat, nullptr, &maxOne);
  // minMaxLoc works on single-channel arrays, so reshape(1) presents the interleaved channels as
  // one without changing the samples.
  cv::minMaxLoc(three->mat.reshape(1), nullptr, &maxThree);
  EXPECT_LE(maxOne, 254);
  EXPECT_LE(maxThree, 254);
  for (int i = 0; i < n; ++i) {
    // Gray pixels are those with i == j == k. For i = 2 that is row 2, column 2 * 14 + 2 = 30.
    const int x = i * n + i;  // the gray pixel levels[i], levels[i], levels[i]
    EXPECT_EQ(At(*three, i, x, 0), At(*three, i, x, 1)) << "level " << levels[i];
    EXPECT_EQ(At(*three, i, x, 1), At(*three, i, x, 2)) << "level " << levels[i];
    EXPECT_EQ(At(*three, i, x, 0), At(*one, i, x)) << "level " << levels[i];
  }
}

// A refused call returns -1 and leaves both images byte for byte as they were.
struct Refusal {
  const char* name;
  ImageShape input;
  ImageShape output;
  int code;
};

// Wide enough for every path of the entry points.
const cv::Size kSize{40, 4};

// Channel limits are uneven: two-channel images are refused on either side, while kLayouts has a
// five-channel output that is accepted. Codes 333 and 312 check that values near the model codes
// are not taken for them.
const Refusal kRefusals[] = {
    {"NoInput", {{0, 0}}, {kSize, CV_8U, 3}, kMinOfRgbLevel},
    {"NoOutput", {kSize, CV_8U, 3}, {{0, 0}}, kMinOfRgbLevel},
    {"NoImages", {{0, 0}}, {{0, 0}}, kMaxOfRgbLevel},
    {"Input16Bit", {kSize, CV_16U, 3}, {kSize, CV_8U, 3}, kMaxOfRgbLevel},
    {"Output16Bit", {kSize, CV_8U, 3}, {kSize, CV_16U, 3}, kMaxOfRgbLevel},
    {"InputFloat", {kSize, CV_32F, 3}, {kSize, CV_8U, 1}, kRelativeRgbLevels},
    {"Output8BitSigned", {kSize, CV_8U, 3}, {kSize, CV_8S, 3}, kRelativeRgbLevels},
    {"WidthDiffers", {kSize, CV_8U, 3}, {{41, 4}, CV_8U, 3}, kMinOfRgbLevel},
    {"HeightDiffers", {kSize, CV_8U, 3}, {{40, 3}, CV_8U, 1}, kMinOfRgbLevel},
    {"OutputSmallerBothWays", {kSize, CV_8U, 3}, {{1, 1}, CV_8U, 3}, kMinOfRgbLevel},
    {"Code0", {kSize, CV_8U, 3}, {kSize, CV_8U, 3}, 0},
    {"Code333", {kSize, CV_8U, 3}, {kSize, CV_8U, 3}, 333},
    {"Code312", {kSize, CV_8U, 3}, {kSize, CV_8U, 1}, 312},
    {"CodeMinus1", {kSize, CV_8U, 3}, {kSize, CV_8U, 3}, -1},
    {"CodeIntMin", {kSize, CV_8U, 3}, {kSize, CV_8U, 3}, INT_MIN},
    {"CodeIntMax", {kSize, CV_8U, 3}, {kSize, CV_8U, 3}, INT_MAX},
    {"OutputTwoChannels", {kSize, CV_8U, 3}, {kSize, CV_8U, 2}, kMinOfRgbLevel},
    {"InputTwoChannels", {kSize, CV_8U, 2}, {kSize, CV_8U, 3}, kMinOfRgbLevel},
    {"InputTwoChannelsOutputOne", {kSize, CV_8U, 2}, {kSize, CV_8U, 1}, kRelativeRgbLevels},
};

TEST_P(ColorModelTest, RefusalsLeaveImagesUntouched) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    ImagePtr input = Make(r.input, 130);
    ImagePtr output = Make(r.output, kSentinel);
    const std::vector<uchar> inBefore = Bytes(input.get()), outBefore = Bytes(output.get());
    // For CodeMinus1 the refusal value equals the requested code, so only the byte comparisons
    // below tell a refusal from a conversion. EXPECT rather than ASSERT lets them run even when
    // the return value is wrong.
    EXPECT_EQ(impl().convert(input.get(), output.get(), r.code), -1);
    EXPECT_EQ(Bytes(input.get()), inBefore);
    EXPECT_EQ(Bytes(output.get()), outBefore);
  }
}

// Images without samples convert to nothing and report the code.
TEST_P(ColorModelTest, EmptyImagesAreWalkedWithoutWrites) {
  // These images exist but have zero rows and columns. Their sizes and depths agree, so the call
  // must return the code and not -1.
  ImagePtr input = WrapImage(cv::Mat(0, 0, CV_8UC3));
  ImagePtr output = WrapImage(cv::Mat(0, 0, CV_8UC3));
  EXPECT_EQ(impl().convert(input.get(), output.get(), kMinOfRgbLevel), kMinOfRgbLevel);
}

// Each test above runs once for every entry of Impls(), so test bodies must go through impl() to
// reach the implementation under test.
INSTANTIATE_TEST_SUITE_P(Paths, ColorModelTest, ::testing::ValuesIn(Impls()), ImplName);

}  // namespace
}  // namespace morvik::test
