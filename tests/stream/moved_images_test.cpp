// A stream whose images a holder (a recording behind with its writes) keeps moving to other
// samples before each write (and, in some rows, the level counter reading them in place too):
// every pass, rerun and probe gives the same images as a stream that writes in place, the samples
// held are never written, and the counts are those of the images in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <ostream>
#include <thread>

#include "stream/controller.h"
#include "pass/probe.h"
#include "tests/stream/fakes.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

using testing::RecordingPanel;
using testing::ScriptedFrame;
using testing::ScriptedSource;

const cv::Size kSize{67, 41};

bool Equal(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Holds the samples of the images at every call, as a recording whose writers are `depth` passes
// behind: the images move to the samples it has held longest, which hold an earlier pass (the
// first moves go to copies of the last pass). What it gives back is checked against what it held.
class LaggingHolder {
 public:
  explicit LaggingHolder(size_t depth) : depth_(depth) {}

  void operator()(WorkingImages& images) {
    if (!images.sourceImage || !images.colorImage || !images.edgeImage) return;
    Image* const set[3] = {images.sourceImage.get(), images.colorImage.get(),
                           images.edgeImage.get()};
    Held held;
    for (int i = 0; i < 3; ++i) {
      held.samples[i] = set[i]->mat;
      held.copies[i] = set[i]->mat.clone();
    }
    held_.push_back(held);
    Held given;
    if (held_.size() > depth_) {
      given = held_.front();
      held_.pop_front();
      for (int i = 0; i < 3; ++i) {
        changedWhileHeld += Equal(given.samples[i], given.copies[i]) ? 0 : 1;
      }
    } else {
      for (int i = 0; i < 3; ++i) given.samples[i] = set[i]->mat.clone();
    }
    for (int i = 0; i < 3; ++i) set[i]->mat = given.samples[i];
    ++moves;
  }

  int moves = 0;
  int changedWhileHeld = 0;

 private:
  struct Held {
    cv::Mat samples[3], copies[3];
  };
  size_t depth_;
  std::deque<Held> held_;
};

// What the frames of a script are: random pictures, an empty frame, a 16-bit frame (the last two
// are refused: the source image keeps the last pass's samples).
enum class Frame { Random, Empty, Deep };

struct MovedRow {
  const char* name;
  const char* format;
  std::vector<Frame> frames;
  std::vector<int> refusedPasses;  // passes with a Sobel order the detector refuses
  bool counted = false;  // the stream's level counter also counts the passes, reading them in place
};

// Rows print as their names.
void PrintTo(const MovedRow& row, std::ostream* os) {
  *os << row.name;
}

// One stream on a scripted source.
struct Stream {
  Stream(const MovedRow& row, const std::vector<cv::Mat>& frames) {
    settings.FillTables();
    settings.colorModelText = "Relative RGB Levels";
    settings.colorFormatText = row.format;
    settings.imageWidth = kSize.width;
    settings.imageHeight = kSize.height;
    panel.selection = 0;
    std::deque<ScriptedFrame> script;
    for (const cv::Mat& frame : frames) script.emplace_back(FrameStatus::Ready, frame);
    controller.SetSourceOpener(testing::OpenerOf(
        std::make_unique<ScriptedSource>(std::move(script), kSize.width, kSize.height, 30)));
    controller.SetOpenGrace(testing::kUnhurriedOpen);
    controller.SetRateClock(testing::SteppingClock(100.0, 0.25));
  }
  // Advances until a pass has shown its three views (or the loop stops or pauses).
  LoopStatus Pass() {
    LoopStatus status = LoopStatus::Stepped;
    for (int i = 0; i < 3 && status == LoopStatus::Stepped; ++i) {
      status = controller.Advance(std::chrono::milliseconds(0));
    }
    return status;
  }

  StreamSettings settings;
  RecordingPanel panel;
  StreamController controller{settings, panel, "scripted"};
};

void ExpectSameImages(const StreamController& moved, const StreamController& inPlace,
                      const std::string& when) {
  const WorkingImages& a = moved.state().images;
  const WorkingImages& b = inPlace.state().images;
  ASSERT_TRUE(a.sourceImage && a.colorImage && a.edgeImage) << when;
  ASSERT_TRUE(b.sourceImage && b.colorImage && b.edgeImage) << when;
  EXPECT_TRUE(Equal(a.sourceImage->mat, b.sourceImage->mat)) << "source " << when;
  EXPECT_TRUE(Equal(a.colorImage->mat, b.colorImage->mat)) << "color " << when;
  EXPECT_TRUE(Equal(a.edgeImage->mat, b.edgeImage->mat)) << "edge " << when;
}

class MovedImages : public ::testing::TestWithParam<MovedRow> {
 protected:
  void SetUp() override {
    cv::RNG rng(7);
    for (Frame kind : GetParam().frames) {
      if (kind == Frame::Empty) {
        frames_.emplace_back();
      } else if (kind == Frame::Deep) {
        frames_.emplace_back(kSize, CV_16UC3, cv::Scalar::all(1000));
      } else {
        frames_.emplace_back(kSize, CV_8UC3);
        rng.fill(frames_.back(), cv::RNG::UNIFORM, 0, 256);
      }
    }
    moved_ = std::make_unique<Stream>(GetParam(), frames_);
    inPlace_ = std::make_unique<Stream>(GetParam(), frames_);
    moved_->controller.SetImagesReclaim(std::ref(holder_));
    moved_->controller.OnOpenVideo();
    inPlace_->controller.OnOpenVideo();
  }

  // Runs every pass of the script on both streams and compares their images after each.
  void RunBoth() {
    for (size_t pass = 0; pass < frames_.size(); ++pass) {
      const auto& refused = GetParam().refusedPasses;
      const bool refuse = std::find(refused.begin(), refused.end(), int(pass)) != refused.end();
      for (Stream* s : {moved_.get(), inPlace_.get()}) s->settings.sobelX = refuse ? 3 : 1;
      if (GetParam().counted) TakeCounts(false);
      moved_->Pass();
      inPlace_->Pass();
      ExpectSameImages(moved_->controller, inPlace_->controller,
                       "after pass " + std::to_string(pass));
      LevelCounter& counter = moved_->controller.levelCounter();
      if (GetParam().counted && !counter.busy() && counter.Start(moved_->controller.state().images)) {
        expectedCounts_ = CountPassLevels(inPlace_->controller.state().images);
      }
    }
    if (GetParam().counted) TakeCounts(true);
  }

  // Compares a finished count (with `wait`, the one under way) with the counts of the images the
  // stream in place had when it started.
  void TakeCounts(bool wait) {
    LevelCounter& counter = moved_->controller.levelCounter();
    std::optional<PassCounts> counts = counter.TakeIfDone();
    for (int i = 0; wait && !counts && counter.busy() && i < 30000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      counts = counter.TakeIfDone();
    }
    if (!counts) return;
    ++countsTaken_;
    EXPECT_EQ(counts->source.counts, expectedCounts_.source.counts);
    EXPECT_EQ(counts->color.channels, expectedCounts_.color.channels);
    EXPECT_EQ(counts->color.counts, expectedCounts_.color.counts);
  }

  std::vector<cv::Mat> frames_;
  LaggingHolder holder_{2};
  std::unique_ptr<Stream> moved_, inPlace_;
  PassCounts expectedCounts_;
  int countsTaken_ = 0;
};

TEST_P(MovedImages, PassesGiveTheImagesOfPassesInPlace) {
  RunBoth();
  // A count that still reads the samples the holder gave moves the images again, and the holder
  // is asked again.
  if (GetParam().counted) {
    EXPECT_GE(holder_.moves, int(frames_.size()));
    EXPECT_GT(countsTaken_, 0);
  } else {
    EXPECT_EQ(holder_.moves, int(frames_.size()));
  }
  EXPECT_EQ(holder_.changedWhileHeld, 0);
}

// Paused: a rerun with another model and a probe by the crosshair write the images in place;
// on moved images they write a copy of what the images held.
TEST_P(MovedImages, RerunsAndProbesGiveTheImagesOfThoseInPlace) {
  const size_t frames = frames_.size();
  frames_.resize(frames - 1);  // the last frame stays for after the pause
  RunBoth();
  for (Stream* s : {moved_.get(), inPlace_.get()}) {
    s->controller.SetPaused(true);
    s->panel.selection = 2;
    ASSERT_TRUE(s->controller.RerunFrozen());
  }
  ExpectSameImages(moved_->controller, inPlace_->controller, "after the rerun");
  const cv::Point byCrosshair(kSize.width / 2 + 1, kSize.height / 2 + 1);
  const Probe probe = moved_->controller.ProbeAt(byCrosshair);
  EXPECT_EQ(ProbeLines(probe), ProbeLines(inPlace_->controller.ProbeAt(byCrosshair)));
  ExpectSameImages(moved_->controller, inPlace_->controller, "after the probe");
  for (Stream* s : {moved_.get(), inPlace_.get()}) {
    s->controller.SetPaused(false);
    s->Pass();
  }
  ExpectSameImages(moved_->controller, inPlace_->controller, "after the last pass");
  if (GetParam().counted) {
    EXPECT_GE(holder_.moves, int(frames) + 2);
  } else {
    EXPECT_EQ(holder_.moves, int(frames) + 2);
  }
  EXPECT_EQ(holder_.changedWhileHeld, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MovedImages,
    ::testing::Values(
        // The difference detector never writes the edge map's border: it keeps its start.
        MovedRow{"DifferenceDetector", kFormat3to1,
                 {Frame::Random, Frame::Random, Frame::Random, Frame::Random, Frame::Random,
                  Frame::Random, Frame::Random},
                 {}},
        MovedRow{"RefusedFrames", kFormatRgb,
                 {Frame::Random, Frame::Random, Frame::Empty, Frame::Random, Frame::Deep,
                  Frame::Deep, Frame::Random, Frame::Random},
                 {}},
        // A refused order leaves the edge map of the last pass the detector took.
        MovedRow{"SobelRefused", kFormatGray,
                 {Frame::Random, Frame::Random, Frame::Random, Frame::Random, Frame::Random,
                  Frame::Random, Frame::Random, Frame::Random},
                 {2, 3, 4, 5}},
        // A recording and the level counter both hold samples while the stream writes others.
        MovedRow{"CountedWhileHeld", kFormat3to1,
                 {Frame::Random, Frame::Random, Frame::Random, Frame::Random, Frame::Random,
                  Frame::Random, Frame::Random, Frame::Random, Frame::Random, Frame::Random},
                 {},
                 true},
        MovedRow{"CountedWhileHeldRefused", kFormatRgb,
                 {Frame::Random, Frame::Random, Frame::Empty, Frame::Random, Frame::Deep,
                  Frame::Random, Frame::Random, Frame::Random},
                 {5, 6},
                 true}),
    RowName);

}  // namespace
}  // namespace morvik
