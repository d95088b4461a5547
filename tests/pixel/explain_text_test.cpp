// The explanations' text, word for word, for a few worked pixels: these are the lines a student
// reads in the inspector and from the Python module, so each is checked by hand once and held.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pixel/explain.h"
#include "tests/pixel/pixel_test_support.h"
#include "tests/support/decimal_comma.h"
#include "tests/support/row_name.h"

namespace morvik::test {
namespace {

// The centre of a 3×3 image of one pixel, red 50, green 100 and blue 200, stored in `order`.
Explanation Color(int code, const char* order, int channelsOut) {
  // The first letter alone decides the layout: "BGR" puts blue in byte 0, and a string that does
  // not begin with B is stored red first. A new order such as "GRB" would therefore need its own
  // case here.
  const bool bgr = order[0] == 'B';
  ImagePtr input = Filled({3, 3}, 3, 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      // The row's start is asked for on each pass, so the bytes are found whatever the distance
      // between rows; within a row a pixel takes three bytes.
      uchar* p = input->row(y) + 3 * x;
      // BGR gives the bytes 200, 100, 50 and RGB gives 50, 100, 200. Green sits in the middle
      // either way, so just the outer two change places, and the colour described is the same in
      // both orders.
      p[0] = bgr ? 200 : 50;
      p[1] = 100;
      p[2] = bgr ? 50 : 200;
    }
  }
  // The bytes do not say which end is blue, so the image has to carry its order before it is
  // explained. The RGB rows rely on this: they expect b = 0.784314, which is 200 / 255 taken from
  // byte 2.
  input->channelSeq = MakeHeaderText(order);
  // The output starts as 77 in every sample. No row of the table expects a 77, so bytes merely
  // read back from this image could not pass for a result.
  ImagePtr output = Filled({3, 3}, channelsOut, kSentinel);
  return ExplainColorModel(input.get(), output.get(), code, 1, 1);
}

// The centre of a 3×3 three-channel image whose lower left neighbour is far darker; each channel
// is the one before plus 10.
Explanation Difference(int percent) {
  // Indexed by row and then column, so the 20 at [2][0] is the lower left sample. The eight
  // neighbours sum to 751 and 751 div 8 = 93; the 20 lies 73 from that mean, while the next
  // farthest, 130, lies 37 away. This leaves no tie for the farthest sample.
  const int levels[3][3] = {{100, 104, 130}, {100, 100, 96}, {20, 101, 100}};
  ImagePtr input = Filled({3, 3}, 3, 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      // The offset moves levels and mean together: the means are 93, 103 and 113, and the farthest
      // sample stays 73 away in each channel. The tolerance still changes, at 5% from 465 div 100
      // = 4 to 515 div 100 = 5, so the channels' lines differ. The highest level is 130 + 20 =
      // 150, which fits a byte.
      for (int c = 0; c < 3; ++c) input->row(y)[3 * x + c] = uchar(levels[y][x] + 10 * c);
    }
  }
  ImagePtr output = Filled({3, 3}, 3, kSentinel);
  return ExplainDifference(input.get(), output.get(), percent, 1, 1);
}

// The centre of a 5×5 gray image with the level 10·x + 3·y² at (x, y).
Explanation Sobel(int xOrder, int yOrder, int aperture) {
  ImagePtr input = Filled({5, 5}, 1, 0);
  for (int y = 0; y < 5; ++y) {
    // The level is linear in x and quadratic in y, so the first derivatives differ and the second
    // one vanishes in x alone. Around the centre, D(1, 0) = 20 + 2·20 + 20 = 80 and D(0, 1) = 24 +
    // 2·24 + 24 = 96; for the second order each column gives 13 - 2·22 + 37 = 6 in y, weighed 1,
    // 2, 1 to 24. The largest level, at (4, 4), is 40 + 48 = 88, so the cast loses nothing.
    for (int x = 0; x < 5; ++x) input->row(y)[x] = uchar(10 * x + 3 * y * y);
  }
  ImagePtr output = Filled({5, 5}, 1, kSentinel);
  // At (2, 2) a 5×5 aperture covers the image exactly, so no sample beyond the border enters the
  // worked numbers. A larger aperture would need a larger image.
  return ExplainSobel(input.get(), output.get(), xOrder, yOrder, aperture, 2, 2);
}

