/*
 * Checks how images are made and described: the four-byte header texts, the channel positions
 * derived from them, and the three ways to get an image (plain, with a chosen stride, and wrapped
 * around an existing matrix). The checks run over tables, with the row name in the failure trace.
 * Rows that expect a refusal must get a null image and go no further, since the later checks read
 * through the pointer.
 */
#include "pixel/image.h"

#include <array>
#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "pixel/ops.h"
#include "tests/pixel/pixel_test_support.h"

namespace morvik::test {
namespace {

// Header texts hold up to four characters; all four used means no terminator.
struct Text {
  const char* name;
  std::string in;
  std::array<char, 4> stored;
  std::string read;
};

const Text kTexts[] = {
    {"Empty", "", {0, 0, 0, 0}, ""},
    {"ThreeLetters", "BGR", {'B', 'G', 'R', 0}, "BGR"},
    {"FourLettersNoTerminator", "GRAY", {'G', 'R', 'A', 'Y'}, "GRAY"},
    {"LongerIsCut", "BGRAX", {'B', 'G', 'R', 'A'}, "BGRA"},
};

TEST(HeaderTextTest, StoresUpToFourCharacters) {
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.name);
    const HeaderText stored = MakeHeaderText(t.in);
    // Comparing the raw bytes also covers the zeros after a short text. Reading back stops at the
    // first zero or after four characters, so BGRAX comes back as BGRA.
    EXPECT_EQ(stored, t.stored);
    EXPECT_EQ(HeaderString(stored), t.read);
  }
}

// The channel sequence decides where blue and red are read: blue first only for exactly "BGR".
struct Sequence {
  const char* name;
  HeaderText seq;
  int blue, green, red;
};

// The fourth byte counts: BGRA and BGR with a trailing space start with the same letters as BGR
// but still read blue at 2 and red at 0.
const Sequence kSequences[] = {
    {"ExactlyBgr", {'B', 'G', 'R', 0}, 0, 1, 2}, {"Rgb", {'R', 'G', 'B', 0}, 2, 1, 0},
    {"Bgra", {'B', 'G', 'R', 'A'}, 2, 1, 0},     {"BgrAndSpace", {'B', 'G', 'R', ' '}, 2, 1, 0},
    {"Gray", {'G', 'R', 'A', 'Y'}, 2, 1, 0},     {"Empty", {0, 0, 0, 0}, 2, 1, 0},
    {"LowerCase", {'b', 'g', 'r', 0}, 2, 1, 0},  {"TwoLetters", {'B', 'G', 0, 0}, 2, 1, 0},
};

TEST(PositionsForTest, ChannelSequenceRule) {
  ImagePtr image = CreateImage({2, 2}, CV_8U, 3);
  for (const Sequence& s : kSequences) {
    SCOPED_TRACE(s.name);
    // One image serves all rows; this assignment replaces the sequence left by the row before.
    image->channelSeq = s.seq;
    const ChannelPositions p = PositionsFor(*image);
    EXPECT_EQ(p.blue, s.blue);
    EXPECT_EQ(p.green, s.green);
    EXPECT_EQ(p.red, s.red);
  }
}

// New images: the size and type asked for, default texts by channel count, top row first; null
// for what cannot be allocated.
struct Creation {
  const char* name;
  cv::Size size;
  int depth, channels;
  bool made;
  const char* colorModel;
  const char* channelSeq;
};

// The largest row asks for 2^60 pixels of three bytes and must come back as null, not as an
// exception.
const Creation kCreations[] = {
    {"Gray", {640, 480}, CV_8U, 1, true, "GRAY", "GRAY"},
    {"Color", {161, 3}, CV_8U, 3, true, "RGB", "BGR"},
    {"WithAlpha", {2, 2}, CV_8U, 4, true, "RGB", "BGRA"},
    {"TwoChannels", {2, 2}, CV_8U, 2, true, "", ""},
    {"Wide16Bit", {3, 1}, CV_16U, 3, true, "RGB", "BGR"},
    {"OnePixel", {1, 1}, CV_8U, 1, true, "GRAY", "GRAY"},
    {"ZeroWidth", {0, 4}, CV_8U, 1, false, "", ""},
    {"ZeroHeight", {4, 0}, CV_8U, 3, false, "", ""},
    {"NegativeSize", {-4, -4}, CV_8U, 3, false, "", ""},
    {"NoChannels", {4, 4}, CV_8U, 0, false, "", ""},
    {"TooManyChannels", {4, 4}, CV_8U, CV_CN_MAX + 1, false, "", ""},
    {"TooLargeToAllocate", {1 << 30, 1 << 30}, CV_8U, 3, false, "", ""},
};

