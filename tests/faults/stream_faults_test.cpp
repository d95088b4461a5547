// Faults injected into a running stream through the test pattern and a failing source: the
// camera unplugged, frames that change form mid-run, odd first frames, odd reported properties.
// Each row checks what the stream did, that every view it showed is one a panel can draw, and
// that the program recovers: "Close Video" frees the panel and a new stream runs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "stream/controller.h"
#include "stream/controls.h"
#include "tests/faults/exchange_panel.h"
#include "tests/faults/faulty_source.h"
#include "tests/stream/fakes.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

using testing::Fault;
using testing::FaultyPattern;

// Frame changes.
std::function<cv::Mat(const cv::Mat&)> Resized(cv::Size size) {
  return [size](const cv::Mat& m) {
    cv::Mat out;
    cv::resize(m, out, size, 0, 0, cv::INTER_NEAREST);
    return out;
  };
}
std::function<cv::Mat(const cv::Mat&)> Channels(int channels, cv::Size size = {}) {
  return [channels, size](const cv::Mat& m) {
    cv::Mat bgr = m;
    if (size.area() > 0) cv::resize(m, bgr, size, 0, 0, cv::INTER_NEAREST);
    cv::Mat out;
    if (channels == 1) cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY);
    if (channels == 4) cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
    if (channels == 2) {
      std::vector<cv::Mat> planes;
      cv::split(bgr, planes);
      cv::merge(std::vector<cv::Mat>{planes[0], planes[1]}, out);
    }
    return out;
  };
}
std::function<cv::Mat(const cv::Mat&)> Depth(int depth, cv::Size size = {}) {
  return [depth, size](const cv::Mat& m) {
    cv::Mat in = m;
    if (size.area() > 0) cv::resize(m, in, size, 0, 0, cv::INTER_NEAREST);
    cv::Mat out;
    in.convertTo(out, depth, depth == CV_32F ? 1.0 / 255 : 257.0);
    return out;
  };
}
cv::Mat Empty(const cv::Mat&) {
  return {};
}

class StreamFaults : public ::testing::Test {
 protected:
  StreamFaults() { controller_.SetRateClock(testing::SteppingClock(100.0, 0.25)); }

  // The next "Open Video" opens this source.
  void Next(std::unique_ptr<FrameSource> source) {
    auto shared = std::make_shared<std::unique_ptr<FrameSource>>(std::move(source));
    controller_.SetSourceOpener([shared](const std::string&, std::string& error) {
      if (!*shared) error = "no source";
      return std::move(*shared);
    });
  }

  // Every view shown is at the display size, 8-bit, with 1 or 3 channels.
  void ExpectDrawableViews() const {
    for (const cv::Mat& shown : panel_.shown) {
      EXPECT_EQ(shown.size(), controller_.displaySize());
      EXPECT_EQ(shown.depth(), CV_8U);
      EXPECT_TRUE(shown.channels() == 1 || shown.channels() == 3) << shown.channels();
    }
  }

  // "Close Video" frees the panel and a healthy stream then runs its passes.
  void ExpectRecovery() {
    controller_.OnCloseVideo();
    EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
    EXPECT_EQ(settings_.statusText, "Closed");
    const int before = panel_.Count("show MVWndRAD");
    Next(FaultyPattern("frames=3", {}));
    controller_.RunOpenVideo();
    EXPECT_EQ(panel_.Count("show MVWndRAD") - before, 3);
    EXPECT_EQ(controller_.phase(), StreamPhase::Stopped);
  }

  StreamSettings settings_;
  testing::ExchangePanel panel_{settings_};
  StreamController controller_{settings_, panel_, "pattern:fast"};
};

// ---- Faults of the frames.

struct FrameFaultRow {
  const char* name;
  const char* options;  // pattern options
  Fault fault;
  StreamPhase phase;  // after the run
  int passes;         // edge views shown
  bool depthMessage;
  int sourceType;  // type of the working source image, -1: none allocated
  // Frames that change form mid-run: the source takes them (rewritten) or keeps the samples of
  // the last pass before them (kept, for the frames a pass refuses).
  enum class Changed { NotChecked, Rewritten, Kept } changed = Changed::NotChecked;
};

using Changed = FrameFaultRow::Changed;

