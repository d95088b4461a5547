// What the stream tells in the status note while it runs: a detector that refuses its arguments
// (once, for as long as it lasts), a source that fails in the middle of the stream, and a live
// source that falls silent.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "stream/controller.h"
#include "pass/settings.h"
#include "tests/stream/fakes.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

struct NoteRow {
  const char* name;
  const char* source;
  const char* format;
  int sobelX, sobelY;
  const char* note;  // a part of the one note the run shows besides opening; "" for none
};

class NoteTable : public ::testing::TestWithParam<NoteRow> {};

TEST_P(NoteTable, RunShowsItsNote) {
  const NoteRow& row = GetParam();
  StreamSettings settings;
  settings.FillTables();
  settings.colorFormatText = row.format;
  settings.sobelX = row.sobelX;
  settings.sobelY = row.sobelY;
  testing::RecordingPanel panel;
  StreamController controller(settings, panel, row.source);
  controller.RunOpenVideo();
  std::vector<std::string> notes;
  for (const std::string& call : panel.calls) {
    if (call.rfind("note ", 0) != 0) continue;
    const std::string note = call.substr(5);
    // A source slower to open than the open's grace says so first, and clears that note
    // once it is open; on a loaded machine any source may.
    if (note.empty() || note.rfind("opening ", 0) == 0) continue;
    notes.push_back(note);
  }
  if (std::string(row.note).empty()) {
    EXPECT_TRUE(notes.empty()) << notes.front();
    return;
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes.front().find(row.note), std::string::npos) << notes.front();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NoteTable,
    ::testing::Values(
        NoteRow{"SobelOrdersRefused", "pattern:fast,frames=4", kFormatGray, 0, 0,
                "cannot take the orders X 0, Y 0"},
        NoteRow{"SobelOrderThreeRefused", "pattern:fast,frames=4", kFormatGray, 3, 1,
                "cannot take the orders X 3, Y 1"},
        NoteRow{"SobelOrdersTaken", "pattern:fast,frames=4", kFormatGray, 1, 1, ""},
        NoteRow{"DifferenceDetectorIgnoresTheOrders", "pattern:fast,frames=4", kFormatRgb, 0, 0,
                ""},
        NoteRow{"SourceFailsMidStream",
                "gst:videotestsrc num-buffers=30 ! video/x-raw,width=64,height=48 ! "
                "identity error-after=5 ! videoconvert ! appsink",
                kFormatRgb, 1, 0, "GStreamer error"}),
    RowName);

// A live source on a clock the test moves: each frame comes at its time, and the source ends at
// `endsAt`.
class ClockedSource : public FrameSource {
 public:
  ClockedSource(std::shared_ptr<const double> now, std::deque<double> arrivals, double endsAt,
                double rate)
      : now_(std::move(now)), arrivals_(std::move(arrivals)), endsAt_(endsAt), rate_(rate) {}

  bool Set(SourceProperty, double) override { return false; }
  double Get(SourceProperty property) override {
    switch (property) {
      case SourceProperty::FrameWidth:
        return 64;
      case SourceProperty::FrameHeight:
        return 48;
      case SourceProperty::FramesPerSecond:
        return rate_;
    }
    return 0;
  }
  FrameStatus Take(std::chrono::milliseconds) override {
    if (!arrivals_.empty() && arrivals_.front() <= *now_) {
      arrivals_.pop_front();
      current_ = WrapImage(cv::Mat(48, 64, CV_8UC3, cv::Scalar(40, 80, 120)));
      return FrameStatus::Ready;
    }
    if (arrivals_.empty() && *now_ >= endsAt_) {
      current_.reset();
      return FrameStatus::Ended;
    }
    return FrameStatus::NotReady;
  }
  const Image* frame() const override { return current_.get(); }
  std::string endReason() const override { return {}; }

 private:
  std::shared_ptr<const double> now_;
  std::deque<double> arrivals_;
  double endsAt_, rate_;
  ImagePtr current_;
};

// Frames every `step` seconds from `from` to `to`, both included.
std::deque<double> Every(double step, double from, double to, std::deque<double> more = {}) {
  std::deque<double> times;
  for (double t = from; t <= to; t += step) times.push_back(t);
  times.insert(times.end(), more.begin(), more.end());
  return times;
}

struct TimedNote {
  double at;
  std::string note;
  bool operator==(const TimedNote& o) const { return at == o.at && note == o.note; }
};

