// The Qt panel on the offscreen platform: Unicode digits and blanks, long texts and numbers
// beyond 32 bits pasted into a detector field, and "Exit", the cancel command and closing the
// window inside message boxes opened during a run and at odd moments of a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <ostream>
#include <string>

#include "stream/controls.h"
#include "tests/panel/panel_support.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

namespace morvik {
namespace {

namespace c = control;
using testing::PanelFixture;

// ---- Pasted text.

struct PasteRow {
  const char* name;
  QString pasted;
  const char* message;  // "" for none
  int percentAfter;
};

// Rows print as their names.
void PrintTo(const PasteRow& row, std::ostream* os) {
  *os << row.name;
}

class PastedText : public ::testing::TestWithParam<PasteRow> {};

TEST_P(PastedText, TransferChecksWhatWasPasted) {
  const PasteRow& row = GetParam();
  PanelFixture f;
  QLineEdit* edit = f.edit(c::kDifferencePercent);
  edit->setFocus();
  edit->selectAll();
  QApplication::clipboard()->setText(row.pasted);
  edit->paste();
  f.panel->control(c::kSobelX)->setFocus(Qt::TabFocusReason);
  QTest::qWait(20);
  if (*row.message == '\0') {
    EXPECT_TRUE(f.sink.shown.empty()) << f.sink.texts().front();
  } else {
    EXPECT_EQ(f.sink.texts(), std::vector<std::string>{row.message});
    EXPECT_EQ(f.panel->focusWidget(), edit);
  }
  EXPECT_EQ(f.panel->settings().differencePercent, row.percentAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PastedText,
    ::testing::Values(PasteRow{"FullwidthDigits", QString::fromUtf8("\xEF\xBC\x94\xEF\xBC\x92"),
                               "Enter an integer.", 4},
                      PasteRow{"ArabicIndicDigits", QString::fromUtf8("\xD9\xA4\xD9\xA2"),
                               "Enter an integer.", 4},
                      PasteRow{"NoBreakSpaceFirst",
                               QString::fromUtf8("\xC2\xA0"
                                                 "42"),
                               "Enter an integer.", 4},
                      PasteRow{"DigitThenFullwidthDigit", QString::fromUtf8("4\xEF\xBC\x92"), "",
                               4},
                      PasteRow{"TenThousandDigits", QString(10000, QChar('1')),
                               "Enter an integer between 0 and 100.", 4},
                      PasteRow{"Beyond32Bit", QStringLiteral("4294967296"),
                               "Enter an integer between 0 and 100.", 4},
                      PasteRow{"Blank", QStringLiteral(" "), "Enter an integer.", 4},
                      PasteRow{"BlanksAroundDigits", QStringLiteral("  12  "), "", 12}),
    RowName);

// ---- Ending commands inside message boxes and at odd moments of a run.

enum class Command { Exit, Cancel, CloseWindow };
enum class Trigger { CaptureMessage, DepthMessage, RangeWarning, Timer, WhileRunning };

struct EndRow {
  const char* name;
  const char* source;
  Trigger trigger;
  Command command;
  int delayMs;  // Trigger::Timer: when the command comes after "Open Video" (0: at the next turn)
  bool ends;    // false: the command is ignored while a transfer's warning is open
};

// Rows print as their names.
void PrintTo(const EndRow& row, std::ostream* os) {
  *os << row.name;
}

class EndingInPanel : public ::testing::TestWithParam<EndRow> {};

void Issue(Cmorvik_zi1Dlg& panel, Command command) {
  switch (command) {
    case Command::Exit:
      panel.OnExit();
      break;
    case Command::Cancel:
      panel.OnCancelButton();
      break;
    case Command::CloseWindow:
      panel.close();
      break;
  }
}

TEST_P(EndingInPanel, EndsOnceOrIsIgnored) {
  const EndRow& row = GetParam();
  const testing::ScratchFolder snapshots(testing::CurrentTestName());
  PanelFixture f(row.source);
  f.panel->controller().SetSnapshotFolder(snapshots.path());
  f.panel->controller().SetSnapshotClock([] { return int64_t(-11); });
  bool issued = false;
  f.sink.during = [&] {
    if (row.trigger == Trigger::Timer || row.trigger == Trigger::WhileRunning || issued) return;
    issued = true;
    Issue(*f.panel, row.command);
  };
  f.panel->OnOpenVideo();
  if (row.trigger == Trigger::Timer) {
    QTimer::singleShot(row.delayMs, f.panel.get(), [&] {
      issued = true;
      Issue(*f.panel, row.command);
    });
  }
  // A few passes; a slow machine may need longer for the first frame.
  QTest::qWait(60);
  if (row.trigger != Trigger::Timer && row.trigger != Trigger::DepthMessage) {
    for (int i = 0; i < 500 && f.panel->controller().phase() != StreamPhase::Running; ++i) {
      QTest::qWait(10);
    }
    ASSERT_EQ(f.panel->controller().phase(), StreamPhase::Running);
  }
  if (row.trigger == Trigger::WhileRunning) {
    issued = true;
    Issue(*f.panel, row.command);
  }
  if (row.trigger == Trigger::CaptureMessage) f.panel->OnCaptureImages();
  if (row.trigger == Trigger::RangeWarning) {
    f.edit(c::kDifferencePercent)->setText(QStringLiteral("abc"));
    f.panel->OnDetectorFieldKillFocus();
  }
  QTest::qWait(60);  // the loop would go on here if it were not stopped
  ASSERT_TRUE(issued);
  EXPECT_EQ(f.ended(), row.ends);
  if (row.ends) {
    EXPECT_EQ(f.panel->controller().phase(), StreamPhase::Closed);
    EXPECT_FALSE(f.panel->loopScheduled());
    EXPECT_EQ(f.panel->view(c::kSourceView), nullptr);
  } else {
    EXPECT_EQ(f.panel->controller().phase(), StreamPhase::Running);
    EXPECT_EQ(f.sink.texts(), std::vector<std::string>{"Enter an integer."});
    // Once the warning is gone the commands work again.
    f.panel->OnCancelButton();
    EXPECT_TRUE(f.ended());
  }
  EXPECT_EQ(f.panel->modalDepth(), 0);
}

constexpr const char* kPattern = "pattern:fast";

INSTANTIATE_TEST_SUITE_P(
    Rows, EndingInPanel,
    ::testing::Values(
        EndRow{"ExitInCaptureMessage", kPattern, Trigger::CaptureMessage, Command::Exit, 0, true},
        EndRow{"CancelInCaptureMessage", kPattern, Trigger::CaptureMessage, Command::Cancel, 0,
               true},
        EndRow{"CloseWindowInCaptureMessage", kPattern, Trigger::CaptureMessage,
               Command::CloseWindow, 0, true},
        EndRow{"ExitInDepthMessage", "pattern:fast,depth=16", Trigger::DepthMessage, Command::Exit,
               0, true},
        EndRow{"CloseWindowInDepthMessage", "pattern:fast,depth=16", Trigger::DepthMessage,
               Command::CloseWindow, 0, true},
        EndRow{"ExitInRangeWarningIsIgnored", kPattern, Trigger::RangeWarning, Command::Exit, 0,
               false},
        EndRow{"CancelInRangeWarningIsIgnored", kPattern, Trigger::RangeWarning, Command::Cancel, 0,
               false},
        EndRow{"ExitAtOnce", kPattern, Trigger::Timer, Command::Exit, 0, true},
        // Once the stream runs, between two passes' steps; every single moment of a pass is
        // covered step by step in the ending faults.
        EndRow{"ExitWhileRunning", kPattern, Trigger::WhileRunning, Command::Exit, 0, true},
        EndRow{"CancelWhileRunning", kPattern, Trigger::WhileRunning, Command::Cancel, 0, true},
        EndRow{"CloseWindowWhileRunning", kPattern, Trigger::WhileRunning, Command::CloseWindow, 0,
               true}),
    RowName);

}  // namespace
}  // namespace morvik
