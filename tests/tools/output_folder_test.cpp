// Folders that --output and --record cannot use, as a user meets them: status 4 and one line
// that names the folder and the real reason, never an abort; and what a run writes stays whole
// when the disk fills up or the reader of its report goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "record/capture_record.h"
#include "tests/support/small_disk.h"
#include "tests/support/files.h"
#include "tests/support/row_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using morvik::testing::ReadAll;

// Runs as an ordinary user: as nobody when the tests run as root, else as the tests' own user.
const char* AsOrdinaryUser() {
  return ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
}

struct FolderCase {
  const char* name;
  const char* prepare;  // a shell line run in the test's folder first ("" for none)
  std::string folder;   // the folder given to the option
  const char* reason;   // what follows "output folder 'FOLDER' "
  bool asUser;          // run as an ordinary user, whom permissions hold
};

struct FolderRow {
  std::string name;
  const char* option;
  FolderCase use;
};

std::vector<FolderRow> FolderRows() {
  std::string longPath;
  while (longPath.size() <= 4096) longPath += "deep/";
  longPath += "out";
  const FolderCase cases[] = {
      {"NameOf300Characters", "", std::string(300, 'n'), "cannot be used: file name too long",
       false},
      {"PathOver4096Characters", "", longPath, "cannot be used: file name too long", false},
      {"SymbolicLinkLoop", "ln -s loop loop", "loop",
       "cannot be used: too many levels of symbolic links", false},
      {"InsideASymbolicLinkLoop", "ln -s loop loop", "loop/out",
       "cannot be used: too many levels of symbolic links", false},
      {"DanglingSymbolicLink", "ln -s gone link", "link",
       "is a symbolic link to a folder that does not exist", false},
      {"ParentThatCannotBeEntered", "mkdir -m 0 locked", "locked/out",
       "cannot be reached: permission denied (a folder on its path cannot be entered)", true},
      {"FolderWithoutWritePermission", "mkdir -m 0555 shut", "shut",
       "cannot be written: permission denied", true},
      {"ParentWithoutWritePermission", "mkdir -m 0555 shut", "shut/out",
       "does not exist and cannot be made: permission denied", true},
      {"AFile", "touch plain", "plain", "is not a folder", false},
      {"PathThroughAFile", "touch plain", "plain/out",
       "cannot be reached: a part of its path is not a folder", false},
      {"KernelFileSystem", "", "/proc",
       "cannot be written: it is on the kernel's proc file system, which takes no files", true},
  };
  std::vector<FolderRow> rows;
  for (const char* option : {"--output", "--record"}) {
    for (const FolderCase& c : cases) {
      rows.push_back({std::string(option + 2) + c.name, option, c});
    }
  }
  return rows;
}

class UnusableFolder : public ::testing::TestWithParam<FolderRow> {};

TEST_P(UnusableFolder, EndsWithStatusFourAndTheReason) {
  const FolderRow& row = GetParam();
  const morvik::testing::ScratchFolder scratch(morvik::testing::CurrentTestName());
  // An ordinary user must reach the test's own folder to meet the folder inside it.
  fs::permissions(scratch.path(), fs::perms::all, fs::perm_options::add);
  std::string line;
  if (row.use.prepare[0] != '\0') line = std::string(row.use.prepare) + " && ";
  line += row.use.asUser ? AsOrdinaryUser() : "";
  line += std::string(MORVIK_PROCESS_PATH) + " pattern:fast --frames 1 " + row.option + " '" +
          row.use.folder + "'";
  const morvik::testing::ProgramRun run = morvik::testing::RunInFolder(scratch.path(), line);
  ASSERT_TRUE(run.exited) << "ended by a signal: " << run.err;
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_EQ(run.err,
            "morvik-process: output folder '" + row.use.folder + "' " + row.use.reason + "\n");
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, UnusableFolder, ::testing::ValuesIn(FolderRows()), RowName);

