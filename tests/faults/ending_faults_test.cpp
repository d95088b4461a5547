// "Exit" and the cancel command at every point of a pass: between the displays of a blocking
// run, between the steps of a stepped run, before the first frame, after the source stopped,
// and inside message boxes opened during a run. Each time the stream is released at once, no
// view is shown after the release, the loop ends, and the panel ends exactly once (Exit only
// when its transfer passes).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "stream/controller.h"
#include "stream/controls.h"
#include "tests/faults/exchange_panel.h"
#include "tests/faults/faulty_source.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

namespace morvik {
namespace {

using testing::Fault;
using testing::FaultyPattern;

enum class Command { Exit, Cancel };

class EndingFaults : public ::testing::Test {
 protected:
  EndingFaults() { controller_.SetRateClock(testing::SteppingClock(0.0, 0.5)); }

  void Press(Command command) {
    pressed_ = true;
    if (command == Command::Exit) {
      controller_.OnExit();
    } else {
      controller_.OnCancelButton();
    }
  }

  // Checks the end state after a press: released, nothing shown after the release, the panel
  // ended once with the command's result (Exit: only if its transfer passed).
  void ExpectEnded(Command command, bool transferPasses) {
    ASSERT_TRUE(pressed_);
    EXPECT_EQ(controller_.phase(), StreamPhase::Closed);
    EXPECT_FALSE(controller_.loopActive());
    const std::vector<std::string> after = panel_.From("destroy");
    for (const std::string& call : after) {
      EXPECT_NE(call.rfind("show", 0), 0u) << "a view was shown after the release: " << call;
    }
    const bool ends = command == Command::Cancel || transferPasses;
    EXPECT_EQ(panel_.Count("end"), ends ? 1 : 0);
    if (ends) {
      EXPECT_EQ(panel_.Count(command == Command::Exit ? "end 1" : "end 2"), 1);
    }
    EXPECT_EQ(panel_.Count("enable"), 0);  // neither command frees the controls
    EXPECT_EQ(controller_.state().images.colorImage, nullptr);
    EXPECT_EQ(controller_.state().images.edgeImage, nullptr);
  }

  void UseSource(std::unique_ptr<FrameSource> source) {
    auto shared = std::make_shared<std::unique_ptr<FrameSource>>(std::move(source));
    controller_.SetSourceOpener([shared](const std::string&, std::string& error) {
      if (!*shared) error = "no source";
      return std::move(*shared);
    });
  }