// One worked pixel: how to explain it, and the text and bytes that must come out.
struct WorkedText {
  const char* name;
  // A function rather than a finished Explanation, so the work is done inside the running test and
  // under the locale in force there. Each call builds its own images, so the two tests that use a
  // row share nothing.
  std::function<Explanation()> explain;
  // Compared character by character, including the two leading spaces of the detail lines and
  // signs such as · and ≤.
  std::vector<std::string> lines;
  // In storage order, not blue first: model 343 to four channels gives 238, 193, 91 for BGR and
  // 91, 193, 238 for RGB. Those rows list three bytes, although their output image has four
  // channels.
  std::vector<int> bytes;
};

// Names a row in a failure by its name alone.
void PrintTo(const WorkedText& row, std::ostream* os) {
  *os << row.name;
}

const WorkedText kWorked[] = {
    {"RelativeBGRTo1", [] { return Color(343, "BGR", 1); },
     {
      "color model 343: the largest level over the product of the other two (as fractions of 255): 162·atan(quotient); when a level is 0: G = 0 and B > 0 gives the angle 1.0, G = B = 0 gives 0, B = 0 gives 1.0, R = 0 gives 0",
      "  gray: r < b and g < b: b / (r·g) = 0.784314 / (0.196078·0.392157) = 10.2, angle = atan(10.2) = 1.473069419; 162·1.473069419 = 238.6372459, truncated: 238"},
     {238}},
    {"RelativeBGRTo4", [] { return Color(343, "BGR", 4); },
     {
      "color model 343: for each level x, with y and z the other two (all as fractions of 255): the byte is 162·atan(x / (y·z)); when y or z is 0 the angle is 1.570796 if x > 0, else 0",
      "  blue position: b / (g·r) = 0.784314 / (0.392157·0.196078) = 10.2, angle = atan(10.2) = 1.473069419; 162·1.473069419 = 238.6372459, truncated: 238",
      "  green position: g / (r·b) = 0.392157 / (0.196078·0.784314) = 2.55, angle = atan(2.55) = 1.197069507; 162·1.197069507 = 193.9252601, truncated: 193",
      "  red position: r / (g·b) = 0.196078 / (0.392157·0.784314) = 0.6375, angle = atan(0.6375) = 0.5675376248; 162·0.5675376248 = 91.94109522, truncated: 91",
      "  stored: blue at byte 0, green at byte 1, red at byte 2"},
     {238, 193, 91}},
    {"RelativeRGBTo1", [] { return Color(343, "RGB", 1); },
     {
      "color model 343: the largest level over the product of the other two (as fractions of 255): 162·atan(quotient); when a level is 0: G = 0 and B > 0 gives the angle 1.0, G = B = 0 gives 0, B = 0 gives 1.0, R = 0 gives 0",
      "  gray: r < b and g < b: b / (r·g) = 0.784314 / (0.196078·0.392157) = 10.2, angle = atan(10.2) = 1.473069419; 162·1.473069419 = 238.6372459, truncated: 238"},
     {238}},
    {"RelativeRGBTo4", [] { return Color(343, "RGB", 4); },
     {
      "color model 343: for each level x, with y and z the other two (all as fractions of 255): the byte is 162·atan(x / (y·z)); when y or z is 0 the angle is 1.570796 if x > 0, else 0",
      "  blue position: b / (g·r) = 0.784314 / (0.392157·0.196078) = 10.2, angle = atan(10.2) = 1.473069419; 162·1.473069419 = 238.6372459, truncated: 238",
      "  green position: g / (r·b) = 0.392157 / (0.196078·0.784314) = 2.55, angle = atan(2.55) = 1.197069507; 162·1.197069507 = 193.9252601, truncated: 193",
      "  red position: r / (g·b) = 0.196078 / (0.392157·0.784314) = 0.6375, angle = atan(0.6375) = 0.5675376248; 162·0.5675376248 = 91.94109522, truncated: 91",
      "  stored: blue at byte 2, green at byte 1, red at byte 0"},
     {91, 193, 238}},
    {"MaxBGRTo1", [] { return Color(323, "BGR", 1); },
     {
      "color model 323: m = the largest of B, G and R; if m > 10, s = 65025 div m and the gray byte is (m·s) div 255; otherwise black",
      "  largest level: m = max(200, 100, 50) = 200 > 10: s = 65025 div 200 = 325",
      "  gray: (200·325) div 255 = 65000 div 255 = 254"},
     {254}},
    {"MaxBGRTo4", [] { return Color(323, "BGR", 4); },
     {
      "color model 323: m = the largest of B, G and R; if m > 10, s = 65025 div m and each level L becomes (L·s) div 255; otherwise black",
      "  largest level: m = max(200, 100, 50) = 200 > 10: s = 65025 div 200 = 325",
      "  blue position: (200·325) div 255 = 65000 div 255 = 254",
      "  green position: (100·325) div 255 = 32500 div 255 = 127",
      "  red position: (50·325) div 255 = 16250 div 255 = 63",
      "  stored: blue at byte 0, green at byte 1, red at byte 2"},
     {254, 127, 63}},
    {"MaxRGBTo1", [] { return Color(323, "RGB", 1); },
     {
      "color model 323: m = the largest of B, G and R; if m > 10, s = 65025 div m and the gray byte is (m·s) div 255; otherwise black",
      "  largest level: m = max(200, 100, 50) = 200 > 10: s = 65025 div 200 = 325",
      "  gray: (200·325) div 255 = 65000 div 255 = 254"},
     {254}},
    {"MaxRGBTo4", [] { return Color(323, "RGB", 4); },
     {
      "color model 323: m = the largest of B, G and R; if m > 10, s = 65025 div m and each level L becomes (L·s) div 255; otherwise black",
      "  largest level: m = max(200, 100, 50) = 200 > 10: s = 65025 div 200 = 325",
      "  blue position: (200·325) div 255 = 65000 div 255 = 254",
      "  green position: (100·325) div 255 = 32500 div 255 = 127",
      "  red position: (50·325) div 255 = 16250 div 255 = 63",
      "  stored: blue at byte 2, green at byte 1, red at byte 0"},
     {63, 127, 254}},
    {"MinBGRTo1", [] { return Color(313, "BGR", 1); },
     {
      "color model 313: m = the smallest of B, G and R; the gray byte is m",
      "  smallest level: m = min(200, 100, 50) = 50"},
     {50}},
    {"MinBGRTo4", [] { return Color(313, "BGR", 4); },
     {
      "color model 313: m = the smallest of B, G and R; every position gets m",
      "  smallest level: m = min(200, 100, 50) = 50",
      "  stored: blue at byte 0, green at byte 1, red at byte 2"},
     {50, 50, 50}},
    {"MinRGBTo1", [] { return Color(313, "RGB", 1); },
     {
      "color model 313: m = the smallest of B, G and R; the gray byte is m",
      "  smallest level: m = min(200, 100, 50) = 50"},
     {50}},
    {"MinRGBTo4", [] { return Color(313, "RGB", 4); },
     {
      "color model 313: m = the smallest of B, G and R; every position gets m",
      "  smallest level: m = min(200, 100, 50) = 50",
      "  stored: blue at byte 2, green at byte 1, red at byte 0"},
     {50, 50, 50}},
    {"DifferencePercent0", [] { return Difference(0); },
     {
      "Difference: per channel: mean = (sum of the 8 neighbours) div 8, tolerance = (5·mean) div 100 (0% stands for 5%); an edge when a sample of the 3×3 lies farther than the tolerance from the mean; edge 0, flat 255",
      "  channel 0: neighbours 100 104 130 / 100 · 96 / 20 101 100 (centre 100): sum 751, mean 93, tolerance 4; the farthest sample, 20 (lower left), lies 73 from the mean: 73 > 4, an edge",
      "  channel 1: neighbours 110 114 140 / 110 · 106 / 30 111 110 (centre 110): sum 831, mean 103, tolerance 5; the farthest sample, 30 (lower left), lies 73 from the mean: 73 > 5, an edge",
      "  channel 2: neighbours 120 124 150 / 120 · 116 / 40 121 120 (centre 120): sum 911, mean 113, tolerance 5; the farthest sample, 40 (lower left), lies 73 from the mean: 73 > 5, an edge",
      "  edge byte: each channel its own: 0, 0, 0"},
     {0, 0, 0}},
    {"DifferencePercent4", [] { return Difference(4); },
     {
      "Difference: per channel: mean = (sum of the 8 neighbours) div 8, tolerance = (4·mean) div 100; an edge when a sample of the 3×3 lies farther than the tolerance from the mean; edge 0, flat 255",
      "  channel 0: neighbours 100 104 130 / 100 · 96 / 20 101 100 (centre 100): sum 751, mean 93, tolerance 3; the farthest sample, 20 (lower left), lies 73 from the mean: 73 > 3, an edge",
      "  channel 1: neighbours 110 114 140 / 110 · 106 / 30 111 110 (centre 110): sum 831, mean 103, tolerance 4; the farthest sample, 30 (lower left), lies 73 from the mean: 73 > 4, an edge",
      "  channel 2: neighbours 120 124 150 / 120 · 116 / 40 121 120 (centre 120): sum 911, mean 113, tolerance 4; the farthest sample, 40 (lower left), lies 73 from the mean: 73 > 4, an edge",
      "  edge byte: each channel its own: 0, 0, 0"},
     {0, 0, 0}},
    {"DifferencePercent100", [] { return Difference(100); },
     {
      "Difference: per channel: mean = (sum of the 8 neighbours) div 8, tolerance = (100·mean) div 100; an edge when a sample of the 3×3 lies farther than the tolerance from the mean; edge 0, flat 255",
      "  channel 0: neighbours 100 104 130 / 100 · 96 / 20 101 100 (centre 100): sum 751, mean 93, tolerance 93; the farthest sample, 20 (lower left), lies 73 from the mean: 73 ≤ 93, flat",
      "  channel 1: neighbours 110 114 140 / 110 · 106 / 30 111 110 (centre 110): sum 831, mean 103, tolerance 103; the farthest sample, 30 (lower left), lies 73 from the mean: 73 ≤ 103, flat",
      "  channel 2: neighbours 120 124 150 / 120 · 116 / 40 121 120 (centre 120): sum 911, mean 113, tolerance 113; the farthest sample, 40 (lower left), lies 73 from the mean: 73 ≤ 113, flat",
      "  edge byte: each channel its own: 255, 255, 255"},
     {255, 255, 255}},
    {"SobelOrder10Aperture3", [] { return Sobel(1, 0, 3); },
     {
      "Sobel: min(255, |D(1, 0) + D(0, 1)|), D(a, b) the 3×3 Sobel derivative of order a in x and b in y, the sum saturated to 16 bits",
      "  samples: the 3×3 around the pixel: 13 23 33 / 22 32 42 / 37 47 57",
      "  first derivative: D(1, 0) = 80",
      "  second derivative: D(0, 1) = 96 (the orders swapped)",
      "  edge byte: 80 + 96 = 176, min(255, |176|) = 176"},
     {176}},
    {"SobelOrder02Aperture3", [] { return Sobel(0, 2, 3); },
     {
      "Sobel: min(255, |D(0, 2) + D(2, 0)|), D(a, b) the 3×3 Sobel derivative of order a in x and b in y, the sum saturated to 16 bits",
      "  samples: the 3×3 around the pixel: 13 23 33 / 22 32 42 / 37 47 57",
      "  first derivative: D(0, 2) = 24",
      "  second derivative: D(2, 0) = 0 (the orders swapped)",
      "  edge byte: 24 + 0 = 24, min(255, |24|) = 24"},
     {24}},
    {"SobelOrder10Aperture5", [] { return Sobel(1, 0, 5); },
     {
      "Sobel: min(255, |D(1, 0) + D(0, 1)|), D(a, b) the 5×5 Sobel derivative of order a in x and b in y, the sum saturated to 16 bits",
      "  first derivative: D(1, 0) = 1280",
      "  second derivative: D(0, 1) = 1536 (the orders swapped)",
      "  edge byte: 1280 + 1536 = 2816, min(255, |2816|) = 255"},
     {255}},
};

