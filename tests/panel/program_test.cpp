// The morvik_zi1 program started from a shell without any display: the options that answer
// without a window are read before the toolkit starts, and a run says that it has no display.
// On Qt's offscreen platform, a signal that asks it to end ends it as Esc would.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace {

struct ProgramRow {
  const char* name;
  const char* arguments;
  int status;
  const char* out;  // the start of standard output
  const char* err;  // the start of standard error ("" for none)
  bool fullDevice = false;  // standard output goes to /dev/full
};

// Rows print as their names.
void PrintTo(const ProgramRow& row, std::ostream* os) {
  *os << row.name;
}

class ProgramTable : public ::testing::TestWithParam<ProgramRow> {};

TEST_P(ProgramTable, AnswersWithoutADisplay) {
  const ProgramRow& row = GetParam();
  const morvik::testing::ScratchFolder folder(morvik::testing::CurrentTestName());
  const std::string line = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") +
                           MORVIK_ZI1_PATH + "' " + row.arguments;
  const morvik::testing::ProgramRun run = morvik::testing::RunInFolder(
      folder.path(), row.fullDevice ? "(" + line + " >/dev/full)" : line);
  ASSERT_TRUE(run.exited) << "ended by a signal";
  EXPECT_EQ(run.status, row.status);
  const std::string& out = run.out;
  EXPECT_EQ(out.rfind(row.out, 0), 0u) << out;
  const std::string& err = run.err;
  if (*row.err == '\0') {
    EXPECT_EQ(err, "");
    return;
  }
  // One line saying what is wrong; after a bad option, where to look.
  EXPECT_EQ(err.rfind(row.err, 0), 0u) << err;
  const std::string hint = row.status == 2 ? "Try 'morvik_zi1 --help'.\n" : "";
  ASSERT_GE(err.size(), hint.size()) << err;
  EXPECT_EQ(err.substr(err.size() - hint.size()), hint) << err;
  EXPECT_EQ(err.find('\n'), err.size() - hint.size() - 1) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramTable,
    ::testing::Values(ProgramRow{"Help", "--help", 0, "Usage: morvik_zi1 ", ""},
                      ProgramRow{"Version", "--version", 0, "morvik_zi1 1.0.0.1\n", ""},
                      ProgramRow{"HelpIntoAFullDevice", "--help", 4, "",
                                 "morvik_zi1: cannot write the help: no space left on device\n",
                                 true},
                      ProgramRow{"VersionIntoAFullDevice", "--version", 4, "",
                                 "morvik_zi1: cannot write the version: no space left on "
                                 "device\n",
                                 true},
                      ProgramRow{"UnknownOption", "--sorce pattern", 2, "",
                                 "morvik_zi1: unknown argument: --sorce\n"},
                      ProgramRow{"RefusedSource", "--source pattern:channels=7", 2, "",
                                 "morvik_zi1: "},
                      // Without a display the panel says so instead of the toolkit aborting.
                      ProgramRow{"NoDisplay", "--source pattern", 1, "",
                                 "morvik_zi1: cannot open the panel: no display"}),
    RowName);

struct SignalRow {
  const char* name;
  int signal;
  const char* source;
};

class ProgramSignals : public ::testing::TestWithParam<SignalRow> {};

// The signal goes once the program catches it (one sent earlier would end it as any other
// program), so the moment does not depend on how fast the machine starts it.
TEST_P(ProgramSignals, EndThePanelWithStatusZero) {
  const SignalRow& row = GetParam();
  const morvik::testing::ScratchFolder folder(morvik::testing::CurrentTestName());
  const std::string home = (folder / "").string();
  const pid_t pid = morvik::testing::Spawn(
      folder.path(), "env",
      {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home,
       MORVIK_ZI1_PATH, "--source", row.source});
  ASSERT_GT(pid, 0);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!morvik::testing::CatchesSignal(pid, row.signal) &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(morvik::testing::CatchesSignal(pid, row.signal)) << "no handler within 20 s";
  ::kill(pid, row.signal);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0) << morvik::testing::ReadAll(folder / "err.txt");
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramSignals,
                         ::testing::Values(SignalRow{"Terminate", SIGTERM, "pattern"},
                                           SignalRow{"Interrupt", SIGINT, "pattern"},
                                           SignalRow{"HangUp", SIGHUP, "pattern:fast"}),
                         RowName);

}  // namespace