  StreamSettings settings_;
  testing::ExchangePanel panel_{settings_};
  StreamController controller_{settings_, panel_, "pattern:fast"};
  bool pressed_ = false;
  testing::ScratchFolder snapshots_{testing::CurrentTestName()};
};

// ---- A blocking run: the press comes inside a key wait or a message box.

enum class Point {
  AfterSourceView,   // wait 1
  AfterColorView,    // wait 2
  AfterEdgeView,     // wait 3, between two passes
  InThirdPass,       // wait 8
  InCaptureMessage,  // "Capture" pressed at wait 2; the command comes while its message is open
  InFailedCaptureMessage,  // the same with a snapshot folder that does not exist
};

struct RunRow {
  const char* name;
  Point point;
  Command command;
  const char* imageHeightText;  // field 1021: "480", or "50" for a failing transfer
};

// Rows print as their names.
void PrintTo(const RunRow& row, std::ostream* os) {
  *os << row.name;
}

class RunEnding : public EndingFaults, public ::testing::WithParamInterface<RunRow> {};

TEST_P(RunEnding, ReleasesAndEndsOnce) {
  const RunRow& row = GetParam();
  panel_.fields.texts[control::kImageHeight] = row.imageHeightText;
  const int waitOf[] = {1, 2, 3, 8, 2, 2};
  const int at = waitOf[int(row.point)];
  const bool inMessage =
      row.point == Point::InCaptureMessage || row.point == Point::InFailedCaptureMessage;
  if (row.point == Point::InFailedCaptureMessage) {
    controller_.SetSnapshotFolder("/nonexistent/morvik/snapshots");
  } else {
    controller_.SetSnapshotFolder(snapshots_.path());
  }
  controller_.SetSnapshotClock([] { return int64_t(-7); });
  panel_.onMessage = [&](const std::string&) {
    if (inMessage && !pressed_) Press(row.command);
  };
  panel_.onWait = [&](int wait) {
    if (wait != at || pressed_) return;
    if (inMessage) {
      controller_.OnCaptureImages();
    } else {
      Press(row.command);
    }
  };
  // The first transfer of "Open Video" fails as well when field 1021 holds 50; the stream starts
  // all the same.
  controller_.RunOpenVideo();
  ExpectEnded(row.command, std::string(row.imageHeightText) == "480");
  if (inMessage) {
    const char* expected = row.point == Point::InCaptureMessage
                               ? "message Saved in same directory that applicaion"
                               : "message ERROR, Not saved";
    EXPECT_EQ(panel_.Count(expected), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RunEnding,
    ::testing::Values(
        RunRow{"ExitAfterSourceView", Point::AfterSourceView, Command::Exit, "480"},
        RunRow{"ExitAfterColorView", Point::AfterColorView, Command::Exit, "480"},
        RunRow{"ExitBetweenPasses", Point::AfterEdgeView, Command::Exit, "480"},
        RunRow{"ExitInThirdPass", Point::InThirdPass, Command::Exit, "480"},
        RunRow{"ExitInCaptureMessage", Point::InCaptureMessage, Command::Exit, "480"},
        RunRow{"ExitInFailedCaptureMessage", Point::InFailedCaptureMessage, Command::Exit, "480"},
        RunRow{"ExitWithRangeErrorAfterColorView", Point::AfterColorView, Command::Exit, "50"},
        RunRow{"ExitWithRangeErrorInCaptureMessage", Point::InCaptureMessage, Command::Exit, "50"},
        RunRow{"CancelAfterSourceView", Point::AfterSourceView, Command::Cancel, "480"},
        RunRow{"CancelAfterColorView", Point::AfterColorView, Command::Cancel, "480"},
        RunRow{"CancelBetweenPasses", Point::AfterEdgeView, Command::Cancel, "480"},
        RunRow{"CancelInThirdPass", Point::InThirdPass, Command::Cancel, "480"},
        RunRow{"CancelInCaptureMessage", Point::InCaptureMessage, Command::Cancel, "480"},
        RunRow{"CancelInFailedCaptureMessage", Point::InFailedCaptureMessage, Command::Cancel,
               "480"},
        RunRow{"CancelWithRangeError", Point::AfterColorView, Command::Cancel, "50"}),
    RowName);

// ---- A stepped run (the panel's timer drives it): the press comes between any two steps.

struct StepRow {
  const char* name;
  int step;  // Advance calls before the press; 0 is right after "Open Video"
  Command command;
};

// Rows print as their names.
void PrintTo(const StepRow& row, std::ostream* os) {
  *os << row.name;
}

class StepEnding : public EndingFaults, public ::testing::WithParamInterface<StepRow> {};

TEST_P(StepEnding, EndsAtTheNextStep) {
  const StepRow& row = GetParam();
  UseSource(FaultyPattern("", {}));
  controller_.OnOpenVideo();
  // One step of the loop however long its frame takes to come (a loaded machine may need more
  // than one wait for it): the press lands between the steps the row names.
  const auto step = [&] {
    LoopStatus status = LoopStatus::Waiting;
    for (int wait = 0; wait < 600 && status == LoopStatus::Waiting; ++wait) {
      status = controller_.Advance(std::chrono::milliseconds(100));
    }
    return status;
  };
  for (int i = 0; i < row.step; ++i) {
    ASSERT_EQ(step(), LoopStatus::Stepped) << "step " << i;
  }
  Press(row.command);
  // The steps left of the pass show nothing; the next frame request ends the loop, so it ends
  // within one pass of three steps and then stays idle.
  int steps = 0;
  while (step() == LoopStatus::Stepped) ++steps;
  EXPECT_LE(steps, 2);
  EXPECT_EQ(controller_.Advance(std::chrono::milliseconds(0)), LoopStatus::Idle);
  ExpectEnded(row.command, true);
}

INSTANTIATE_TEST_SUITE_P(Rows, StepEnding,
                         ::testing::Values(StepRow{"ExitRightAfterOpen", 0, Command::Exit},
                                           StepRow{"ExitAfterFrameStep", 1, Command::Exit},
                                           StepRow{"ExitAfterColorStep", 2, Command::Exit},
                                           StepRow{"ExitAfterEdgeStep", 3, Command::Exit},
                                           StepRow{"ExitInSecondPass", 4, Command::Exit},
                                           StepRow{"CancelRightAfterOpen", 0, Command::Cancel},
                                           StepRow{"CancelAfterFrameStep", 1, Command::Cancel},
                                           StepRow{"CancelAfterColorStep", 2, Command::Cancel},
                                           StepRow{"CancelAfterEdgeStep", 3, Command::Cancel},
                                           StepRow{"CancelInSecondPass", 5, Command::Cancel}),
                         RowName);

// ---- Outside a running loop: before the first frame, in the depth message, after a stop.

struct StateRow {
  const char* name;
  const char* options;  // pattern options
  Fault fault;
  bool pressInMessage;  // press while the depth message is open, else after "Open Video"
  Command command;
};

// Rows print as their names.
void PrintTo(const StateRow& row, std::ostream* os) {
  *os << row.name;
}

class StateEnding : public EndingFaults, public ::testing::WithParamInterface<StateRow> {};

TEST_P(StateEnding, ReleasesAndEndsOnce) {
  const StateRow& row = GetParam();
  UseSource(FaultyPattern(row.options, row.fault));
  panel_.onMessage = [&](const std::string&) {
    if (row.pressInMessage) Press(row.command);
  };
  controller_.OnOpenVideo();
  // The stepped run finishes whatever is left of the start.
  for (int i = 0; i < 10 && controller_.loopActive() && !pressed_; ++i) {
    controller_.Advance(std::chrono::milliseconds(1000));
  }
  if (!pressed_) Press(row.command);
  while (controller_.Advance(std::chrono::milliseconds(0)) != LoopStatus::Idle) {
  }
  ExpectEnded(row.command, true);
}

Fault Stalled() {
  Fault f;
  f.unplugAfter = 1;
  f.stallsBetweenFrames = 1000;
  return f;
}
Fault Unplugged(int after) {
  Fault f;
  f.unplugAfter = after;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StateEnding,
    ::testing::Values(StateRow{"ExitInDepthMessage", "depth=16", {}, true, Command::Exit},
                      StateRow{"CancelInDepthMessage", "depth=16", {}, true, Command::Cancel},
                      StateRow{"ExitWithoutFirstFrame", "", Unplugged(0), false, Command::Exit},
                      StateRow{"CancelWithoutFirstFrame", "", Unplugged(0), false, Command::Cancel},
                      StateRow{"ExitAfterUnplugged", "", Unplugged(3), false, Command::Exit},
                      StateRow{"CancelAfterUnplugged", "", Unplugged(3), false, Command::Cancel},
                      StateRow{"ExitWhileWaitingForAFrame", "", Stalled(), false, Command::Exit},
                      StateRow{"CancelWhileWaitingForAFrame", "", Stalled(), false,
                               Command::Cancel}),
    RowName);

}  // namespace
}  // namespace morvik