// Rows print as their names.
void PrintTo(const FrameFaultRow& row, std::ostream* os) {
  *os << row.name;
}

class FrameFaults : public StreamFaults, public ::testing::WithParamInterface<FrameFaultRow> {};

TEST_P(FrameFaults, StreamKeepsGoingAndRecovers) {
  const FrameFaultRow& row = GetParam();
  Next(FaultyPattern(row.options, row.fault));
  // The source after the last pass before the change (each pass ends with three waits).
  cv::Mat beforeChange;
  panel_.onWait = [&](int wait) {
    if (wait == 3 * row.fault.changeFrom) {
      beforeChange = controller_.state().images.sourceImage->mat.clone();
    }
  };
  controller_.RunOpenVideo();
  if (row.changed != Changed::NotChecked) {
    ASSERT_FALSE(beforeChange.empty());
    const double difference =
        cv::norm(controller_.state().images.sourceImage->mat, beforeChange, cv::NORM_INF);
    if (row.changed == Changed::Rewritten) {
      EXPECT_GT(difference, 0) << "the changed frames never reached the source";
    } else {
      EXPECT_EQ(difference, 0) << "a refused frame reached the source";
    }
  }

  EXPECT_EQ(controller_.phase(), row.phase);
  EXPECT_EQ(panel_.Count("show MVWndRAD"), row.passes);
  EXPECT_EQ(panel_.Count("message This camera depth is not supported"), row.depthMessage ? 1 : 0);
  EXPECT_EQ(panel_.Count("enable"), 0);  // a stream that stops on its own keeps its controls
  const Image* source = controller_.state().images.sourceImage.get();
  if (row.sourceType < 0) {
    EXPECT_EQ(source, nullptr);
  } else {
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->mat.type(), row.sourceType);
    EXPECT_EQ(source->mat.size(), cv::Size(640, 480));  // the working size never follows frames
  }
  ExpectDrawableViews();
  ExpectRecovery();
}

const Fault Unplug(int64_t after) {
  Fault f;
  f.unplugAfter = after;
  return f;
}
const Fault Change(int64_t from, std::function<cv::Mat(const cv::Mat&)> change, int origin = 0,
                   int64_t unplugAfter = 5) {
  Fault f;
  f.changeFrom = from;
  f.change = std::move(change);
  f.changedOrigin = origin;
  f.unplugAfter = unplugAfter;
  return f;
}
Fault Slow() {
  Fault f = Unplug(4);
  f.stallsBetweenFrames = 3;
  return f;
}

constexpr auto kStopped = StreamPhase::Stopped;
const cv::Size kQvga{320, 240};

