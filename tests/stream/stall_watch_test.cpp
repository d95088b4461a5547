// The stall rule on a clock the test sets: when a wait for a frame becomes a stall, and what the
// note says then.
#include "stream/stall_watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/support/row_name.h"

namespace morvik {
namespace {

enum class Do { Start, Frame, WaitFromNow };

struct WatchEvent {
  Do what;
  double at;  // the clock's reading while it happens
};

struct StallRow {
  const char* name;
  double reportedRate;
  std::vector<WatchEvent> events;
  double checkAt;
  const char* note;
};

void PrintTo(const StallRow& row, std::ostream* out) {
  *out << row.name;
}

class StallWatchTable : public ::testing::TestWithParam<StallRow> {};

TEST_P(StallWatchTable, NoteComesOnceTheWaitIsOverdue) {
  const StallRow& row = GetParam();
  auto now = std::make_shared<double>(0.0);
  StallWatch watch([now] { return *now; });
  for (const WatchEvent& event : row.events) {
    *now = event.at;
    switch (event.what) {
      case Do::Start:
        watch.Start();
        break;
      case Do::Frame:
        watch.FrameCame();
        break;
      case Do::WaitFromNow:
        watch.WaitFromNow();
        break;
    }
  }
  *now = row.checkAt;
  EXPECT_EQ(watch.Note(row.reportedRate), row.note);
}

const std::vector<WatchEvent> kOneFrame = {{Do::Start, 0}, {Do::Frame, 0}};

INSTANTIATE_TEST_SUITE_P(
    Rows, StallWatchTable,
    ::testing::Values(
        StallRow{"FastSourceJustUnderTwoSeconds", 30, kOneFrame, 1.999, ""},
        StallRow{"FastSourceAtTwoSeconds", 30, kOneFrame, 2, "no frame for 2 s"},
        StallRow{"SecondsCutDown", 30, kOneFrame, 3.99, "no frame for 3 s"},
        StallRow{"NoFrameSinceTheStart", 30, {{Do::Start, 4}}, 6, "no frame for 2 s"},
        // A slow source is given three of the intervals it reports.
        StallRow{"SlowSourceUnderThreeIntervals", 0.25, kOneFrame, 11.99, ""},
        StallRow{"SlowSourceAtThreeIntervals", 0.25, kOneFrame, 12, "no frame for 12 s"},
        // A source slower than it says is given three of the intervals it kept.
        StallRow{"MeasuredIntervalUnderThree",
                 30,
                 {{Do::Start, 0}, {Do::Frame, 0}, {Do::Frame, 4}},
                 15.99,
                 ""},
        StallRow{"MeasuredIntervalAtThree",
                 30,
                 {{Do::Start, 0}, {Do::Frame, 0}, {Do::Frame, 4}},
                 16,
                 "no frame for 12 s"},
        // A rate that says nothing of the interval leaves the measured one and the 2 s floor.
        StallRow{"ReportedRateNotANumber",
                 NAN,
                 {{Do::Start, 0}, {Do::Frame, 0}, {Do::Frame, 1}},
                 4,
                 "no frame for 3 s"},
        StallRow{"ReportedRateNotANumberMeasuredLonger",
                 NAN,
                 {{Do::Start, 0}, {Do::Frame, 0}, {Do::Frame, 1.5}},
                 5.99,
                 ""},
        StallRow{"ReportedRateInfinite", INFINITY, kOneFrame, 2, "no frame for 2 s"},
        StallRow{"ReportedRateZero", 0, kOneFrame, 2, "no frame for 2 s"},
        StallRow{"ReportedRateNegative", -4, kOneFrame, 2, "no frame for 2 s"},
        // No interval is measured across a wait begun without a frame, nor across a new start.
        StallRow{"NoIntervalAcrossAWaitFromNow",
                 30,
                 {{Do::Start, 0}, {Do::Frame, 0}, {Do::WaitFromNow, 10}, {Do::Frame, 20}},
                 22,
                 "no frame for 2 s"},
        StallRow{"StartForgetsTheInterval",
                 30,
                 {{Do::Start, 0}, {Do::Frame, 0}, {Do::Frame, 5}, {Do::Start, 6}, {Do::Frame, 6}},
                 8,
                 "no frame for 2 s"},
        // The time before a wait begun without a frame is no stall.
        StallRow{"WaitFromNowRestartsTheCount",
                 30,
                 {{Do::Start, 0}, {Do::Frame, 0}, {Do::WaitFromNow, 10}},
                 11.5,
                 ""}),
    RowName);

}  // namespace
}  // namespace morvik
