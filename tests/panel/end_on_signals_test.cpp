// A signal that asks the process to end ends the panel as its cancel command does, from
// whatever the panel is showing, and only once: the next signal finds the default action.
#include "app/end_on_signals.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <functional>

#include "panel/panel_dialog.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

struct SignalCase {
  const char* name;
  int signal;
  // Run once the panel is up; raises `signal` at the moment the row is about.
  std::function<void(Cmorvik_zi1Dlg&, int)> act;
  int ignored = 0;  // a signal ignored before the program starts, if any
};

constexpr int kEnding[] = {SIGTERM, SIGINT, SIGHUP};

// The handler in place for `signal` now.
void (*HandlerOf(int signal))(int) {
  struct sigaction now = {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// Each row starts from the default actions (a shell may have started the tests with some
// ignored) and leaves the ones it found.
class EndOnSignalsTable : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < std::size(kEnding); ++i) {
      struct sigaction action = {};
      action.sa_handler = kEnding[i] == GetParam().ignored ? SIG_IGN : SIG_DFL;
      sigaction(kEnding[i], &action, &found_[i]);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kEnding); ++i) sigaction(kEnding[i], &found_[i], nullptr);
  }
  // The action a signal should have when no handler of the panel's is in place.
  void (*Plain(int signal))(int) { return signal == GetParam().ignored ? SIG_IGN : SIG_DFL; }

 private:
  struct sigaction found_[std::size(kEnding)] = {};
};

TEST_P(EndOnSignalsTable, EndsThePanelAsItsCancelCommand) {
  const SignalCase& row = GetParam();
  int result = -1;
  {
    Cmorvik_zi1Dlg panel("pattern:fast");
    const EndOnSignals ending(&panel);
    for (const int s : kEnding) EXPECT_EQ(HandlerOf(s) == Plain(s), s == row.ignored) << s;
    QTimer::singleShot(0, &panel, [&] { row.act(panel, row.signal); });
    // A panel that does not end fails the row instead of holding the test.
    QTimer::singleShot(10000, &panel, [&] { panel.done(-1); });
    result = panel.exec();
    EXPECT_EQ(ending.received(), row.signal);
    // Handled once: a second signal of any kind ends the process at once.
    for (const int s : kEnding) EXPECT_EQ(HandlerOf(s), Plain(s)) << s;
  }
  EXPECT_EQ(result, QDialog::Rejected);
  for (const int s : kEnding) EXPECT_EQ(HandlerOf(s), Plain(s)) << s;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EndOnSignalsTable,
    ::testing::Values(
        SignalCase{"TerminatedWhileClosed", SIGTERM,
                   [](Cmorvik_zi1Dlg&, int s) { std::raise(s); }},
        SignalCase{"InterruptedWhileStreaming", SIGINT,
                   [](Cmorvik_zi1Dlg& panel, int s) {
                     panel.OnOpenVideo();
                     QTimer::singleShot(300, &panel, [s] { std::raise(s); });
                   }},
        // A box of the panel's own, open over it, is answered first.
        SignalCase{"HungUpWithABoxOpen", SIGHUP,
                   [](Cmorvik_zi1Dlg& panel, int s) {
                     QMessageBox box(QMessageBox::Information, "morvik_zi1", "Saved",
                                     QMessageBox::Ok, &panel);
                     QTimer::singleShot(100, &panel, [s] { std::raise(s); });
                     box.exec();
                   }},
        // Started under nohup: a hang-up goes by; the next signal that asks still ends it.
        SignalCase{"HangUpIgnoredFromTheStart", SIGTERM,
                   [](Cmorvik_zi1Dlg& panel, int s) {
                     std::raise(SIGHUP);
                     QTimer::singleShot(200, &panel, [s] { std::raise(s); });
                   },
                   SIGHUP}),
    RowName);

}  // namespace
}  // namespace morvik
