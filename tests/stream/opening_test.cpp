// The stream's open runs off the caller's thread: a slow source leaves the stream Opening with a
// status note, the commands answer at once and abandon the open, and a source that opens later
// starts the stream.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "stream/controller.h"
#include "pixel/detached.h"
#include "pass/settings.h"
#include "source/opening.h"
#include "source/source.h"
#include "tests/stream/fakes.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// An opener held at a gate: it opens the test pattern, or fails, once the gate opens. The opener
// shares the gate, so an abandoned open that finishes after the test still has it.
struct Gate : std::enable_shared_from_this<Gate> {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool fail = false;

  void Release(bool failing) {
    std::lock_guard lock(mutex);
    open = true;
    fail = failing;
    changed.notify_all();
  }
  StreamController::SourceOpener Opener() {
    return [self = shared_from_this()](const std::string&,
                                       std::string& error) -> std::unique_ptr<FrameSource> {
      std::unique_lock lock(self->mutex);
      self->changed.wait(lock, [&] { return self->open; });
      const bool failing = self->fail;
      lock.unlock();
      if (failing) {
        error = "the camera said no";
        return nullptr;
      }
      return OpenSource("pattern:fast", error);
    };
  }
};

// Advances the stream until `done` or two seconds have passed.
bool AdvanceUntil(StreamController& controller, const std::function<bool()>& done) {
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (SteadyClock::now() >= giveUp) return false;
    controller.Advance(milliseconds(5));
  }
  return true;
}

// The last status note the panel was given.
std::string LastNote(const testing::RecordingPanel& panel) {
  for (auto it = panel.calls.rbegin(); it != panel.calls.rend(); ++it) {
    if (it->rfind("note ", 0) == 0) return it->substr(5);
  }
  return "(none)";
}

struct OpeningRow {
  const char* name;
  // What happens while the stream opens; returns the phase it should end in.
  std::function<StreamPhase(StreamController&, Gate&)> act;
  const char* note;  // the last status note
};

class OpeningTable : public ::testing::TestWithParam<OpeningRow> {};

TEST_P(OpeningTable, OpenRunsOffTheCallersThread) {
  const OpeningRow& row = GetParam();
  StreamSettings settings;
  settings.FillTables();
  testing::RecordingPanel panel;
  const auto shared = std::make_shared<Gate>();
  Gate& gate = *shared;
  {
    StreamController controller(settings, panel, "slow camera");
    controller.SetSourceOpener(gate.Opener());
    const auto start = SteadyClock::now();
    controller.OnOpenVideo();
    // The press returns while the source is still opening, and says so.
    EXPECT_LT(SteadyClock::now() - start, milliseconds(500));
    EXPECT_EQ(controller.phase(), StreamPhase::Opening);
    EXPECT_EQ(controller.Advance(milliseconds(0)), LoopStatus::Waiting);
    EXPECT_EQ(LastNote(panel), "opening slow camera");
    const StreamPhase expected = row.act(controller, gate);
    EXPECT_EQ(controller.phase(), expected);
    EXPECT_EQ(LastNote(panel), row.note);
  }
  // A gate still shut would keep an abandoned open waiting: it is let go now, and the open it
  // held releases what it opened on its own thread, soon.
  gate.Release(true);
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(2);
  while (ThreadsLeftBehind() > 0 && SteadyClock::now() < giveUp) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(ThreadsLeftBehind(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OpeningTable,
    ::testing::Values(
        OpeningRow{"OpensLaterAndRuns",
                   [](StreamController& c, Gate& g) {
                     g.Release(false);
                     EXPECT_TRUE(AdvanceUntil(c, [&] { return c.phase() == StreamPhase::Running; }));
                     return StreamPhase::Running;
                   },
                   ""},
        OpeningRow{"FailsLaterAndSaysWhy",
                   [](StreamController& c, Gate& g) {
                     g.Release(true);
                     EXPECT_TRUE(AdvanceUntil(c, [&] { return !c.loopActive(); }));
                     return StreamPhase::Closed;
                   },
                   "the camera said no"},
        OpeningRow{"CloseVideoAbandonsTheOpen",
                   [](StreamController& c, Gate& g) {
                     c.OnCloseVideo();
                     EXPECT_FALSE(c.loopActive());
                     // The source that opens afterwards is released, never started.
                     g.Release(false);
                     c.Advance(milliseconds(50));
                     return StreamPhase::Closed;
                   },
                   ""},
        OpeningRow{"SecondOpenWhileOpeningIsIgnored",
                   [](StreamController& c, Gate& g) {
                     c.OnOpenVideo();
                     EXPECT_EQ(c.phase(), StreamPhase::Opening);
                     g.Release(false);
                     EXPECT_TRUE(AdvanceUntil(c, [&] { return c.phase() == StreamPhase::Running; }));
                     return StreamPhase::Running;
                   },
                   ""}),
    RowName);

// An abandoned open is told so, and the next open of its source waits until it has ended (with
// the note saying so), as for the release of a source: it may hold the device the next one needs.
TEST(AbandonedOpening, IsCancelledAndTheNextOpenOfItsSourceWaitsForIt) {
  StreamSettings settings;
  settings.FillTables();
  testing::RecordingPanel panel;
  struct Trace {
    std::mutex mutex;
    std::condition_variable changed;
    bool toldAbandoned = false;
    bool letGo = false;
    bool firstEnded = false;
    int opens = 0;
    bool firstEndedAtSecond = false;
  };
  auto trace = std::make_shared<Trace>();
  {
    StreamController controller(settings, panel, "held camera");
    controller.SetSourceOpener(
        [trace](const std::string&, std::string& error) -> std::unique_ptr<FrameSource> {
          std::unique_lock lock(trace->mutex);
          if (++trace->opens == 2) {
            trace->firstEndedAtSecond = trace->firstEnded;
            lock.unlock();
            return OpenSource("pattern:fast", error);
          }
          // The first open holds its device until the test lets it go, once it was abandoned.
          lock.unlock();
          while (!OpenAbandoned()) std::this_thread::sleep_for(milliseconds(1));
          lock.lock();
          trace->toldAbandoned = true;
          trace->changed.wait(lock, [&] { return trace->letGo; });
          trace->firstEnded = true;
          error = "abandoned";
          return nullptr;
        });
    controller.OnOpenVideo();
    ASSERT_EQ(controller.phase(), StreamPhase::Opening);
    controller.OnCloseVideo();
    controller.OnOpenVideo();
    EXPECT_TRUE(AdvanceUntil(controller, [&] {
      return LastNote(panel) == "waiting for the release of held camera";
    })) << LastNote(panel);
    {
      std::lock_guard lock(trace->mutex);
      EXPECT_TRUE(trace->toldAbandoned);
      EXPECT_EQ(trace->opens, 1);
      trace->letGo = true;
      trace->changed.notify_all();
    }
    EXPECT_TRUE(AdvanceUntil(controller, [&] { return controller.phase() == StreamPhase::Running; }));
    std::lock_guard lock(trace->mutex);
    EXPECT_EQ(trace->opens, 2);
    EXPECT_TRUE(trace->firstEndedAtSecond);
  }
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(2);
  while (ThreadsLeftBehind() > 0 && SteadyClock::now() < giveUp) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(ThreadsLeftBehind(), 0);
}

}  // namespace
}  // namespace morvik
