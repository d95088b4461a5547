/*
 * Calls the allocation, normalizing and pass functions directly, with no controller between, and
 * checks the pixels they leave. Each table test walks its rows in a loop and names the row in the
 * failure trace; a failed ASSERT ends that test, so later rows do not run. Expected images come
 * from plain OpenCV calls or from a second, fresh pass, and are compared exactly. Images have to
 * be allocated before a pass, and a rerun needs a pass before it to fill the source.
 */
#include "stream/pass.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "pixel/image.h"

namespace morvik {
namespace {

// A frame of random samples.
ImagePtr RandomFrame(cv::Size size, int type, int origin = 0) {
  cv::Mat mat(size, type);
  // The upper bound is exclusive, so samples run from 0 to 255, in the 16-bit row too. They come
  // from OpenCV's default generator and depend on what was drawn from it before.
  cv::randu(mat, 0, 256);
  return WrapImage(mat, origin);
}

// A new stream's images before its first pass: black views, and an edge map that says "no edge"
// in the polarity of the detector that will write it (Sobel: bright is an edge; difference: 0).
struct StartCase {
  const char* name;
  int frameChannels;
  // In these rows a first count of 1 goes with a black edge map and 3 with a white one, whatever
  // the frame's own channel count.
  ChannelCounts counts;
  int edgeSample;
};

const StartCase kStart[] = {
    {"SobelOnGrayStartsBlack", 3, {1, 1}, 0},
    {"SobelOnGrayFrameStartsBlack", 1, {1, 1}, 0},
    {"DifferenceToGrayStartsWhite", 3, {3, 1}, 255},
    {"DifferenceToColorStartsWhite", 3, {3, 3}, 255},
};

TEST(AllocateWorkingImagesTest, EdgeMapStartsWithoutEdges) {
  for (const StartCase& c : kStart) {
    SCOPED_TRACE(c.name);
    WorkingImages images;
    ASSERT_TRUE(AllocateWorkingImages(images, {40, 30}, c.frameChannels, c.counts));
    ASSERT_EQ(images.edgeImage->channels(), c.counts.edge);
    // Mat takes rows before columns, so the 40 x 30 size appears here as 30, 40.
    cv::Mat flat(30, 40, CV_8UC(c.counts.edge), cv::Scalar::all(c.edgeSample));
    EXPECT_EQ(cv::norm(images.edgeImage->mat, flat, cv::NORM_INF), 0);
    // countNonZero accepts one channel, hence the reshape.
    EXPECT_EQ(cv::countNonZero(images.sourceImage->mat.reshape(1)), 0);
    EXPECT_EQ(cv::countNonZero(images.colorImage->mat.reshape(1)), 0);
  }
}

// What the source must hold after normalizing `frame`, or empty when the frame is refused.
struct NormalizeCase {
  const char* name;
  cv::Size frameSize;
  int frameType;
  int origin;
  cv::Size sourceSize;
  int sourceChannels;
  bool accepted;
};

// The flip comes before the resize because nearest neighbour does not give the same rows in the
// other order. From 48 rows to 120, output row 2 takes flipped row 0, which is frame row 47;
// resizing first and flipping last would take frame row 46.
cv::Mat Expected(const NormalizeCase& c, const cv::Mat& frame) {
  cv::Mat samples = frame;
  if (frame.channels() != c.sourceChannels) {
    const int code = c.sourceChannels == 3
                         ? (frame.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR)
                         : cv::COLOR_BGR2GRAY;
    cv::cvtColor(frame, samples, code);
  }
  // Without a conversion, samples shares the pixels of frame, so this turns the caller's frame
  // over as well. Call this function after NormalizeFrame has read the frame.
  if (c.origin != 0) cv::flip(samples, samples, 0);
  cv::Mat out;
  cv::resize(samples, out, c.sourceSize, 0, 0, cv::INTER_NEAREST);
  return out;
}

const NormalizeCase kNormalize[] = {
    {"SameSizeIsACopy", {161, 37}, CV_8UC3, 0, {161, 37}, 3, true},
    {"ReducedByNearestNeighbour", {640, 480}, CV_8UC3, 0, {320, 240}, 3, true},
    {"EnlargedByNearestNeighbour", {33, 17}, CV_8UC3, 0, {160, 120}, 3, true},
    {"BottomUpFlippedAtItsSize", {64, 48}, CV_8UC3, 1, {64, 48}, 3, true},
    {"BottomUpOfAnotherSizeFlippedThenResized", {64, 48}, CV_8UC3, 1, {160, 120}, 3, true},
    {"GrayFrameIntoColorSource", {40, 30}, CV_8UC1, 0, {40, 30}, 3, true},
    {"FourChannelFrameIntoColorSource", {40, 30}, CV_8UC4, 0, {40, 30}, 3, true},
    {"ColorFrameIntoGraySource", {40, 30}, CV_8UC3, 0, {40, 30}, 1, true},
    {"SixteenBitFrameRefused", {40, 30}, CV_16UC3, 0, {40, 30}, 3, false},
    {"TwoChannelFrameRefused", {40, 30}, CV_8UC2, 0, {40, 30}, 3, false},
    {"EmptyFrameRefused", {0, 0}, CV_8UC3, 0, {40, 30}, 3, false},
};

TEST(NormalizeFrameTest, WritesTheWorkingImageOrRefuses) {
  for (const NormalizeCase& c : kNormalize) {
    SCOPED_TRACE(c.name);
    ImagePtr frame = c.frameSize.area() > 0 ? RandomFrame(c.frameSize, c.frameType, c.origin)
                                            : WrapImage(cv::Mat());
    // A padded source shows that the rows are written at its own stride and nothing beyond.
    const size_t stride = size_t(c.sourceSize.width) * c.sourceChannels + 5;
    // A 161-pixel row of three channels has 483 sample bytes and a stride of 488. The fill of 7
    // below goes through the view and leaves the five padding bytes at 0xA5.
    ImagePtr source = CreateStridedImage(c.sourceSize, CV_8U, c.sourceChannels, stride, 0xA5);
    ASSERT_TRUE(source);
    source->mat.setTo(cv::Scalar::all(7));
    // A deep copy of the whole buffer, padding included, so that a refused frame can be shown to
    // change no byte.
    const cv::Mat before = source->storage.clone();

    const int result = NormalizeFrame(*frame, *source);

    if (!c.accepted) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(cv::norm(source->storage, before, cv::NORM_INF), 0);
      // Refused rows must stop here: Expected would make OpenCV throw on the two-channel and empty
      // frames.
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(cv::norm(source->mat, Expected(c, frame->mat), cv::NORM_INF), 0);
    for (int y = 0; y < source->height(); ++y) {
      const uchar* pad = source->row(y) + size_t(c.sourceSize.width) * c.sourceChannels;
      for (int k = 0; k < 5; ++k) ASSERT_EQ(pad[k], 0xA5) << "row " << y;
    }
  }
}

// The pass again on a frozen frame gives what a fresh pass of the same frame gives with the new
// parameters, whatever the earlier pass drew.
struct RerunCase {
  const char* name;
  int frameChannels;
  ChannelCounts counts;
  PassParameters before, after;
};

PassParameters Parameters(int code, int percent, int sobelX, int sobelY, bool crosshair = true) {
  PassParameters p;
  p.colorModelCode = code;
  p.differencePercent = percent;
  p.sobelX = sobelX;
  p.sobelY = sobelY;
  p.crosshair = crosshair;
  return p;
}

// The counts decide which parameters matter: the percentage row uses the difference detector, the
// Sobel row the one-channel images. CrosshairDropped fails if bars from the first pass survive in
// any image.
const RerunCase kRerun[] = {
    {"ModelChange", 3, {3, 3}, Parameters(343, 4, 1, 0), Parameters(323, 4, 1, 0)},
    {"PercentChange", 3, {3, 1}, Parameters(313, 4, 1, 0), Parameters(313, 60, 1, 0)},
    {"SobelOrdersChange", 3, {1, 1}, Parameters(343, 4, 1, 0), Parameters(343, 4, 0, 2)},
    {"GrayFrame", 1, {1, 1}, Parameters(323, 4, 1, 1), Parameters(313, 4, 1, 0)},
    {"CrosshairDropped", 3, {3, 1}, Parameters(343, 4, 1, 0), Parameters(343, 4, 1, 0, false)},
    {"CrosshairAdded", 3, {3, 1}, Parameters(343, 4, 1, 0, false), Parameters(323, 4, 1, 0)},
};

TEST(RerunPassTest, EqualsAFreshPassOfTheSameFrame) {
  for (const RerunCase& c : kRerun) {
    SCOPED_TRACE(c.name);
    const cv::Size size(83, 61);
    const ImagePtr frame = RandomFrame(size, CV_8UC(c.frameChannels));
    WorkingImages frozen, fresh;
    ASSERT_TRUE(AllocateWorkingImages(frozen, size, c.frameChannels, c.counts));
    ASSERT_TRUE(AllocateWorkingImages(fresh, size, c.frameChannels, c.counts));
    RunPass(*frame, frozen, c.before);
    // The rerun is not given the frame, so it has to work from what the first pass left in frozen,
    // including the pixels under a crosshair drawn on the source.
    ASSERT_TRUE(RerunPass(frozen, c.after));
    // Fresh images are needed because the difference detector leaves the last edge row at its
    // starting value.
    RunPass(*frame, fresh, c.after);
    for (auto member : {&WorkingImages::sourceImage, &WorkingImages::colorImage,
                        &WorkingImages::edgeImage}) {
      EXPECT_EQ(cv::norm((frozen.*member)->mat, (fresh.*member)->mat, cv::NORM_INF), 0);
    }
  }
}

// No image has been allocated here, so the rerun must report failure instead of reading a source.
TEST(RerunPassTest, RefusesWithoutASourceImage) {
  WorkingImages none;
  EXPECT_FALSE(RerunPass(none, PassParameters{}));
}

}  // namespace
}  // namespace morvik