// Holds no state: everything a test needs comes from its row.
class ExplanationText : public ::testing::TestWithParam<WorkedText> {};

// Shared by both tests, so the text expected under a decimal comma is the very text expected
// without one.
void ExpectWorkedText(const WorkedText& row) {
  const Explanation e = row.explain();
  // A failed ASSERT leaves this function but not the test that called it; both callers end with
  // this call, so nothing runs on after a failure.
  ASSERT_TRUE(e.written);
  // ExplanationLines runs here, within the caller's locale as well, so numbers turned into text at
  // either step are covered.
  EXPECT_EQ(ExplanationLines(e), row.lines);
  EXPECT_EQ(e.bytes, row.bytes);
}

TEST_P(ExplanationText, ReadsAsWorkedOutByHand) {
  ExpectWorkedText(GetParam());
}

// The panel takes the user's locale; a decimal comma would make "atan(10,2)" read as two
// arguments, so the numbers keep their point.
TEST_P(ExplanationText, ReadsTheSameInADecimalCommaLocale) {
  // Must come before the check and stay a named local: it then lives until the test ends, past the
  // explaining and the comparing.
  testing::DecimalCommaLocale locale;
  // Without such a locale the check would merely repeat the plain test, so the test is reported as
  // skipped, with the reason, instead of passing.
  if (!locale.active()) GTEST_SKIP() << locale.why();
  ExpectWorkedText(GetParam());
}

// Every row of the table runs in both tests, so a new row needs no other change. The suffixes
// RowName returns must be unique, as GoogleTest rejects duplicate test names.
INSTANTIATE_TEST_SUITE_P(Worked, ExplanationText, ::testing::ValuesIn(kWorked), RowName);

}  // namespace
}  // namespace morvik::test
