#include "panel/finishing_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/support/row_name.h"

namespace morvik {
namespace {

// What the user (or the record) does once the window shows, and what the wait returns.
struct WaitRow {
  const char* name;
  bool finishedAtOnce;  // the record is done before the wait starts
  bool pressEsc;        // else the record finishes while the window shows
  bool returns;
};

class FinishingWindow : public ::testing::TestWithParam<WaitRow> {};

QDialog* ShownWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QStringLiteral("finishingRecord") && w->isVisible()) {
      return qobject_cast<QDialog*>(w);
    }
  }
  return nullptr;
}

TEST_P(FinishingWindow, SaysWhatItWaitsForUntilTheRecordIsDoneOrEscEndsIt) {
  const WaitRow& row = GetParam();
  bool finished = row.finishedAtOnce;
  QString shownText;
  bool seen = false;
  // Looks for the window as the wait's own event loop runs.
  QTimer act;
  act.setInterval(10);
  QObject::connect(&act, &QTimer::timeout, [&] {
    QDialog* window = ShownWindow();
    if (window == nullptr || seen) return;
    seen = true;
    if (const QLabel* label = window->findChild<QLabel*>()) shownText = label->text();
    if (row.pressEsc) {
      QTest::keyClick(window, Qt::Key_Escape);
    } else {
      finished = true;
    }
  });
  act.start();
  // A wait that never ends fails the test instead of holding it up.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] { finished = true; });
  guard.start(20000);
  EXPECT_EQ(panel::WaitForRecordsWithNote([&] { return finished; }), row.returns);
  EXPECT_EQ(seen, !row.finishedAtOnce);
  if (!row.finishedAtOnce) {
    EXPECT_EQ(shownText.toStdString(), "finishing the recording's record");
  }
  EXPECT_EQ(ShownWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, FinishingWindow,
                         ::testing::Values(WaitRow{"RecordAlreadyDone", true, false, true},
                                           WaitRow{"RecordDoneWhileShown", false, false, true},
                                           WaitRow{"EscEndsTheWait", false, true, false}),
                         RowName);

}  // namespace
}  // namespace morvik
