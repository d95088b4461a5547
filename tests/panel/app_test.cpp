#include <gtest/gtest.h>

#include <QLabel>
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
  EXPECT_EQ(line.error.empty(), row.action != Action::Error) << line.error;
  if (row.action == Action::Run) {
    EXPECT_EQ(line.sourceText, row.source);
    EXPECT_EQ(line.toolkitArgs, row.toolkit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoOptionsIsCameraZero", {}, Action::Run, "0", {}},
        CommandLineCase{"SourcePattern", {"--source", "pattern"}, Action::Run, "pattern", {}},
        CommandLineCase{
            "SourceWithEquals", {"--source=pattern:fast"}, Action::Run, "pattern:fast", {}},
        CommandLineCase{
            "LastSourceWins", {"--source", "1", "--source", "pattern"}, Action::Run, "pattern", {}},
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
        CommandLineCase{"TwoPlainArguments", {"a.avi", "b.avi"}, Action::Error, "", {}}),
    RowName);

TEST(HelpTextTest, NamesTheOptionsAndTheSourceForms) {
  const std::string help = app::HelpText();
  for (const char* part : {"--source SOURCE", "--help", "--version", "pattern", "camera"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

// The About box: what it shows and how it closes.
struct AboutCase {
  const char* name;
  std::function<void(CAboutDlg&)> act;  // run once the box is open
  int result;
};

class AboutBoxTest : public ::testing::TestWithParam<AboutCase> {};

TEST_P(AboutBoxTest, ShowsItsPartsAndCloses) {
  CAboutDlg about;
  const panel::BaseUnits units = panel::BaseUnitsOf(about.font());
  EXPECT_EQ(about.windowTitle(), "About morvik_zi1");
  EXPECT_EQ(about.size(), panel::DluRect(0, 0, 201, 123, units).size());
  auto* picture = about.findChild<QLabel*>("picture129");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->size(), QSize(327, 161));
  EXPECT_EQ(picture->pos(), panel::DluRect(7, 7, 1, 1, units).topLeft());
  EXPECT_EQ(about.findChild<QLabel*>("maker")->text(), kMakerLine);
  EXPECT_EQ(about.findChild<QLabel*>("notice")->text(), kNoticeLine);
  auto* ok = about.findChild<QPushButton*>("ok");
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(ok->geometry(), panel::DluRect(144, 100, 50, 16, units));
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
