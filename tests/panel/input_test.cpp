// The panel's answers to the mouse wheel, the menu bar's focus and typing right before a command.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenuBar>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <ostream>
#include <string>

#include "stream/controls.h"
#include "tests/panel/panel_support.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace c = control;
using testing::PanelFixture;

// ---- The wheel turns a list only while the list has the focus.

struct WheelCase {
  const char* name;
  int list;
  bool focused;
  int selectionAfter;  // after one notch down from the first entry
};

void PrintTo(const WheelCase& row, std::ostream* os) {
  *os << row.name;
}

class WheelTest : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelTest, TurnsAListOnlyWithTheFocus) {
  const WheelCase& row = GetParam();
  PanelFixture f;
  QComboBox* list = f.list(row.list);
  f.panel->control(row.focused ? row.list : c::kOpenVideo)->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(list->currentIndex(), 0);
  QWidget* under = list;
  const QPointF at = QPointF(under->rect().center());
  QWheelEvent wheel(at, QPointF(under->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(under, &wheel);
  EXPECT_EQ(list->currentIndex(), row.selectionAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WheelTest,
    ::testing::Values(WheelCase{"ModelsWithoutFocus", c::kColorModelList, false, 0},
                      WheelCase{"FormatsWithoutFocus", c::kColorFormatList, false, 0},
                      WheelCase{"ModelsWithFocus", c::kColorModelList, true, 1},
                      WheelCase{"FormatsWithFocus", c::kColorFormatList, true, 1}),
    RowName);

// ---- The menu bar taking the focus is no focus loss of a detector field.

struct MenuBarCase {
  const char* name;
  // What the user does once the menu bar holds the focus.
  std::function<void(PanelFixture&, QMenuBar*)> then;
  bool warns;  // "Enter an integer." for the emptied field
};

void PrintTo(const MenuBarCase& row, std::ostream* os) {
  *os << row.name;
}

class MenuBarFocusTest : public ::testing::TestWithParam<MenuBarCase> {};

TEST_P(MenuBarFocusTest, OnlyMovingToAnotherControlLeavesTheField) {
  PanelFixture f;
  QLineEdit* field = f.edit(c::kDifferencePercent);
  field->setFocus(Qt::OtherFocusReason);
  field->clear();
  QMenuBar* bar = f.panel->findChild<QMenuBar*>();
  // Alt pressed and released alone: the menu bar takes the keyboard focus.
  QTest::keyClick(field, Qt::Key_Alt);
  QTest::qWait(20);
  ASSERT_TRUE(bar->hasFocus());
  EXPECT_TRUE(f.sink.shown.empty());
  GetParam().then(f, bar);
  QTest::qWait(20);
  EXPECT_EQ(f.sink.texts(), GetParam().warns ? std::vector<std::string>{"Enter an integer."}
                                             : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MenuBarFocusTest,
    ::testing::Values(MenuBarCase{"EscapeGivesTheFocusBack",
                                  [](PanelFixture& f, QMenuBar* bar) {
                                    QTest::keyClick(bar, Qt::Key_Escape);
                                    QTest::qWait(20);
                                    EXPECT_EQ(f.panel->focusWidget(),
                                              f.panel->control(c::kDifferencePercent));
                                  },
                                  false},
                      MenuBarCase{"AltAgainGivesTheFocusBack",
                                  [](PanelFixture& f, QMenuBar* bar) {
                                    QTest::keyClick(bar, Qt::Key_Alt);
                                    QTest::qWait(20);
                                    EXPECT_EQ(f.panel->focusWidget(),
                                              f.panel->control(c::kDifferencePercent));
                                  },
                                  false},
                      MenuBarCase{"ClickOnAnotherControlLeavesTheField",
                                  [](PanelFixture& f, QMenuBar*) {
                                    f.panel->control(c::kSobelY)->setFocus(Qt::MouseFocusReason);
                                  },
                                  true}),
    RowName);

// ---- A typed value survives the command pressed right after it.

TEST(TypedValueTest, CloseVideoPressedRightAfterTypingKeepsTheValue) {
  PanelFixture f;
  QTest::mouseClick(f.button(c::kOpenVideo), Qt::LeftButton);
  ASSERT_FALSE(f.panel->control(c::kCameraWidth)->isEnabled());
  QLineEdit* field = f.edit(c::kDifferencePercent);
  field->setFocus(Qt::MouseFocusReason);
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("50"));
  // Press and release come back to back: the focus leaves the field on the press, and the
  // command's load follows on the release before the deferred save of the field runs.
  QTest::mouseClick(f.button(c::kCloseVideo), Qt::LeftButton);
  EXPECT_EQ(f.panel->settings().differencePercent, 50);
  EXPECT_EQ(field->text(), "50");
  QTest::qWait(20);
  EXPECT_EQ(f.panel->settings().differencePercent, 50);
  EXPECT_TRUE(f.panel->control(c::kCameraWidth)->isEnabled());
  EXPECT_TRUE(f.sink.shown.empty());
}

// ---- "Open Video" that finds no source says why in the status field.

TEST(OpenFailureTest, TheStatusFieldShowsTheReasonUntilASourceOpens) {
  PanelFixture f("file:/nonexistent/clip.avi");
  QTest::mouseClick(f.button(c::kOpenVideo), Qt::LeftButton);
  const std::string reason = f.panel->controller().lastOpenError();
  ASSERT_FALSE(reason.empty());
  QLineEdit* status = f.edit(c::kStatus);
  EXPECT_EQ(status->text().toStdString(), "Closed \u2013 " + reason);
  EXPECT_EQ(status->cursorPosition(), 0);
  EXPECT_EQ(status->toolTip(), status->text());
  // Nothing else changes: no message, the controls stay enabled, the data exchange keeps the
  // status text alone.
  EXPECT_TRUE(f.sink.shown.empty());
  EXPECT_TRUE(f.panel->control(c::kCameraWidth)->isEnabled());
  ASSERT_TRUE(f.panel->Transfer(true));
  EXPECT_EQ(f.panel->settings().statusText, "Closed");
  // A source that opens afterwards clears the reason.
  f.panel->controller().SetSourceText("pattern:fast");
  QTest::mouseClick(f.button(c::kOpenVideo), Qt::LeftButton);
  ASSERT_FALSE(f.panel->control(c::kCameraWidth)->isEnabled());
  EXPECT_EQ(status->text().indexOf(QStringLiteral("\u2013")), -1) << status->text().toStdString();
}

// ---- The color format list shows its text from the first character without the focus.

struct ListStartCase {
  const char* name;
  std::function<void(PanelFixture&)> leave;  // takes the focus away from the list
};

void PrintTo(const ListStartCase& row, std::ostream* os) {
  *os << row.name;
}

class ListStartTest : public ::testing::TestWithParam<ListStartCase> {};

TEST_P(ListStartTest, ShowsItsTextFromTheStartOnceLeft) {
  PanelFixture f;
  QComboBox* formats = f.list(c::kColorFormatList);
  QLineEdit* field = formats->lineEdit();
  // Tab into the list from the field before it: its text is selected and shown from its end.
  f.panel->control(c::kImageHeight)->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(f.edit(c::kImageHeight), Qt::Key_Tab);
  ASSERT_TRUE(formats->hasFocus());
  ASSERT_EQ(field->cursorPosition(), field->text().size());
  GetParam().leave(f);
  EXPECT_FALSE(formats->hasFocus());
  EXPECT_EQ(field->cursorPosition(), 0) << field->text().toStdString();
  EXPECT_FALSE(field->hasSelectedText());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ListStartTest,
    ::testing::Values(ListStartCase{"TabOnward",
                                    [](PanelFixture& f) {
                                      QTest::keyClick(f.list(c::kColorFormatList), Qt::Key_Tab);
                                    }},
                      ListStartCase{"DisabledByARun",
                                    [](PanelFixture& f) {
                                      f.panel->OnOpenVideo();
                                      QTRY_VERIFY_WITH_TIMEOUT(
                                          !f.list(c::kColorFormatList)->isEnabled(), 5000);
                                    }}),
    RowName);

// The drop-down gives every entry its whole text.
TEST(ListDropDownTest, IsWideEnoughForEveryEntry) {
  PanelFixture f;
  for (int id : {c::kColorFormatList, c::kColorModelList}) {
    QComboBox* list = f.list(id);
    list->showPopup();
    QAbstractItemView* view = list->view();
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 5000);
    for (int row = 0; row < list->count(); ++row) {
      const QModelIndex index = view->model()->index(row, 0);
      EXPECT_GE(view->viewport()->width(), view->sizeHintForIndex(index).width())
          << list->itemText(row).toStdString();
    }
    list->hidePopup();
  }
}

}  // namespace
}  // namespace morvik