INSTANTIATE_TEST_SUITE_P(
    Rows, FrameFaults,
    ::testing::Values(
        FrameFaultRow{"UnpluggedMidRun", "", Unplug(4), kStopped, 4, false, CV_8UC3},
        FrameFaultRow{"UnpluggedBeforeFirstFrame", "", Unplug(0), kStopped, 0, false, -1},
        FrameFaultRow{"UnpluggedAfterFirstFrame", "", Unplug(1), kStopped, 1, false, CV_8UC3},
        FrameFaultRow{"PatternEndsMidRun", "frames=3", {}, kStopped, 3, false, CV_8UC3},
        FrameFaultRow{"SlowFramesThenUnplugged", "", Slow(), kStopped, 4, false, CV_8UC3},
        FrameFaultRow{"SizeChangesMidRun", "", Change(2, Resized(kQvga)), kStopped, 5, false,
                      CV_8UC3, Changed::Rewritten},
        FrameFaultRow{"SizeDropsToOnePixel", "", Change(2, Resized({1, 1})), kStopped, 5, false,
                      CV_8UC3, Changed::Rewritten},
        FrameFaultRow{"SizeGrowsMidRun", "", Change(2, Resized({1920, 1080})), kStopped, 5, false,
                      CV_8UC3, Changed::Rewritten},
        FrameFaultRow{"EmptyFrameMidRun", "", Change(2, Empty), kStopped, 5, false, CV_8UC3,
                      Changed::Kept},
        FrameFaultRow{"OneChannelMidRun", "", Change(2, Channels(1)), kStopped, 5, false, CV_8UC3,
                      Changed::Rewritten},
        FrameFaultRow{"TwoChannelsMidRun", "", Change(2, Channels(2)), kStopped, 5, false, CV_8UC3,
                      Changed::Kept},
        FrameFaultRow{"FourChannelsMidRun", "", Change(2, Channels(4)), kStopped, 5, false, CV_8UC3,
                      Changed::Rewritten},
        FrameFaultRow{"Depth16MidRun", "", Change(2, Depth(CV_16U)), kStopped, 5, false, CV_8UC3,
                      Changed::Kept},
        FrameFaultRow{"FloatMidRun", "", Change(2, Depth(CV_32F)), kStopped, 5, false, CV_8UC3,
                      Changed::Kept},
        FrameFaultRow{"BottomUpOtherSizeMidRun", "", Change(2, Resized(kQvga), 1), kStopped, 5,
                      false, CV_8UC3, Changed::Rewritten},
        FrameFaultRow{"FirstFrameTwoChannelsOtherSize", "", Change(0, Channels(2, kQvga)), kStopped,
                      5, false, CV_8UC2},
        FrameFaultRow{"FirstFrameFourChannelsOtherSize", "", Change(0, Channels(4, kQvga)),
                      kStopped, 5, false, CV_8UC4},
        FrameFaultRow{"FirstFrameOneChannelOtherSize", "", Change(0, Channels(1, kQvga)), kStopped,
                      5, false, CV_8UC1},
        FrameFaultRow{"FirstFrame16BitOtherSize", "", Change(0, Depth(CV_16U, kQvga)), kStopped, 0,
                      true, -1},
        FrameFaultRow{"FirstFrameBottomUpOtherSize", "", Change(0, Resized(kQvga), 1), kStopped, 5,
                      false, CV_8UC3},
        FrameFaultRow{"FirstFrameEmpty", "", Change(0, Empty), kStopped, 0, false, -1}),
    RowName);

// A bottom-up frame at another size than the working size still comes out upright.
TEST_F(StreamFaults, BottomUpFrameOfOtherSizeIsUpright) {
  // In memory the frame's first rows are white and its last rows black: bottom-up, the picture
  // has black on top.
  const auto halves = [](const cv::Mat&) {
    cv::Mat m(240, 320, CV_8UC3, cv::Scalar::all(0));
    m.rowRange(0, 120).setTo(cv::Scalar::all(255));
    return m;
  };
  Next(FaultyPattern("", Change(0, halves, 1, 2)));
  controller_.RunOpenVideo();
  ASSERT_EQ(panel_.Count("show MVWndRAD"), 2);
  const cv::Mat& source = controller_.state().images.sourceImage->mat;
  EXPECT_EQ(cv::norm(source.rowRange(0, 200), cv::NORM_INF), 0);  // top: black
  EXPECT_EQ(cv::countNonZero(source.rowRange(280, 480).reshape(1) == 255),
            200 * 640 * 3);  // bottom: white
}

// ---- Faults of the reported properties.

struct ReportRow {
  const char* name;
  Fault fault;
  int cameraWidth, cameraHeight;
  double rate;  // NaN: not a number
  const char* rateField;
};

// Rows print as their names.
void PrintTo(const ReportRow& row, std::ostream* os) {
  *os << row.name;
}

class ReportFaults : public StreamFaults, public ::testing::WithParamInterface<ReportRow> {};

TEST_P(ReportFaults, ReportedValuesAreKeptAndTheStreamRuns) {
  const ReportRow& row = GetParam();
  Fault fault = row.fault;
  fault.unplugAfter = 4;
  Next(FaultyPattern("", fault));
  panel_.onWait = [&](int wait) {
    if (wait == 2) panel_.TypeAndLeave(control::kDifferencePercent, "50");
  };
  controller_.RunOpenVideo();

  EXPECT_EQ(panel_.Count("show MVWndRAD"), 4);
  EXPECT_EQ(settings_.cameraWidth, row.cameraWidth);
  EXPECT_EQ(settings_.cameraHeight, row.cameraHeight);
  if (std::isnan(row.rate)) {
    EXPECT_TRUE(std::isnan(settings_.framesPerSecond));
  } else {
    EXPECT_EQ(settings_.framesPerSecond, row.rate);
  }
  EXPECT_EQ(panel_.fields.texts[control::kFramesPerSecond], row.rateField);
  // Leaving "% Difer." with 50 during the run takes effect: the reported values, however odd,
  // are not range-checked, since the user never edited their fields.
  EXPECT_TRUE(panel_.fields.warnings.empty());
  EXPECT_EQ(settings_.differencePercent, 50);
  EXPECT_EQ(controller_.workingSize(), cv::Size(640, 480));
  ExpectDrawableViews();
}