// A file system of its own, mounted read-only on a folder; tests skip when it cannot be mounted.
class ReadOnlyDisk {
 public:
  explicit ReadOnlyDisk(const fs::path& at) : at_(at) {
    fs::create_directory(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
  }
  ~ReadOnlyDisk() {
    if (mounted_) ::umount(at_.c_str());
  }
  ReadOnlyDisk(const ReadOnlyDisk&) = delete;
  ReadOnlyDisk& operator=(const ReadOnlyDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(UnusableFolderOnDisk, AReadOnlyFileSystemIsNamed) {
  const morvik::testing::ScratchFolder scratch(morvik::testing::CurrentTestName());
  const ReadOnlyDisk disk(scratch / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "a file system cannot be mounted here (needs root)";
  const std::pair<const char*, const char*> cases[] = {
      {"disk", "cannot be written: read-only file system"},
      {"disk/new", "does not exist and cannot be made: read-only file system"}};
  for (const auto& [folder, reason] : cases) {
    const morvik::testing::ProgramRun run = morvik::testing::RunInFolder(
        scratch.path(),
        std::string(MORVIK_PROCESS_PATH) + " pattern:fast --frames 1 --output " + folder);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err,
              std::string("morvik-process: output folder '") + folder + "' " + reason + "\n");
  }
}

// Every file in `folder` that a run writes decodes as an image or reads as a record, and no
// temporary name is left; returns how many frames have all three files.
int CheckEveryFileIsWhole(const fs::path& folder) {
  int images = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".part"), std::string::npos) << name << " left behind";
    if (entry.path().extension() == ".png") {
      EXPECT_FALSE(cv::imread(entry.path().string(), cv::IMREAD_UNCHANGED).empty())
          << name << " cannot be decoded";
      ++images;
    } else if (entry.path().extension() == ".json") {
      std::string error;
      EXPECT_TRUE(morvik::ParseCaptureRecord(ReadAll(entry.path()), error))
          << name << ": " << error;
    }
  }
  int whole = 0;
  while (fs::exists(folder / ("EDGE" + std::to_string(whole + 1) + ".png"))) ++whole;
  EXPECT_GE(images, 3 * whole);
  return whole;
}

// A disk that fills up in the middle of a run: the run ends with status 4 and the cause, and
// every file under its name is whole.
TEST(FullDisk, LeavesNoBrokenFile) {
  const morvik::testing::ScratchFolder scratch(morvik::testing::CurrentTestName());
  fs::create_directory(scratch / "disk");
  const morvik::testing::SmallDisk disk(scratch / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "a file system cannot be mounted here (needs root)";
  const morvik::testing::ProgramRun run = morvik::testing::RunInFolder(
      scratch.path(),
      std::string(MORVIK_PROCESS_PATH) + " pattern:fast --camera 64x48 --frames 400 --output disk");
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 4) << run.out;
  EXPECT_NE(run.err.find("': no space left on device\n"), std::string::npos) << run.err;
  EXPECT_GT(CheckEveryFileIsWhole(scratch / "disk"), 0);
}

// A report whose reader has gone before the program starts: standard output is a pipe with no
// reader, so every write to it fails. The run is no failure: it ends normally with status 0 and
// its files written, and says nothing about the report.
TEST(ReportReaderGone, IsTheReadersEndNotTheRunsFailure) {
  const morvik::testing::ScratchFolder scratch(morvik::testing::CurrentTestName());
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);
  const std::string err = (scratch / "err.txt").string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The program starts with the default action for SIGPIPE, whatever the tests' own is.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t plain;
  sigemptyset(&plain);
  sigaddset(&plain, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &plain);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const std::string out = (scratch / "out").string();
  std::string program = MORVIK_PROCESS_PATH;
  std::vector<std::string> args = {program, "pattern:fast", "--frames", "3", "--output", out};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  ::close(pipeEnds[1]);
  ASSERT_EQ(failed, 0);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(ReadAll(err), "");
  EXPECT_EQ(CheckEveryFileIsWhole(scratch / "out"), 3);
  EXPECT_TRUE(fs::is_regular_file(scratch / "out" / "MORVIK1.json"));
}

}  // namespace
