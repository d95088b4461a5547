// Whole passes through the controller, checked against images worked out by hand: which edge
// detector the color format chooses, what it writes, and that the crosshair reaches the source
// and color images but never the edge image.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <ostream>
#include <string>

#include "stream/controller.h"
#include "tests/stream/fakes.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

using testing::RecordingPanel;
using testing::ScriptedFrame;
using testing::ScriptedSource;

constexpr int kWidth = 640, kHeight = 480;
// The frames have a vertical step between these two columns, away from the crosshair.
constexpr int kLeftOfStep = 99, kRightOfStep = 100;

// The crosshair of a 640 x 480 image: a bar from (304, 240) to (336, 240) and a bar from
// (320, 228) to (320, 252), 4 pixels thick. Everything it may touch lies inside this box.
const cv::Rect kCrosshairBox{300, 224, 41, 33};
// Points on the middle line of each bar, clear of the other bar.
const cv::Point kHorizontalBar[] = {{306, 240}, {312, 240}, {316, 240}, {325, 240}, {334, 240}};
const cv::Point kVerticalBar[] = {{320, 230}, {320, 235}, {320, 245}, {320, 250}};

struct PassImagesRow {
  const char* name;
  const char* format;  // the color format chosen in the list ("" before any choice)
  int selection;       // color model list: 0 Relative RGB Levels, 1 Max., 2 Min.
  int frameChannels;
  cv::Scalar left, right;            // frame samples left and right of the step
  cv::Scalar colorLeft, colorRight;  // the color image, crosshair aside
  cv::Scalar horizontal, vertical;   // the color image's crosshair bars
  cv::Scalar sourceHorizontal, sourceVertical;
  cv::Scalar edgeAtStep, edgeElsewhere;  // edge samples at columns 99 and 100, and elsewhere
  bool lastRowKept;  // the difference detector never writes the last row: it keeps its start
};

// A frame of `channels` channels: `left` up to column 99, `right` from column 100 on.
cv::Mat StepFrame(int channels, cv::Scalar left, cv::Scalar right) {
  cv::Mat frame(kHeight, kWidth, CV_8UC(channels), left);
  frame.colRange(kRightOfStep, kWidth).setTo(right);
  return frame;
}

// `image` equals `expected` everywhere outside the crosshair box; inside, every pixel is either
// what `expected` holds there or one of the bar colors, and the bars' middle lines are the bars'.
void ExpectImageWithCrosshair(const cv::Mat& image, const cv::Mat& expected, cv::Scalar horizontal,
                              cv::Scalar vertical, const char* what) {
  ASSERT_EQ(image.size(), expected.size()) << what;
  ASSERT_EQ(image.type(), expected.type()) << what;
  cv::Mat outside = image.clone(), expectedOutside = expected.clone();
  outside(kCrosshairBox).setTo(cv::Scalar::all(0));
  expectedOutside(kCrosshairBox).setTo(cv::Scalar::all(0));
  EXPECT_EQ(cv::norm(outside, expectedOutside, cv::NORM_INF), 0) << what << " outside the box";
  const cv::Mat h(1, 1, image.type(), horizontal), v(1, 1, image.type(), vertical);
  const auto same = [&](const cv::Mat& pixel, int x, int y) {
    return cv::norm(image(cv::Rect(x, y, 1, 1)), pixel, cv::NORM_INF) == 0;
  };
  for (int y = kCrosshairBox.y; y < kCrosshairBox.br().y; ++y) {
    for (int x = kCrosshairBox.x; x < kCrosshairBox.br().x; ++x) {
      EXPECT_TRUE(same(expected(cv::Rect(x, y, 1, 1)), x, y) || same(h, x, y) || same(v, x, y))
          << what << " at (" << x << ", " << y << ")";
    }
  }
  for (const cv::Point& p : kHorizontalBar) {
    EXPECT_TRUE(same(h, p.x, p.y)) << what << " horizontal bar at (" << p.x << ", " << p.y << ")";
  }
  for (const cv::Point& p : kVerticalBar) {
    EXPECT_TRUE(same(v, p.x, p.y)) << what << " vertical bar at (" << p.x << ", " << p.y << ")";
  }
}

// Rows print as their names.
void PrintTo(const PassImagesRow& row, std::ostream* os) {
  *os << row.name;
}

class PassImagesTable : public ::testing::TestWithParam<PassImagesRow> {};

