/*
 * Drives a real panel dialog through its widgets and compares what it shows, saves and reports
 * with tables of expected rows. The test bodies build their own PanelFixture, so one row's edits
 * do not reach the next. The early suites inspect the freshly opened window, the middle ones send
 * keys or move the focus, and the last ones change fields and lists, then read settings() or the
 * messages caught by the sink. The keyboard tests need the panel to be the active window, and a
 * QApplication must exist before the first fixture.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <string>
#include <vector>

#include "panel/dialog_units.h"
#include "stream/controls.h"
#include "tests/panel/panel_support.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace c = control;
using testing::PanelFixture;

// The text a control shows, whatever its kind.
QString ShownText(QWidget* w) {
  // qobject_cast gives null for a widget of another class, so the first matching kind decides. An
  // editable combo box answers with the text in its field. A kind not listed falls through to a
  // null QString, which compares equal to an empty text.
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* l = qobject_cast<QComboBox*>(w)) return l->currentText();
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  if (auto* f = qobject_cast<QLabel*>(w)) return f->text();
  return {};
}

struct ControlCase {
  const char* name;
  // Passed to panel->control(). The placeholder rows give plain numbers here instead of named
  // constants.
  int id;
  const char* text;
  int x, y, width, height;  // dialog units
  bool enabled;
};

// Carries just the row. The panel is built in the test body, so it is destroyed before the next
// row starts.
class InitialControlTest : public ::testing::TestWithParam<ControlCase> {};

TEST_P(InitialControlTest, ShowsItsTextAtItsPlace) {
  const ControlCase& row = GetParam();
  PanelFixture f;
  QWidget* w = f.panel->control(row.id);
  // The fatal form ends the test here, because the lines below use the pointer.
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ShownText(w), QString::fromUtf8(row.text));
  // geometry() is relative to the parent widget, so the menu bar's height is not added here,
  // unlike in the FixedClientSize check. The expected rectangle is converted with this panel's own
  // base units, which keeps pixel numbers out of the table.
  EXPECT_EQ(w->geometry(),
            panel::DluRect(row.x, row.y, row.width, row.height, f.panel->baseUnits()));
  EXPECT_EQ(w->isEnabled(), row.enabled);
}

// Texts are compared character for character, so a caption changed in the panel must change here
// too. gtest requires the case names to be unique in the suite and made of letters, digits or
// underscores. The placeholder columns have rows for their two ends: from y 46 to y 276 fits five
// steps of 46, one unit more than the height of 45.
INSTANTIATE_TEST_SUITE_P(
    Rows, InitialControlTest,
    ::testing::Values(
        ControlCase{"OpenVideo", c::kOpenVideo, "Open Video", 206, 7, 44, 16, true},
        ControlCase{"Capture", c::kCapture, "Capture", 252, 7, 41, 16, true},
        ControlCase{"CloseVideo", c::kCloseVideo, "Close Video", 295, 7, 44, 16, true},
        ControlCase{"Exit", c::kExit, "Exit", 341, 7, 33, 16, true},
        ControlCase{"ModelList", c::kColorModelList, "Relative RGB Levels", 472, 11, 100, 12, true},
        ControlCase{"CameraWidth", c::kCameraWidth, "640", 44, 193, 31, 12, true},
        ControlCase{"CameraHeight", c::kCameraHeight, "480", 76, 193, 31, 12, true},
        ControlCase{"Rate", c::kFramesPerSecond, "5", 108, 193, 31, 12, true},
        ControlCase{"ImageWidth", c::kImageWidth, "640", 44, 207, 31, 12, true},
        ControlCase{"ImageHeight", c::kImageHeight, "480", 76, 207, 31, 12, true},
        ControlCase{"FormatList", c::kColorFormatList, "3RGB->1BW 8U", 141, 207, 61, 12, true},
        ControlCase{"Difference", c::kDifferencePercent, "4", 424, 170, 21, 12, true},
        ControlCase{"SobelX", c::kSobelX, "1", 503, 170, 21, 12, true},
        ControlCase{"SobelY", c::kSobelY, "0", 545, 170, 21, 12, true},
        ControlCase{"MeasuredRate", c::kMeasuredFps, "", 108, 207, 31, 12, true},
        ControlCase{"Status", c::kStatus, "Closed", 141, 193, 61, 12, true},
        ControlCase{"SourceFrame", c::kSourceFrame, "Video Source  ->", 7, 25, 197, 136, true},
        ControlCase{"ColorFrame", c::kColorFrame, "Video Source -> Color Modle", 379, 25, 197, 136,
                    true},
        ControlCase{"EdgeFrame", c::kEdgeFrame, "Color Model -> Edge Detection", 379, 185, 197, 136,
                    true},
        ControlCase{"FirstPlaceholder", 1005, "PYRH1", 225, 46, 60, 45, true},
        ControlCase{"LastLeftPlaceholder", 1010, "PYRH6", 225, 276, 60, 45, true},
        ControlCase{"FirstRightPlaceholder", 1011, "ObjectH1", 292, 46, 60, 45, true},
        ControlCase{"LastPlaceholder", 1016, "ObjectH6", 292, 276, 60, 45, true}),
    RowName);

struct ListCase {
  const char* name;
  int id;
  // Expected entries from index 0 up. The first one must also be the selected one.
  std::vector<QString> entries;
};

class InitialListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(InitialListTest, HasItsEntriesInOrderWithTheFirstSelected) {
  PanelFixture f;
  // The id must name a combo box: list() returns null for other kinds, and the result is used at
  // once.
  QComboBox* list = f.list(GetParam().id);
  std::vector<QString> entries;
  // Collecting the texts first lets one comparison check number, order and spelling together.
  for (int i = 0; i < list->count(); ++i) entries.push_back(list->itemText(i));
  EXPECT_EQ(entries, GetParam().entries);
  EXPECT_EQ(list->currentIndex(), 0);
  // TypedModelTextTest relies on this, since setEditText() does nothing on a list that is not
  // editable.
  EXPECT_TRUE(list->isEditable());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InitialListTest,
    ::testing::Values(ListCase{"Formats", c::kColorFormatList, {"3RGB->1BW 8U", "RGB 8U", "BW 8U"}},
                      ListCase{"Models",
                               c::kColorModelList,
                               {"Relative RGB Levels", "Max. of RGB Level", "Min. of RGB Level"}}),
    RowName);

// A label or group box and where it sits.
struct StaticCase {
  const char* name;
  const char* text;
  int x, y, width, height;
  // Selects the class to search: true looks for a QGroupBox by title, false for a QLabel by text.
  bool group;
};

class StaticTextTest : public ::testing::TestWithParam<StaticCase> {};

TEST_P(StaticTextTest, IsPlacedWithItsExactText) {
  const StaticCase& row = GetParam();
  PanelFixture f;
  const QRect expected = panel::DluRect(row.x, row.y, row.width, row.height, f.panel->baseUnits());
  const QString text = QString::fromUtf8(row.text);
  // These widgets are looked up by text and place, not by id. Counting the matches instead of
  // stopping at the first makes a widget created twice fail as well as a missing one.
  int found = 0;
  if (row.group) {
    // findChildren() searches nested widgets too, but geometry() counts from the direct parent.
    // The "% Difer. :" label at (381, 173) lies inside the Difference box at (379, 164), yet both
    // are expected in the same coordinates. Making the label a child of the box would turn its
    // position into about (2, 9) units and break the match.
    for (QGroupBox* g : f.panel->findChildren<QGroupBox*>()) {
      if (g->title() == text && g->geometry() == expected) ++found;
    }
  } else {
    for (QLabel* l : f.panel->findChildren<QLabel*>()) {
      if (l->text() == text && l->geometry() == expected) ++found;
    }
  }
  EXPECT_EQ(found, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StaticTextTest,
    ::testing::Values(StaticCase{"VideoSource", "Video Source", 71, 15, 57, 9, false},
                      StaticCase{"ModelTitle", "MORVIK Color Model", 379, 14, 88, 9, false},
                      StaticCase{"Matrix", "TAL Matrix (to developed)", 227, 31, 123, 9, false},
                      StaticCase{"Configuration", "Configuration", 7, 170, 198, 54, true},
                      StaticCase{"Color", "Color", 151, 182, 27, 9, false},
                      StaticCase{"Camera", "Camera", 10, 194, 31, 10, false},
                      StaticCase{"Difference", "Difference", 379, 164, 77, 20, true},
                      StaticCase{"DifferLabel", "% Difer. :", 381, 173, 35, 9, false},
                      StaticCase{"Sobel", "Sobel", 466, 164, 108, 20, true},
                      StaticCase{"Y", "Y:", 530, 173, 10, 9, false},
                      StaticCase{"Notes", "Notes", 7, 229, 214, 59, true}),
    RowName);

// The window as a whole: caption, frame, size, place, menu and picture.
struct WindowCase {
  const char* name;
  // Receives the panel already shown. An ASSERT in such a function returns from that function
  // alone, which is enough here because the test does nothing after the call.
  std::function<void(Cmorvik_zi1Dlg&)> check;
};

class PanelWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PanelWindowTest, Holds) {
  PanelFixture f;
  GetParam().check(*f.panel);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PanelWindowTest,
    ::testing::Values(
        WindowCase{"Caption", [](Cmorvik_zi1Dlg& p) { EXPECT_EQ(p.windowTitle(), "morvik_zi1"); }},
        WindowCase{"MinimizeButNoMaximize",
                   [](Cmorvik_zi1Dlg& p) {
                     // The window flags are a bit set, so both hints are tested separately: one
                     // must be present and the other absent.
                     EXPECT_TRUE(p.windowFlags() & Qt::WindowMinimizeButtonHint);
                     EXPECT_FALSE(p.windowFlags() & Qt::WindowMaximizeButtonHint);
                   }},
        WindowCase{"FixedClientSize",
                   [](Cmorvik_zi1Dlg& p) {
                     // 583 by 328 units is the area below the menu bar. The bar's height is read
                     // from the live widget, because it depends on style and font, and is added to
                     // the height alone. If the area came to 656 pixels high and the bar to 22,
                     // the panel would have to be 678 high.
                     const QSize client = panel::DluRect(0, 0, 583, 328, p.baseUnits()).size();
                     const int menu = p.findChild<QMenuBar*>()->height();
                     // Equal minimum and maximum sizes are what keep the user from resizing the
                     // window.
                     EXPECT_EQ(p.minimumSize(), p.maximumSize());
                     EXPECT_EQ(p.size(), QSize(client.width(), client.height() + menu));
                   }},
        WindowCase{"TopLeftCorner", [](Cmorvik_zi1Dlg& p) { EXPECT_EQ(p.pos(), QPoint(0, 0)); }},
        WindowCase{"MenusBeforeHelpAbout",
                   [](Cmorvik_zi1Dlg& p) {
                     // The specified menu stays last; the added ones come before it.
                     QMenuBar* bar = p.findChild<QMenuBar*>();
                     QStringList titles;
                     for (QAction* menu : bar->actions()) titles << menu->text();
                     // The ampersands mark the keyboard mnemonics and are part of the action text.
                     // The parentheses around the list are needed: without them the preprocessor
                     // would split the macro's arguments at the commas inside the braces.
                     EXPECT_EQ(titles, (QStringList{"&Source", "&Capture", "&View", "&Help"}));
                     QAction* help = bar->actions().back();
                     EXPECT_EQ(help->text(), "&Help");
                     // Checked fatally first, because the next lines index the only entry.
                     ASSERT_EQ(help->menu()->actions().size(), 1);
                     EXPECT_EQ(help->menu()->actions()[0]->text(), "&About");
                     // The action carries its command id in data(), so the entry is tied to the
                     // command as well as to its text.
                     EXPECT_EQ(help->menu()->actions()[0]->data().toInt(), c::kAboutMenu);
                   }},
        WindowCase{"PictureAtBitmapSize",
                   [](Cmorvik_zi1Dlg& p) {
                     auto* picture = p.findChild<QLabel*>("picture131");
                     ASSERT_NE(picture, nullptr);
                     // The size is in fixed pixels, while the position comes from dialog units.
                     // Only the corner of the converted rectangle is used, so its 69 by 30 units
                     // do not affect the expected size.
                     EXPECT_EQ(picture->size(), QSize(120, 59));
                     EXPECT_EQ(picture->pos(),
                               panel::DluRect(7, 291, 69, 30, p.baseUnits()).topLeft());
                   }},
        WindowCase{"IconInThreeSizes",
                   [](Cmorvik_zi1Dlg& p) {
                     // Further sizes in the icon are allowed; the check asks just for these three.
                     const QList<QSize> sizes = p.windowIcon().availableSizes();
                     EXPECT_TRUE(sizes.contains(QSize(48, 48)));
                     EXPECT_TRUE(sizes.contains(QSize(32, 32)));
                     EXPECT_TRUE(sizes.contains(QSize(16, 16)));
                   }},
        WindowCase{"OpenVideoHasTheFocus",
                   [](Cmorvik_zi1Dlg& p) { EXPECT_EQ(p.focusWidget(), p.control(c::kOpenVideo)); }},
        WindowCase{"TheFocusedButtonIsTheOnlyDefault",
                   [](Cmorvik_zi1Dlg& p) {
                     // Comparing both sides as booleans covers the two directions at once: Open
                     // Video must be the default and the other buttons must not be. The streamed
                     // text tells which button failed.
                     for (QPushButton* b : p.findChildren<QPushButton*>()) {
                       EXPECT_EQ(b->isDefault(), b == p.control(c::kOpenVideo))
                           << b->text().toStdString();
                     }
                   }},
        WindowCase{"ReadOnlyFields",
                   [](Cmorvik_zi1Dlg& p) {
                     // These two fields are read-only rather than disabled. A disabled widget
                     // would be skipped by Tab, and TabOrderTest expects both as stops.
                     EXPECT_TRUE(qobject_cast<QLineEdit*>(p.control(c::kStatus))->isReadOnly());
                     EXPECT_TRUE(
                         qobject_cast<QLineEdit*>(p.control(c::kMeasuredFps))->isReadOnly());
                     EXPECT_FALSE(qobject_cast<QLineEdit*>(p.control(c::kSobelX))->isReadOnly());
                   }}),
    RowName);

// The tab order: from each working control, Tab reaches the next one and Backtab the one before.
struct TabCase {
  const char* name;
  int from;
  int next;
};

// One row covers a neighbouring pair in both directions.
class TabOrderTest : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabOrderTest, TabMovesToTheNextControl) {
  PanelFixture f;
  f.panel->control(GetParam().from)->setFocus(Qt::TabFocusReason);
  // The key goes to the application's focus widget, which is null while none of its windows is
  // active. That is why the fixture waits for activation before a test starts.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(f.panel->focusWidget(), f.panel->control(GetParam().next));
  // Starts from wherever Tab led, so a wrong forward step usually shows up in this check too.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(f.panel->focusWidget(), f.panel->control(GetParam().from));
}

// The rows form a closed ring: the next control of one row is the start of the following row, and
// the last row leads back to Open Video. A control inserted into the tab order therefore replaces
// one row with two.
INSTANTIATE_TEST_SUITE_P(
    Rows, TabOrderTest,
    ::testing::Values(TabCase{"OpenToCapture", c::kOpenVideo, c::kCapture},
                      TabCase{"CaptureToClose", c::kCapture, c::kCloseVideo},
                      TabCase{"CloseToExit", c::kCloseVideo, c::kExit},
                      TabCase{"ExitToModel", c::kExit, c::kColorModelList},
                      TabCase{"ModelToCameraWidth", c::kColorModelList, c::kCameraWidth},
                      TabCase{"CameraWidthToHeight", c::kCameraWidth, c::kCameraHeight},
                      TabCase{"CameraHeightToRate", c::kCameraHeight, c::kFramesPerSecond},
                      TabCase{"RateToImageWidth", c::kFramesPerSecond, c::kImageWidth},
                      TabCase{"ImageWidthToHeight", c::kImageWidth, c::kImageHeight},
                      TabCase{"ImageHeightToFormat", c::kImageHeight, c::kColorFormatList},
                      TabCase{"FormatToDifference", c::kColorFormatList, c::kDifferencePercent},
                      TabCase{"DifferenceToX", c::kDifferencePercent, c::kSobelX},
                      TabCase{"XToY", c::kSobelX, c::kSobelY},
                      TabCase{"YToMeasuredRate", c::kSobelY, c::kMeasuredFps},
                      TabCase{"MeasuredRateToStatus", c::kMeasuredFps, c::kStatus},
                      TabCase{"StatusWrapsToOpen", c::kStatus, c::kOpenVideo}),
    RowName);

// A key pressed with the focus somewhere, and how the panel answers.
struct KeyCase {
  const char* name;
  int focus;
  std::vector<std::pair<int, QString>> texts;  // field texts before the key
  Qt::Key key;
  bool ends;
  int result;  // QDialog result when it ends
  // The expected messages in order; an empty list means that none may appear.
  std::vector<std::string> messages;
  bool opens = false;  // the key pressed "Open Video"
};

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTest, AnswersTheKey) {
  const KeyCase& row = GetParam();
  PanelFixture f;
  // setText() enters the text without key presses, so values that are refused later can be set up
  // directly.
  for (const auto& [id, text] : row.texts) f.edit(id)->setText(text);
  // Focus moves after the texts are in place, so the key meets the finished state.
  f.panel->control(row.focus)->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(QApplication::focusWidget(), row.key);
  QTest::qWait(20);  // any deferred focus handler runs
  EXPECT_EQ(f.ended(), row.ends);
  // The result is compared just for rows that end the panel. The 0 in the others is a filler.
  if (row.ends) {
    EXPECT_EQ(f.panel->result(), row.result);
  }
  // Comparing the whole list also catches a message shown twice.
  EXPECT_EQ(f.sink.texts(), row.messages);
  // A started stream disables the camera fields.
  EXPECT_EQ(!f.panel->control(c::kCameraWidth)->isEnabled(), row.opens);
}

// Enter presses the focused button, while in a field or the model list it acts as Exit. Exit
// checks the fields first: with image height 50, below the minimum of 120, the panel stays open
// and reports it, although the focus is in the camera width. Escape with the same 50 ends the
// panel without a message.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyTest,
    ::testing::Values(
        KeyCase{"EnterOnOpenVideoPressesIt", c::kOpenVideo, {}, Qt::Key_Return, false, 0, {}, true},
        KeyCase{"SpaceOnOpenVideoPressesIt", c::kOpenVideo, {}, Qt::Key_Space, false, 0, {}, true},
        KeyCase{
            "KeypadEnterOnCloseVideoPressesIt", c::kCloseVideo, {}, Qt::Key_Enter, false, 0, {}},
        KeyCase{"EnterOnExitEnds", c::kExit, {}, Qt::Key_Return, true, QDialog::Accepted, {}},
        KeyCase{"EnterInAFieldIsExit",
                c::kCameraWidth,
                {},
                Qt::Key_Return,
                true,
                QDialog::Accepted,
                {}},
        KeyCase{"KeypadEnterInDetectorFieldIsExit",
                c::kSobelX,
                {},
                Qt::Key_Enter,
                true,
                QDialog::Accepted,
                {}},
        KeyCase{"EnterInTheModelListIsExit",
                c::kColorModelList,
                {},
                Qt::Key_Return,
                true,
                QDialog::Accepted,
                {}},
        KeyCase{"EnterWithAnInvalidFieldStaysOpen",
                c::kCameraWidth,
                {{c::kImageHeight, "50"}},
                Qt::Key_Return,
                false,
                0,
                {"Enter an integer between 120 and 1080."}},
        KeyCase{"EscapeIsCancelEvenWhenInvalid",
                c::kImageHeight,
                {{c::kImageHeight, "50"}},
                Qt::Key_Escape,
                true,
                QDialog::Rejected,
                {}},
        KeyCase{"EscapeOnAButton", c::kCapture, {}, Qt::Key_Escape, true, QDialog::Rejected, {}}),
    RowName);

// The image height of 50 would stop Exit, so closing without a message shows that this path does
// not validate.
TEST(PanelCloseTest, ClosingFromTheCaptionIsTheCancelCommand) {
  PanelFixture f;
  f.edit(c::kImageHeight)->setText("50");
  // close() returns true when the widget accepted the close event.
  EXPECT_TRUE(f.panel->close());
  EXPECT_TRUE(f.ended());
  EXPECT_EQ(f.panel->result(), QDialog::Rejected);
  EXPECT_TRUE(f.sink.shown.empty());
}

// Typing into a digits-only field: the characters that stay.
struct TypingCase {
  const char* name;
  int id;
  const char* typed;
  // The whole field text afterwards, not just the last characters, since the field is emptied
  // before typing.
  const char* kept;
  Qt::KeyboardModifiers held = Qt::NoModifier;  // held while every character is typed
};

class DigitsOnlyTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(DigitsOnlyTest, RefusesTypedNonDigits) {
  PanelFixture f;
  QLineEdit* edit = f.edit(GetParam().id);
  edit->setFocus();
  // The fields start with values such as "640", and typed digits would otherwise join them.
  edit->clear();
  QTest::keyClicks(edit, QString::fromUtf8(GetParam().typed), GetParam().held);
  EXPECT_EQ(edit->text(), QString::fromUtf8(GetParam().kept));
}

// Refused characters drop out one by one and the rest stay, so "6a4b0" leaves "640" and "29.97"
// leaves "2997". With Alt held even digits are refused, whereas the keypad modifier merely tells
// where a digit came from and lets it in.
INSTANTIATE_TEST_SUITE_P(
    Rows, DigitsOnlyTest,
    ::testing::Values(TypingCase{"Digits", c::kCameraWidth, "1280", "1280"},
                      TypingCase{"Letters", c::kImageWidth, "6a4b0", "640"},
                      TypingCase{"MinusSign", c::kSobelX, "-1", "1"},
                      TypingCase{"PlusSign", c::kSobelY, "+2", "2"},
                      TypingCase{"DecimalPoint", c::kFramesPerSecond, "29.97", "2997"},
                      TypingCase{"Blank", c::kDifferencePercent, "1 0", "10"},
                      TypingCase{"AltLetters", c::kImageWidth, "abc.", "", Qt::AltModifier},
                      TypingCase{"AltDigits", c::kCameraWidth, "640", "", Qt::AltModifier},
                      TypingCase{"SuperLetters", c::kSobelX, "x.", "", Qt::MetaModifier},
                      TypingCase{"KeypadDigits", c::kSobelY, "12", "12", Qt::KeypadModifier}),
    RowName);

// Ctrl chords are the field's own shortcuts: Ctrl+A selects the text the next digit replaces.
TEST(DigitsOnlyChordTest, CtrlChordsReachTheField) {
  PanelFixture f;
  QLineEdit* edit = f.edit(c::kImageHeight);
  edit->setFocus();
  edit->setText(QStringLiteral("480"));
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  // setText() leaves the cursor at the end, so if Ctrl+A had been swallowed the field would now
  // read "4807".
  QTest::keyClicks(edit, QStringLiteral("7"));
  EXPECT_EQ(edit->text(), "7");
}

TEST(DigitsOnlyPasteTest, PastedTextGoesInAndTheTransferChecksIt) {
  PanelFixture f;
  QLineEdit* edit = f.edit(c::kDifferencePercent);
  edit->setFocus();
  // The initial "4" has to be selected, or the paste would add to it instead of replacing it.
  edit->selectAll();
  // The clipboard belongs to the application, not to the fixture, so this text outlives the test.
  QApplication::clipboard()->setText(QStringLiteral("7 percent"));
  edit->paste();
  EXPECT_EQ(edit->text(), "7 percent");
  // Leaving the field starts the transfer. From "7 percent" it takes the leading number, 7, and
  // accepts it without a message.
  f.panel->control(c::kSobelX)->setFocus(Qt::TabFocusReason);
  QTest::qWait(20);
  EXPECT_EQ(f.panel->settings().differencePercent, 7);
  EXPECT_TRUE(f.sink.shown.empty());
}

// The data exchange through the widgets: a field's text, the way the focus leaves it, and the
// message, icon, title and focus that follow.
struct WidgetExchangeCase {
  const char* name;
  int id;
  QString text;
  int leaveTo;  // where the focus goes; the detector field's handler runs on the way
  // Empty when the transfer must succeed silently.
  std::string message;
  // The same control as leaveTo after a success, or the field at fault after a failure.
  int focusAfter;
};

class WidgetExchangeTest : public ::testing::TestWithParam<WidgetExchangeCase> {};

TEST_P(WidgetExchangeTest, LeavingADetectorFieldTransfers) {
  const WidgetExchangeCase& row = GetParam();
  PanelFixture f;
  f.edit(row.id)->setText(row.text);
  // The transfer is tied to leaving a detector field, so the focus passes through this one
  // whichever field the row filled. A bad image width is thus found without that field having had
  // the focus.
  f.panel->control(c::kDifferencePercent)->setFocus(Qt::OtherFocusReason);
  f.panel->control(row.leaveTo)->setFocus(Qt::TabFocusReason);
  QTest::qWait(20);
  if (row.message.empty()) {
    EXPECT_TRUE(f.sink.shown.empty());
  } else {
    // Needed before indexing. Exactly one message also means that sending the focus back does not
    // report the error a second time.
    ASSERT_EQ(f.sink.shown.size(), 1u);
    EXPECT_EQ(f.sink.shown[0].text.toStdString(), row.message);
    EXPECT_EQ(f.sink.shown[0].icon, panel::MessageIcon::Warning);
    EXPECT_EQ(f.sink.shown[0].title, "morvik_zi1");
    QLineEdit* failing = f.edit(row.focusAfter);
    EXPECT_EQ(f.panel->focusWidget(), failing);
    // The failing text is fully selected, so the next typed character replaces it. For the empty
    // field both sides are empty.
    EXPECT_EQ(failing->selectedText(), failing->text());
  }
  EXPECT_EQ(f.panel->focusWidget(), f.panel->control(row.focusAfter));
}

// The range rows lie just outside their limits: 2000 is above 1920 and 0.5 is below 1. The rate is
// called pasted because typing would lose its decimal point.
INSTANTIATE_TEST_SUITE_P(
    Rows, WidgetExchangeTest,
    ::testing::Values(
        WidgetExchangeCase{"ValidValue", c::kDifferencePercent, "50", c::kSobelX, "", c::kSobelX},
        WidgetExchangeCase{"EmptyDifference", c::kDifferencePercent, "", c::kSobelX,
                           "Enter an integer.", c::kDifferencePercent},
        WidgetExchangeCase{"ImageWidthTooLarge", c::kImageWidth, "2000", c::kSobelX,
                           "Enter an integer between 160 and 1920.", c::kImageWidth},
        WidgetExchangeCase{"PastedFractionalRate", c::kFramesPerSecond, "0.5", c::kOpenVideo,
                           "Enter a number between 1 and 30.", c::kFramesPerSecond}),
    RowName);

TEST(ColorFormatChangeTest, ChoosingAFormatReloadsTheFields) {
  PanelFixture f;
  f.edit(c::kCameraHeight)->setText(QStringLiteral("720"));
  QComboBox* formats = f.list(c::kColorFormatList);
  formats->setCurrentIndex(2);
  // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
  // the test emits it to run the panel's handler.
  emit formats->activated(2);
  EXPECT_EQ(f.panel->settings().colorFormatText, "BW 8U");
  // The 720 was set by program and had not been saved, so the reload puts the stored 480 back.
  EXPECT_EQ(f.edit(c::kCameraHeight)->text(), "480");
}

// A size the user typed survives the format change's load, as typed.
TEST(ColorFormatChangeTest, ATypedCameraSizeIsKept) {
  PanelFixture f;
  QLineEdit* height = f.edit(c::kCameraHeight);
  height->setFocus(Qt::OtherFocusReason);
  height->selectAll();
  // Key presses count as an edit by the user, which setText() does not. This is the difference
  // from the test above, where the new height is lost.
  QTest::keyClicks(height, QStringLiteral("1000"));
  QComboBox* formats = f.list(c::kColorFormatList);
  formats->setCurrentIndex(2);
  emit formats->activated(2);
  EXPECT_EQ(height->text(), "1000");
  // The typed size has reached the settings too, not just stayed on screen.
  EXPECT_EQ(f.panel->settings().cameraHeight, 1000);
  EXPECT_TRUE(f.sink.shown.empty());
}

// Works in the opposite direction to the format list: choosing a model saves the fields, so the 2
// put into Sobel Y is kept.
TEST(ColorModelChangeTest, ChoosingAModelSavesWithItsText) {
  PanelFixture f;
  f.edit(c::kSobelY)->setText(QStringLiteral("2"));
  QComboBox* models = f.list(c::kColorModelList);
  models->setCurrentIndex(2);
  emit models->activated(2);
  EXPECT_EQ(f.panel->settings().colorModelText, "Min. of RGB Level");
  EXPECT_EQ(f.panel->settings().sobelY, 2);
  EXPECT_EQ(f.panel->ColorModelSelection(), 2);
}

// Text typed into the model list's field, saved and loaded again.
struct TypedModelCase {
  const char* name;
  const char* typed;
  int selection;
  const char* shown;
};

class TypedModelTextTest : public ::testing::TestWithParam<TypedModelCase> {};

TEST_P(TypedModelTextTest, LoadSelectsTheFirstEntryItBegins) {
  PanelFixture f;
  QComboBox* models = f.list(c::kColorModelList);
  // Changes the text in the field but not the selected index, which is still 0 at this point.
  models->setEditText(QString::fromUtf8(GetParam().typed));
  // Transfer(true) saves the widgets into the settings and Transfer(false) loads them back. The
  // text is stored as typed; the load is what turns it into a list entry.
  ASSERT_TRUE(f.panel->Transfer(true));
  EXPECT_EQ(f.panel->settings().colorModelText, GetParam().typed);
  ASSERT_TRUE(f.panel->Transfer(false));
  EXPECT_EQ(models->currentIndex(), GetParam().selection);
  EXPECT_EQ(models->currentText(), QString::fromUtf8(GetParam().shown));
}

// Matching ignores case: "mi" finds "Min. of RGB Level" at index 2, and "rel" is completed to the
// entry at index 0. Nothing begins with "xyz", so the index stays 0 and the typed text remains in
// the field.
INSTANTIATE_TEST_SUITE_P(
    Rows, TypedModelTextTest,
    ::testing::Values(TypedModelCase{"PrefixOfAnotherEntry", "mi", 2, "Min. of RGB Level"},
                      TypedModelCase{"PrefixOfTheCurrentEntry", "rel", 0, "Relative RGB Levels"},
                      TypedModelCase{"NoEntryBeginsWithIt", "xyz", 0, "xyz"}),
    RowName);

}  // namespace
}  // namespace morvik
