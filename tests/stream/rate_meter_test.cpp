// The measured rate on a clock the test sets: what each pass shows, and which passes keep the
// field as it is.
#include "stream/rate_meter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/row_name.h"

namespace morvik {
namespace {

enum class Do { Start, FirstPass, Pass, Step, Hold };

struct RateEvent {
  Do what;
  double at;  // the clock's reading while it happens
};

struct RateRow {
  const char* name;
  std::vector<RateEvent> events;
  std::vector<std::string> shown;  // what each pass and step shows, "-" for nothing
};

void PrintTo(const RateRow& row, std::ostream* out) {
  *out << row.name;
}

class RateMeterTable : public ::testing::TestWithParam<RateRow> {};

TEST_P(RateMeterTable, PassesShowTheRateOfTheirIntervals) {
  const RateRow& row = GetParam();
  auto now = std::make_shared<double>(0.0);
  RateMeter meter([now] { return *now; });
  std::vector<std::string> shown;
  for (const RateEvent& event : row.events) {
    *now = event.at;
    std::optional<std::string> text;
    switch (event.what) {
      case Do::Start:
        meter.Start();
        continue;
      case Do::Hold:
        meter.Hold();
        continue;
      case Do::FirstPass:
        text = meter.BeginPass(true, false);
        break;
      case Do::Pass:
        text = meter.BeginPass(false, false);
        break;
      case Do::Step:
        text = meter.BeginPass(false, true);
        break;
    }
    shown.push_back(text.value_or("-"));
  }
  EXPECT_EQ(shown, row.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RateMeterTable,
    ::testing::Values(
        // The first pass uses the start's reading, whenever its frame came: its interval is
        // none, and the second pass's covers the wait for the first frame.
        RateRow{"FirstPassCoversNoTime",
                {{Do::Start, 10}, {Do::FirstPass, 12}, {Do::Pass, 10.5}, {Do::Pass, 10.75}},
                {"inf", "2.000000", "4.000000"}},
        // The pass after a pause shows nothing, but takes its reading: the next one covers one
        // pass, not the pause.
        RateRow{"HeldPassTakesItsReading",
                {{Do::Start, 0},
                 {Do::FirstPass, 0},
                 {Do::Pass, 0.25},
                 {Do::Hold, 5},
                 {Do::Pass, 9},
                 {Do::Pass, 9.5}},
                {"inf", "4.000000", "-", "2.000000"}},
        // A step shows nothing, nor does the pass after it.
        RateRow{"StepAndThePassAfterItShowNothing",
                {{Do::Start, 0},
                 {Do::FirstPass, 0},
                 {Do::Pass, 0.5},
                 {Do::Step, 3},
                 {Do::Pass, 3.25},
                 {Do::Pass, 3.5}},
                {"inf", "2.000000", "-", "-", "4.000000"}},
        // A new start forgets a hold of the stream before.
        RateRow{"StartForgetsAHold",
                {{Do::Start, 0},
                 {Do::FirstPass, 0},
                 {Do::Hold, 1},
                 {Do::Start, 5},
                 {Do::FirstPass, 5},
                 {Do::Pass, 5.125}},
                {"inf", "inf", "8.000000"}}),
    RowName);

}  // namespace
}  // namespace morvik