TEST_P(PassImagesTable, OnePassGivesTheImagesWorkedOutByHand) {
  const PassImagesRow& row = GetParam();
  StreamSettings settings;
  settings.FillTables();
  settings.colorFormatText = row.format;
  settings.differencePercent = 4;
  settings.sobelX = 1;
  settings.sobelY = 0;
  RecordingPanel panel;
  panel.selection = row.selection;
  StreamController controller(settings, panel);
  const cv::Mat frame = StepFrame(row.frameChannels, row.left, row.right);
  std::unique_ptr<FrameSource> source = std::make_unique<ScriptedSource>(
      std::deque<ScriptedFrame>{{FrameStatus::Ready, frame}}, kWidth, kHeight, 30);
  controller.SetSourceOpener(testing::OpenerOf(std::move(source)));
  controller.RunOpenVideo();
  ASSERT_EQ(panel.Count("show MVWndRAD"), 1) << "one frame, one pass";

  const WorkingImages& images = controller.state().images;
  ASSERT_TRUE(images.sourceImage && images.colorImage && images.edgeImage);
  ExpectImageWithCrosshair(images.sourceImage->mat, frame, row.sourceHorizontal, row.sourceVertical,
                           "source");
  const int colorChannels = images.colorImage->channels();
  ExpectImageWithCrosshair(images.colorImage->mat,
                           StepFrame(colorChannels, row.colorLeft, row.colorRight), row.horizontal,
                           row.vertical, "color");

  // The edge image is compared whole: the crosshair leaves no trace in it.
  const int edgeChannels = images.edgeImage->channels();
  cv::Mat edge(kHeight, kWidth, CV_8UC(edgeChannels), row.edgeElsewhere);
  edge.colRange(kLeftOfStep, kRightOfStep + 1).setTo(row.edgeAtStep);
  if (row.lastRowKept) edge.row(kHeight - 1).setTo(row.edgeElsewhere);
  ASSERT_EQ(images.edgeImage->mat.type(), edge.type());
  cv::Mat wrong;
  cv::compare(images.edgeImage->mat.reshape(1), edge.reshape(1), wrong, cv::CMP_NE);
  const int wrongSamples = cv::countNonZero(wrong);
  EXPECT_EQ(wrongSamples, 0) << "edge samples that differ from the hand-worked map";
  if (wrongSamples > 0) {
    cv::Point first;
    cv::minMaxLoc(wrong, nullptr, nullptr, nullptr, &first);
    EXPECT_EQ(int(images.edgeImage->mat.reshape(1).at<uchar>(first)),
              int(edge.reshape(1).at<uchar>(first)))
        << "first difference at sample column " << first.x << ", row " << first.y;
  }
}

const cv::Scalar kBlack = cv::Scalar::all(0), kOne = cv::Scalar::all(1);
const cv::Scalar kMagentaOne(1, 0, 1);

INSTANTIATE_TEST_SUITE_P(
    Rows, PassImagesTable,
    ::testing::Values(
        // Min. of a gray step 0 -> 100 is the same step; Sobel (1, 0) gives 4 x 100 = 400 on
        // both sides of it, saturated to 255, and 0 everywhere else, border included.
        PassImagesRow{"GrayFormatRunsSobel", "BW 8U", 2, 3, kBlack, cv::Scalar::all(100), kBlack,
                      cv::Scalar::all(100), kOne, kOne, kBlack, kMagentaOne, cv::Scalar(255),
                      cv::Scalar(0), false},
        // No format chosen and a one-channel camera: Sobel again; a step of 50 gives 200.
        PassImagesRow{"OneChannelCameraRunsSobel", "", 2, 1, kBlack, cv::Scalar(50), kBlack,
                      cv::Scalar(50), kOne, kOne, kBlack, kOne, cv::Scalar(200), cv::Scalar(0),
                      false},
        // (B, G, R) = (50, 100, 200) under Relative RGB Levels is (91, 193, 238); a flat
        // picture has no difference edge, and the unwritten border keeps the start's white.
        PassImagesRow{"ThreeToOneFlatFrameHasNoEdge", "3RGB->1BW 8U", 0, 3,
                      cv::Scalar(50, 100, 200), cv::Scalar(50, 100, 200), cv::Scalar(91, 193, 238),
                      cv::Scalar(91, 193, 238), kOne, kMagentaOne, kBlack, kMagentaOne,
                      cv::Scalar(255), cv::Scalar(255), true},
        // Min. gives 50 | 90; at columns 99 and 100 the neighbour means are 65 and 75 with
        // tolerances 2 and 3, so every channel there is an edge (0) in rows 0 to 478.
        PassImagesRow{"RgbFormatMarksTheStepInEachChannel", "RGB 8U", 2, 3,
                      cv::Scalar(50, 100, 200), cv::Scalar(90, 100, 200), cv::Scalar::all(50),
                      cv::Scalar::all(90), kOne, kMagentaOne, kBlack, kMagentaOne,
                      cv::Scalar::all(0), cv::Scalar::all(255), true}),
    RowName);

}  // namespace
}  // namespace morvik
