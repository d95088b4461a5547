#include <climits>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "pixel/ops.h"
#include "tests/pixel/pixel_test_support.h"

namespace morvik::test {
namespace {

constexpr uchar kBackground = 200;

// The crosshair's end points for one working size.
struct Crosshair {
  const char* name;
  cv::Size size;
  cv::Point a, b, c, d;
};

const Crosshair kCrosshairs[] = {
    {"Vga", {640, 480}, {304, 240}, {336, 240}, {320, 228}, {320, 252}},
    {"Qvga", {320, 240}, {152, 120}, {168, 120}, {160, 114}, {160, 126}},
    {"FullHd", {1920, 1080}, {914, 540}, {1010, 540}, {960, 514}, {960, 568}},
    {"Size1x1", {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {"Size1x2", {1, 2}, {0, 1}, {0, 1}, {0, 0}, {0, 1}},
    {"Size2x1", {2, 1}, {0, 0}, {1, 0}, {1, 0}, {1, 0}},
    {"Size2x2", {2, 2}, {0, 1}, {1, 1}, {1, 0}, {1, 1}},
    {"Size3x3", {3, 3}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
    {"Size5x4", {5, 4}, {2, 2}, {2, 2}, {2, 1}, {2, 2}},
};

// Channel counts of the source and color images.
struct Channels {
  const char* name;
  int source, color;
};

const Channels kChannels[] = {
    {"Source3Color3", 3, 3}, {"Source3Color1", 3, 1}, {"Source1Color1", 1, 1}};

// The image `drawn` should be: the background with the given lines, 4 thick, 8-connected.
struct Line {
  cv::Point from, to;
  cv::Scalar color;
};

cv::Mat Expected(cv::Size size, int channels, const std::vector<Line>& lines) {
  cv::Mat expected(size, CV_8UC(channels), cv::Scalar::all(kBackground));
  for (const Line& l : lines) cv::line(expected, l.from, l.to, l.color, 4, cv::LINE_8, 0);
  return expected;
}

void ExpectSameMat(const cv::Mat& actual, const cv::Mat& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  ASSERT_EQ(actual.type(), expected.type());
  EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0.0);
}

cv::Vec3b Pixel3(const Image& image, cv::Point p) {
  return image.mat.at<cv::Vec3b>(p);
}

TEST(DrawCrosshairTest, LinesAtTheWorkingSizesPoints) {
  for (const Crosshair& c : kCrosshairs) {
    SCOPED_TRACE(c.name);
    for (const Channels& ch : kChannels) {
      SCOPED_TRACE(ch.name);
      ImagePtr source = Filled(c.size, ch.source, kBackground);
      ImagePtr color = Filled(c.size, ch.color, kBackground);
      DrawCrosshair(source.get(), color.get());
      ExpectSameMat(color->mat, Expected(c.size, ch.color,
                                         {{c.a, c.b, cv::Scalar(1, 1, 1, 0)},
                                          {c.c, c.d, cv::Scalar(1, 0, 1, 0)}}));
      ExpectSameMat(source->mat, Expected(c.size, ch.source,
                                          {{c.a, c.b, cv::Scalar(0, 0, 0, 0)},
                                           {c.c, c.d, cv::Scalar(1, 0, 1, 0)}}));
    }
  }
}

// Colors at the end points, read directly: on a working size large enough for the two bars to
// be apart, A carries the horizontal bar's color and C the vertical bar's.
TEST(DrawCrosshairTest, BarColors) {
  for (const Crosshair& c : kCrosshairs) {
    if (c.size.width < 100) continue;
    SCOPED_TRACE(c.name);
    ImagePtr source = Filled(c.size, 3, kBackground), color = Filled(c.size, 3, kBackground);
    ImagePtr source1 = Filled(c.size, 1, kBackground), color1 = Filled(c.size, 1, kBackground);
    DrawCrosshair(source.get(), color.get());
    DrawCrosshair(source1.get(), color1.get());
    for (cv::Point p : {c.a, c.b, c.a + cv::Point(0, 1), c.b - cv::Point(0, 1)}) {
      EXPECT_EQ(Pixel3(*source, p), cv::Vec3b(0, 0, 0)) << p;
      EXPECT_EQ(Pixel3(*color, p), cv::Vec3b(1, 1, 1)) << p;
      EXPECT_EQ(At(*source1, p.y, p.x), 0) << p;
      EXPECT_EQ(At(*color1, p.y, p.x), 1) << p;
    }
    for (cv::Point p : {c.c, c.d, c.c + cv::Point(1, 0), c.d - cv::Point(1, 0)}) {
      EXPECT_EQ(Pixel3(*source, p), cv::Vec3b(1, 0, 1)) << p;
      EXPECT_EQ(Pixel3(*color, p), cv::Vec3b(1, 0, 1)) << p;
      EXPECT_EQ(At(*source1, p.y, p.x), 1) << p;
      EXPECT_EQ(At(*color1, p.y, p.x), 1) << p;
    }
    // Well beyond the ends nothing is drawn.
    for (cv::Point p : {c.a - cv::Point(6, 0), c.b + cv::Point(6, 0), c.c - cv::Point(0, 6),
                        c.d + cv::Point(0, 6), cv::Point(0, 0)}) {
      EXPECT_EQ(Pixel3(*source, p), cv::Vec3b(kBackground, kBackground, kBackground)) << p;
      EXPECT_EQ(At(*color1, p.y, p.x), kBackground) << p;
    }
  }
}

// A missing image loses only its own lines; the other still gets its crosshair.
struct Missing {
  const char* name;
  bool source, color;
};

const Missing kMissing[] = {
    {"NoSource", false, true}, {"NoColor", true, false}, {"Neither", false, false}};

TEST(DrawCrosshairTest, MissingImages) {
  const Crosshair& vga = kCrosshairs[0];
  for (const Missing& m : kMissing) {
    SCOPED_TRACE(m.name);
    ImagePtr source = m.source ? Filled(vga.size, 3, kBackground) : nullptr;
    ImagePtr color = m.color ? Filled(vga.size, 3, kBackground) : nullptr;
    DrawCrosshair(source.get(), color.get());
    if (source) {
      ExpectSameMat(source->mat, Expected(vga.size, 3,
                                          {{vga.a, vga.b, cv::Scalar(0, 0, 0, 0)},
                                           {vga.c, vga.d, cv::Scalar(1, 0, 1, 0)}}));
    }
    if (color) {
      ExpectSameMat(color->mat, Expected(vga.size, 3,
                                         {{vga.a, vga.b, cv::Scalar(1, 1, 1, 0)},
                                          {vga.c, vga.d, cv::Scalar(1, 0, 1, 0)}}));
    }
  }
}

// Small crosshairs pixel by pixel ('h' the first bar's color, 'v' the second's, '.' untouched).
// At 5 x 5 all four points are (2, 2): both bars are the disc of radius 2 there, and the second
// bar covers the first. At 12 x 10 the bars run from (5, 5) to (6, 5) and from (6, 4) to (6, 5).
struct SmallCrosshair {
  const char* name;
  cv::Size size;
  std::vector<const char*> rows;
};

const SmallCrosshair kSmallCrosshairs[] = {
    {"FiveByFive", {5, 5}, {"..v..", ".vvv.", "vvvvv", ".vvv.", "..v.."}},
    {"TwelveByTen",
     {12, 10},
     {"............", "............", "......v.....", ".....vvv....", "....vvvvv...",
      "...hvvvvv...", "....hvvv....", ".....hv.....", "............", "............"}},
};

// The image of `drawing` on the background in `channels` channels.
cv::Mat Drawn(const SmallCrosshair& drawing, int channels, cv::Scalar h, cv::Scalar v) {
  cv::Mat m(drawing.size, CV_8UC(channels), cv::Scalar::all(kBackground));
  for (int y = 0; y < drawing.size.height; ++y) {
    for (int x = 0; x < drawing.size.width; ++x) {
      const char mark = drawing.rows[size_t(y)][x];
      if (mark != '.') m(cv::Rect(x, y, 1, 1)).setTo(mark == 'h' ? h : v);
    }
  }
  return m;
}

TEST(DrawCrosshairTest, SmallCrosshairsPixelByPixel) {
  for (const SmallCrosshair& c : kSmallCrosshairs) {
    SCOPED_TRACE(c.name);
    for (const Channels& ch : kChannels) {
      SCOPED_TRACE(ch.name);
      ImagePtr source = Filled(c.size, ch.source, kBackground);
      ImagePtr color = Filled(c.size, ch.color, kBackground);
      DrawCrosshair(source.get(), color.get());
      ExpectSameMat(source->mat, Drawn(c, ch.source, cv::Scalar(0, 0, 0), cv::Scalar(1, 0, 1)));
      ExpectSameMat(color->mat, Drawn(c, ch.color, cv::Scalar(1, 1, 1), cv::Scalar(1, 0, 1)));
    }
  }
}

// The display size: 10 less than the frame's width, the height by the working aspect ratio,
// product first and truncated toward zero.
struct Display {
  const char* name;
  int frameWidth, imageWidth, imageHeight;
  cv::Size expected;
};

const Display kDisplays[] = {
    {"Vga", 296, 640, 480, {286, 214}},
    {"TallWorkingImage", 296, 160, 1080, {286, 1930}},
    {"Qvga", 296, 320, 240, {286, 214}},
    {"FullHd", 296, 1920, 1080, {286, 160}},
    {"ZeroWidthNoDivision", 296, 0, 480, {286, 0}},
    {"FrameOfTen", 10, 640, 480, {0, 0}},
    {"NegativeTruncatesTowardZero", 5, 640, 480, {-5, -3}},
    // A height beyond 32 bits is no height: the display calls then refuse it.
    {"HeightBeyondIntIsZero", 296, 1, INT_MAX, {286, 0}},
};

TEST(DisplaySizeTest, FollowsTheWorkingAspectRatio) {
  for (const Display& d : kDisplays) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(DisplaySize(d.frameWidth, d.imageWidth, d.imageHeight), d.expected);
  }
}

// Scaling for display: refused for no image or a size under 8 either way, else an exact copy of
// the display size with the image's type.
struct Scale {
  const char* name;
  ImageShape image;
  cv::Size display;
  int expected;
};

const Scale kScales[] = {
    {"NoImage", {{0, 0}}, {286, 214}, -1},
    {"Width7", {{640, 480}, CV_8U, 3}, {7, 100}, -1},
    {"Height7", {{640, 480}, CV_8U, 3}, {100, 7}, -1},
    {"ZeroSize", {{640, 480}, CV_8U, 3}, {0, 0}, -1},
    {"NegativeWidth", {{640, 480}, CV_8U, 3}, {-8, 8}, -1},
    {"IntMinHeight", {{640, 480}, CV_8U, 1}, {8, INT_MIN}, -1},
    {"TooLargeToAllocate", {{640, 480}, CV_8U, 3}, {INT_MAX, INT_MAX}, -1},
    {"Smallest", {{640, 480}, CV_8U, 3}, {8, 8}, 0},
    {"Vga", {{640, 480}, CV_8U, 3}, {286, 214}, 0},
    {"TallWorkingImage", {{160, 1080}, CV_8U, 1}, {286, 1930}, 0},
    {"OnePixel", {{1, 1}, CV_8U, 3}, {8, 8}, 0},
    {"Size1x2", {{1, 2}, CV_8U, 1}, {8, 8}, 0},
    {"Size2x1", {{2, 1}, CV_8U, 3}, {8, 8}, 0},
    {"Size2x2", {{2, 2}, CV_8U, 1}, {8, 8}, 0},
    {"Size3x3", {{3, 3}, CV_8U, 3}, {8, 8}, 0},
    {"Size5x4", {{5, 4}, CV_8U, 1}, {9, 8}, 0},
};

TEST(ScaleForDisplayTest, RefusalsAndSizes) {
  for (const Scale& s : kScales) {
    SCOPED_TRACE(s.name);
    ImagePtr image = Make(s.image, 91);
    const std::vector<uchar> before = Bytes(image.get());
    cv::Mat scaled(3, 3, CV_8UC1, cv::Scalar(kSentinel));
    const uchar* previous = scaled.data;
    ASSERT_EQ(ScaleForDisplay(image.get(), s.display, scaled), s.expected);
    if (s.expected == -1) {
      EXPECT_EQ(scaled.data, previous);
      EXPECT_EQ(scaled.size(), cv::Size(3, 3));
      EXPECT_EQ(cv::countNonZero(scaled != kSentinel), 0);
    } else {
      EXPECT_EQ(scaled.size(), s.display);
      EXPECT_EQ(scaled.type(), image->mat.type());
      // A uniform image scales to the same uniform image.
      EXPECT_EQ(cv::countNonZero(scaled.reshape(1) != 91), 0);
    }
    EXPECT_EQ(Bytes(image.get()), before);
  }
}

// Without samples there is nothing to scale.
TEST(ScaleForDisplayTest, EmptyImageIsRefused) {
  ImagePtr empty = WrapImage(cv::Mat());
  cv::Mat scaled;
  EXPECT_EQ(ScaleForDisplay(empty.get(), {8, 8}, scaled), -1);
  EXPECT_TRUE(scaled.empty());
}

// The copy is bilinear, sample centres aligned: a 2 x 2 image (0, 80 / 160, 240) at 8 x 8 puts
// the display samples at 0, 0, 1/8, 3/8, 5/8, 7/8, 1, 1 of the way between the two columns and
// the two rows, so each sample is 80 x fx + 160 x fy exactly. Padded rows are read at their own
// stride.
TEST(ScaleForDisplayTest, InterpolatesBilinearly) {
  struct Case {
    const char* name;
    size_t rowStride;
  };
  const int eighths[8] = {0, 0, 1, 3, 5, 7, 8, 8};
  for (const Case c : {Case{"Unpadded", 0}, Case{"Padded", 8}}) {
    SCOPED_TRACE(c.name);
    ImagePtr image = Filled({2, 2}, 1, 0, c.rowStride);
    image->row(0)[1] = 80;
    image->row(1)[0] = 160;
    image->row(1)[1] = 240;
    cv::Mat scaled;
    ASSERT_EQ(ScaleForDisplay(image.get(), {8, 8}, scaled), 0);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(int(scaled.at<uchar>(y, x)), 10 * eighths[x] + 20 * eighths[y])
            << "at (" << x << ", " << y << ")";
      }
    }
  }
}

}  // namespace
}  // namespace morvik::test