std::ostream& operator<<(std::ostream& out, const TimedNote& n) {
  return out << n.at << " \"" << n.note << "\"";
}

struct StallRow {
  const char* name;
  double rate;  // what the source reports
  std::deque<double> arrivals;
  double endsAt;
  double pauseAt, resumeAt;  // a pause in between, if pauseAt < resumeAt
  std::vector<TimedNote> notes;
};

void PrintTo(const StallRow& row, std::ostream* out) { *out << row.name; }

class StallTable : public ::testing::TestWithParam<StallRow> {};

// Runs the panel's loop on the test's clock, an eighth of a second at a time, and checks the notes
// with the time they came, and that neither the rate nor the status text moves during a stall.
TEST_P(StallTable, NoteTellsHowLongNoFrameHasCome) {
  const StallRow& row = GetParam();
  StreamSettings settings = testing::InitialisedSettings();
  testing::RecordingPanel panel;
  StreamController controller(settings, panel, "pattern:fast");
  auto now = std::make_shared<double>(0.0);
  controller.SetRateClock([now] { return *now; });
  controller.SetStallClock([now] { return *now; });
  controller.SetOpenGrace(testing::kUnhurriedOpen);
  controller.SetSourceOpener(testing::OpenerOf(
      std::make_unique<ClockedSource>(now, row.arrivals, row.endsAt, row.rate)));
  controller.OnOpenVideo();
  ASSERT_EQ(controller.phase(), StreamPhase::Running);

  std::vector<TimedNote> notes;
  std::string shown;
  size_t seen = 0;
  for (double t = 0; t <= row.endsAt + 1; t += 0.125) {
    *now = t;
    if (t == row.pauseAt) controller.SetPaused(true);
    if (t == row.resumeAt) controller.SetPaused(false);
    LoopStatus status = LoopStatus::Stepped;
    for (int i = 0; i < 100 && status == LoopStatus::Stepped; ++i) {
      status = controller.Advance(std::chrono::milliseconds(0));
    }
    const bool stalledBefore = shown.rfind("no frame", 0) == 0;
    bool fieldsMoved = false;
    for (; seen < panel.calls.size(); ++seen) {
      const std::string& call = panel.calls[seen];
      if (call.rfind("note ", 0) == 0) {
        shown = call.substr(5);
        notes.push_back({t, shown});
      }
      if (call.rfind("text 1024", 0) == 0 || call.rfind("text 1018", 0) == 0) fieldsMoved = true;
    }
    if (stalledBefore && shown.rfind("no frame", 0) == 0) {
      EXPECT_FALSE(fieldsMoved) << "at " << t;
    }
    if (status == LoopStatus::Ended || status == LoopStatus::Idle) break;
  }
  EXPECT_EQ(notes, row.notes);
  EXPECT_EQ(controller.phase(), StreamPhase::Stopped);
  EXPECT_EQ(settings.statusText, "RGB 8U");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StallTable,
    ::testing::Values(
        // 8 frames a second, then 4.5 s without one: the note comes after 2 s, counts up in
        // whole seconds and goes with the next frame.
        StallRow{"LiveSourceFallsSilent", 32, Every(0.125, 0, 1, {5.5, 5.625}), 6, -1, -1,
                 {{3, "no frame for 2 s"}, {4, "no frame for 3 s"}, {5, "no frame for 4 s"},
                  {5.5, ""}}},
        // Gaps under 2 s are no stall, however fast the source says it is.
        StallRow{"ShortGapsAreNoStall", 32, Every(1.875, 0, 5.625), 6, -1, -1, {}},
        // A slow source is given three of its intervals; its end clears the note.
        StallRow{"SlowSourceGetsThreeIntervals", 0.25, Every(4, 0, 8), 22, -1, -1,
                 {{20, "no frame for 12 s"}, {21, "no frame for 13 s"}, {22, ""}}},
        // A source slower than it says is given three of the intervals it kept.
        StallRow{"MeasuredIntervalLongerThanReported", 30, Every(1, 0, 3), 7, -1, -1,
                 {{6, "no frame for 3 s"}, {7, ""}}},
        // A pause awaits no frame: it clears the note, and the count starts again after it.
        StallRow{"PauseIsNoStall", 32, Every(0.125, 0, 0.125), 12.5, 2.5, 10,
                 {{2.125, "no frame for 2 s"}, {2.5, ""}, {12, "no frame for 2 s"}, {12.5, ""}}}),
    RowName);

}  // namespace
}  // namespace morvik