TEST(CreateImageTest, SizesTypesAndTexts) {
  for (const Creation& c : kCreations) {
    SCOPED_TRACE(c.name);
    ImagePtr image = CreateImage(c.size, c.depth, c.channels);
    ASSERT_EQ(image != nullptr, c.made);
    if (!image) continue;
    EXPECT_EQ(image->mat.size(), c.size);
    EXPECT_EQ(image->mat.type(), CV_MAKETYPE(c.depth, c.channels));
    EXPECT_EQ(HeaderString(image->colorModel), c.colorModel);
    EXPECT_EQ(HeaderString(image->channelSeq), c.channelSeq);
    EXPECT_EQ(image->origin, 0);
  }
}

// Padded images: rows exactly rowStride bytes apart, padding set, strides that cannot hold a row
// (or would split a sample) refused.
struct Strided {
  const char* name;
  cv::Size size;
  int depth, channels;
  size_t rowStride;
  bool made;
};

// A row of 161 three-byte pixels needs 483 bytes: 484 leaves one byte of padding, 483 none, and
// 482 is refused. With 16-bit samples, 12 holds the 10 bytes of a row, while 11 is refused because
// the next row would start in the middle of a sample.
const Strided kStrided[] = {
    {"ThreeChannel161In484", {161, 4}, CV_8U, 3, 484, true},
    {"Tight", {161, 4}, CV_8U, 3, 483, true},
    {"OneChannel", {5, 4}, CV_8U, 1, 9, true},
    {"SixteenBit", {5, 2}, CV_16U, 1, 12, true},
    {"TooNarrow", {161, 4}, CV_8U, 3, 482, false},
    {"SplitsASample", {5, 2}, CV_16U, 1, 11, false},
    {"ZeroHeight", {5, 0}, CV_8U, 1, 9, false},
    {"StrideBeyondInt", {5, 2}, CV_8U, 1, size_t(INT_MAX) + 1, false},
    {"TooLargeToAllocate", {1 << 30, 1 << 30}, CV_8U, 1, size_t(1) << 31, false},
};

TEST(CreateStridedImageTest, Layout) {
  for (const Strided& s : kStrided) {
    SCOPED_TRACE(s.name);
    ImagePtr image = CreateStridedImage(s.size, s.depth, s.channels, s.rowStride, kPad);
    ASSERT_EQ(image != nullptr, s.made);
    if (!image) continue;
    EXPECT_EQ(image->mat.size(), s.size);
    EXPECT_EQ(image->mat.type(), CV_MAKETYPE(s.depth, s.channels));
    EXPECT_EQ(image->widthStep(), s.rowStride);
    for (int y = 1; y < s.size.height; ++y) {
      EXPECT_EQ(image->row(y) - image->row(y - 1), std::ptrdiff_t(s.rowStride));
    }
    // The tight row has no padding, so for it this check finds nothing to compare.
    ExpectPaddingIntact(*image);
    // Writing every sample leaves the padding alone.
    image->mat.setTo(cv::Scalar::all(1));
    ExpectPaddingIntact(*image);
  }
}

TEST(WrapImageTest, SharesSamplesAndKeepsOrigin) {
  struct Case {
    const char* name;
    int type;
    int origin;
    const char* channelSeq;
  };
  for (const Case c :
       {Case{"BottomUpColor", CV_8UC3, 1, "BGR"}, Case{"Gray", CV_8UC1, 0, "GRAY"}}) {
    SCOPED_TRACE(c.name);
    cv::Mat mat(3, 4, c.type, cv::Scalar::all(5));
    ImagePtr image = WrapImage(mat, c.origin);
    // An equal data pointer proves that no samples were copied, so writes through the image reach
    // the wrapped matrix.
    EXPECT_EQ(image->mat.data, mat.data);
    EXPECT_EQ(image->origin, c.origin);
    EXPECT_EQ(HeaderString(image->channelSeq), c.channelSeq);
  }
}

}  // namespace
}  // namespace morvik::test
