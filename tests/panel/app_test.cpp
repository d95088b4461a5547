/*
 * Tests what happens around the panel's start, plus the About box. Tables of rows feed the
 * argument parser and the display check, whose results are plain values compared with the row, so
 * those tests open no window. The About box tests build the real dialog: one measures its texts
 * and samples its painted pixels, the other compares its layout with dialog units and then closes
 * it from inside its own event loop. No state passes from one test to another; each builds its own
 * dialog or result.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "app/about_dialog.h"
#include "app/command_line.h"
#include "panel/dialog_units.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

using app::Action;

// The source and toolkit fields count for rows whose action is Run; for the other actions they are
// left empty and are not compared.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  Action action;
  std::string source;
  std::vector<std::string> toolkit;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ReadsTheArguments) {
  const CommandLineCase& row = GetParam();
  const app::CommandLine line = app::ParseCommandLine(row.args);
  EXPECT_EQ(line.action, row.action);
  // The error text must be filled exactly when the action is Error, so Help and Version have to
  // leave it empty as well.
  EXPECT_EQ(line.error.empty(), row.action != Action::Error) << line.error;
  if (row.action == Action::Run) {
    EXPECT_EQ(line.sourceText, row.source);
    EXPECT_EQ(line.toolkitArgs, row.toolkit);
  }
}

// Rows differ in small ways that matter. "--verbose" is consumed, so the toolkit list stays empty,
// while "-platform offscreen" is handed on in its order. After "--" a dashed name counts as a
// source, but "--source --" is an error because the double dash does not serve as the option's
// value. A source given twice is refused whether it comes by option, as a plain argument or after
// "--".
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoOptionsIsCameraZero", {}, Action::Run, "0", {}},
        CommandLineCase{"SourcePattern", {"--source", "pattern"}, Action::Run, "pattern", {}},
        CommandLineCase{
            "SourceWithEquals", {"--source=pattern:fast"}, Action::Run, "pattern:fast", {}},
        CommandLineCase{"TwoSourcesRefused", {"--source", "1", "--source", "pattern"}, Action::Error,
                        "", {}},
        CommandLineCase{"SourceAndPlainArgumentRefused", {"--source", "1", "clip.avi"},
                        Action::Error, "", {}},
        CommandLineCase{"VerboseRuns", {"--verbose", "--source", "pattern"}, Action::Run,
                        "pattern", {}},
        CommandLineCase{"ToolkitOptionsPassOn",
                        {"-platform", "offscreen", "--source", "pattern"},
                        Action::Run,
                        "pattern",
                        {"-platform", "offscreen"}},
        CommandLineCase{"Help", {"--help"}, Action::Help, "", {}},
        CommandLineCase{"HelpWinsOverVersion", {"--version", "--help"}, Action::Help, "", {}},
        CommandLineCase{"Version", {"--version"}, Action::Version, "", {}},
        CommandLineCase{"SourceWithoutText", {"--source"}, Action::Error, "", {}},
        CommandLineCase{
            "RefusedPatternOption", {"--source", "pattern:channels=7"}, Action::Error, "", {}},
        CommandLineCase{"UnknownOption", {"--sorce", "pattern"}, Action::Error, "", {}},
        CommandLineCase{
            "PlainArgumentIsTheSource", {"/videos/clip one.avi"}, Action::Run, "/videos/clip one.avi", {}},
        CommandLineCase{"PlainArgumentAfterToolkitOption",
                        {"-platform", "offscreen", "photo.png"},
                        Action::Run,
                        "photo.png",
                        {"-platform", "offscreen"}},
        CommandLineCase{"RefusedPlainArgument", {"pattern:channels=7"}, Action::Error, "", {}},
        CommandLineCase{"TwoPlainArguments", {"a.avi", "b.avi"}, Action::Error, "", {}},
        CommandLineCase{"DoubleDashMakesADashedNameTheSource",
                        {"-platform", "offscreen", "--", "-clip.avi"},
                        Action::Run,
                        "-clip.avi",
                        {"-platform", "offscreen"}},
        CommandLineCase{"OptionNamesAfterDoubleDashAreSources", {"--", "--help"}, Action::Run,
                        "--help", {}},
        CommandLineCase{"DoubleDashKeepsOneSource", {"--source", "pattern", "--", "a.avi"},
                        Action::Error, "", {}},
        CommandLineCase{"SourceValueStopsAtDoubleDash", {"--source", "--", "a.avi"},
                        Action::Error, "", {}}),
    RowName);

// Whether the panel can open where it is started, before Qt looks for a display.
struct DisplayCase {
  const char* name;
  std::vector<std::string> toolkit;
  app::DisplayEnvironment environment;
  const char* problem;  // the start of the line; "" when the panel can open
};

class DisplayProblemTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayProblemTest, SaysWhatIsMissing) {
  const DisplayCase& row = GetParam();
  const std::string problem = app::DisplayProblem(row.toolkit, row.environment);
  // An empty expectation needs an exact comparison: the prefix check below would accept every
  // text, since an empty prefix is found at position 0.
  if (*row.problem == '\0') {
    EXPECT_EQ(problem, "");
  } else {
    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // and leaves the rest of the line free to change.
    EXPECT_EQ(problem.rfind(row.problem, 0), 0u) << problem;
  }
}

// The two rows with just "wayland-0" differ in the last flag alone: true opens, false gives the
// message. With ":0" also set, the false flag does no harm. The two option rows have an empty
// environment, so the toolkit arguments by themselves must be enough.
INSTANTIATE_TEST_SUITE_P(
    Rows, DisplayProblemTest,
    ::testing::Values(
        DisplayCase{"XDisplay", {}, {"", ":0", "", false}, ""},
        DisplayCase{"XWaylandInAWaylandSession", {}, {"", ":0", "wayland-0", false}, ""},
        DisplayCase{"WaylandWithItsPlugin", {}, {"", "", "wayland-0", true}, ""},
        DisplayCase{"WaylandWithoutPluginOrXWayland",
                    {},
                    {"", "", "wayland-0", false},
                    "this Wayland session has no X display"},
        DisplayCase{"NoDisplayAtAll", {}, {"", "", "", false}, "no display"},
        DisplayCase{"PlatformInTheEnvironment", {}, {"offscreen", "", "", false}, ""},
        DisplayCase{"PlatformOption", {"-platform", "offscreen"}, {"", "", "", false}, ""},
        DisplayCase{"DisplayOption", {"-display", ":1"}, {"", "", "", false}, ""}),
    RowName);

TEST(HelpTextTest, NamesTheOptionsAndTheSourceForms) {
  const std::string help = app::HelpText();
  for (const char* part : {"--source SOURCE", "--help", "--version", "pattern", "camera"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

// The About box's texts show in full, and the picture's drawing stays clear of them and of the
// button; the picture's plain part shows the box's background.
TEST(AboutLayoutTest, TextsAreReadableBesideThePicture) {
  CAboutDlg about;
  about.show();
  auto* picture = about.findChild<QLabel*>("picture129");
  ASSERT_NE(picture, nullptr);
  const QImage image = QImage(QStringLiteral(":/morvik/picture129.png"));
  ASSERT_FALSE(image.isNull());
  QRect drawing;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The mask drops the alpha byte, so only the color is compared. Each differing pixel widens
      // the bounding rectangle: pixels at (3, 5) and (10, 2) give columns 3 to 10 and rows 2 to 5.
      if ((image.pixel(x, y) & 0xffffffu) != kPicturePlain) drawing |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(drawing.isEmpty());
  // Moves the rectangle from image coordinates to those of the box, which the comparisons below
  // use. This relies on the picture being drawn unscaled from its label's top left corner.
  drawing.translate(picture->pos());
  EXPECT_TRUE(about.rect().contains(drawing));
  for (const char* name : {"maker", "notice"}) {
    auto* label = about.findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
        << name;
    // Uses the drawing's bounds and not the picture label's geometry, because the label's plain
    // part may lie under the texts.
    EXPECT_FALSE(drawing.intersects(label->geometry())) << name;
  }
  EXPECT_FALSE(drawing.intersects(about.findChild<QPushButton*>("ok")->geometry()));
  // Under the maker line the box shows its own background, not the picture's plain color, in a
  // palette of another background too.
  QPalette palette = about.palette();
  palette.setColor(QPalette::Window, QColor(32, 48, 64));
  about.setPalette(palette);
  const QImage shown = about.grab().toImage();
  // Three pixels below the maker label's last row and two in from its left edge, clear of the text
  // itself.
  const QPoint plain = about.findChild<QLabel*>("maker")->geometry().bottomLeft() + QPoint(2, 3);
  // Without this the color check could pass on a point outside the picture, where the box's
  // background shows anyway.
  ASSERT_TRUE(picture->geometry().contains(plain));
  EXPECT_EQ(shown.pixelColor(plain), about.palette().color(QPalette::Window));
}

// The About box: what it shows and how it closes.
struct AboutCase {
  const char* name;
  // Has to close the box, or exec() in the test does not return.
  std::function<void(CAboutDlg&)> act;  // run once the box is open
  int result;
};

class AboutBoxTest : public ::testing::TestWithParam<AboutCase> {};

TEST_P(AboutBoxTest, ShowsItsPartsAndCloses) {
  CAboutDlg about;
  // Expected places are computed from the dialog's own font, so they hold on machines with other
  // fonts.
  const panel::BaseUnits units = panel::BaseUnitsOf(about.font());
  EXPECT_EQ(about.windowTitle(), "About morvik_zi1");
  EXPECT_EQ(about.size(), panel::DluRect(0, 0, 201, 123, units).size());
  auto* picture = about.findChild<QLabel*>("picture129");
  ASSERT_NE(picture, nullptr);
  // The picture's size is fixed in pixels, while its position scales with the font.
  EXPECT_EQ(picture->size(), QSize(327, 161));
  EXPECT_EQ(picture->pos(), panel::DluRect(7, 7, 1, 1, units).topLeft());
  EXPECT_EQ(about.findChild<QLabel*>("maker")->text().toStdString(),
            "morvik_zi1 " MORVIK_VERSION ", by the MORVIK project");
  EXPECT_EQ(about.findChild<QLabel*>("notice")->text().toStdString(), "Under the MIT License.");
  auto* ok = about.findChild<QPushButton*>("ok");
  // The Enter row depends on this: its key goes to the dialog, which clicks the default button.
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(ok->geometry(), panel::DluRect(144, 100, 50, 16, units));
  // exec() blocks until the box closes, so the action is queued beforehand and runs at the first
  // turn of the dialog's loop.
  QTimer::singleShot(0, &about, [&] {
    about.activateWindow();
    GetParam().act(about);
  });
  EXPECT_EQ(about.exec(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AboutBoxTest,
    ::testing::Values(AboutCase{"OkButton",
                                [](CAboutDlg& a) {
                                  QTest::mouseClick(a.findChild<QPushButton*>("ok"),
                                                    Qt::LeftButton);
                                },
                                QDialog::Accepted},
                      AboutCase{"Enter", [](CAboutDlg& a) { QTest::keyClick(&a, Qt::Key_Return); },
                                QDialog::Accepted},
                      AboutCase{"Escape", [](CAboutDlg& a) { QTest::keyClick(&a, Qt::Key_Escape); },
                                QDialog::Rejected}),
    RowName);

}  // namespace
}  // namespace morvik