Fault Report(std::optional<double> w, std::optional<double> h, std::optional<double> rate) {
  Fault f;
  f.reportedWidth = w;
  f.reportedHeight = h;
  f.reportedRate = rate;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReportFaults,
    ::testing::Values(ReportRow{"AsAsked", {}, 640, 480, 5.0, "5"},
                      ReportRow{"RateZero", Report({}, {}, 0.0), 640, 480, 30.0, "30"},
                      ReportRow{"RateNegative", Report({}, {}, -5.0), 640, 480, 30.0, "30"},
                      ReportRow{"RateNotANumber", Report({}, {}, NAN), 640, 480, NAN, "nan"},
                      ReportRow{"RateInfinite", Report({}, {}, INFINITY), 640, 480, INFINITY,
                                "inf"},
                      ReportRow{"RateAboveRange", Report({}, {}, 60.0), 640, 480, 60.0, "60"},
                      ReportRow{"SizeZero", Report(0.0, 0.0, {}), 0, 0, 5.0, "5"},
                      ReportRow{"SizeNegative", Report(-640.0, -480.0, {}), -640, -480, 5.0, "5"},
                      ReportRow{"SizeNotANumber", Report(NAN, NAN, {}), 0, 0, 5.0, "5"},
                      ReportRow{"SizeHuge", Report(1e12, 1e12, {}), 0, 0, 5.0, "5"}),
    RowName);

// ---- Working sizes typed out of range: the failed check leaves them in the record, and the
// stream start must not act on the harmful ones.

struct TypedSizeRow {
  const char* name;
  const char* width;  // typed into field 1022
  const char* warning;
  int widthInRecord;
  cv::Size working;  // what the stream uses
};

// Rows print as their names.
void PrintTo(const TypedSizeRow& row, std::ostream* os) {
  *os << row.name;
}

class TypedSize : public StreamFaults, public ::testing::WithParamInterface<TypedSizeRow> {};

TEST_P(TypedSize, StreamUsesOnlyASizeItCanCarry) {
  const TypedSizeRow& row = GetParam();
  panel_.fields.texts[control::kImageWidth] = row.width;
  Next(FaultyPattern("frames=3", {}));
  controller_.RunOpenVideo();
  EXPECT_EQ(panel_.fields.warnings, std::vector<std::string>{row.warning});
  EXPECT_EQ(settings_.imageWidth, row.widthInRecord);
  EXPECT_EQ(controller_.workingSize(), row.working);
  EXPECT_EQ(panel_.Count("show MVWndRAD"), 3);
  ASSERT_NE(controller_.state().images.sourceImage, nullptr);
  EXPECT_EQ(controller_.state().images.sourceImage->mat.size(), row.working);
  ExpectDrawableViews();
}

constexpr const char* kWidthRange = "Enter an integer between 160 and 1920.";

INSTANTIATE_TEST_SUITE_P(
    Rows, TypedSize,
    ::testing::Values(TypedSizeRow{"Narrow", "100", kWidthRange, 100, {100, 480}},
                      TypedSizeRow{"Zero", "0", kWidthRange, 0, {640, 480}},
                      TypedSizeRow{"Negative", "-640", kWidthRange, -640, {640, 480}},
                      TypedSizeRow{"JustAboveRange", "1921", kWidthRange, 1921, {640, 480}},
                      TypedSizeRow{"Huge", "200000", kWidthRange, 200000, {640, 480}},
                      TypedSizeRow{
                          "Largest32Bit", "2147483647", kWidthRange, 2147483647, {640, 480}},
                      TypedSizeRow{"Beyond32Bit", "2147483648", kWidthRange, 640, {640, 480}}),
    RowName);

}  // namespace
}  // namespace morvik
