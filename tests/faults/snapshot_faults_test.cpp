// Snapshots during a run into folders that cannot take them: read-only, not a folder, a full
// file system (a small tmpfs when mounting works here) and a file size limit (RLIMIT_FSIZE in a
// child process). Each time: "ERROR, Not saved", the files of earlier snapshots intact (also
// those a failed snapshot of the same second would replace), no partial file left, and the
// stream still running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "stream/controller.h"
#include "tests/stream/fakes.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

using morvik::testing::ReadAll;

// The files of the captures in a folder and their bytes.
std::map<std::string, std::string> Snapshots(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("filler", 0) != 0) files[name] = ReadAll(entry.path());
  }
  return files;
}

// Runs a stream on the test pattern and captures three times while it runs: at second 1000
// (the folder still takes files), then, once `spoil` has made the folder refuse files, at
// second 1001 and at second 1000 again. The first snapshot's files must then be found unchanged
// in `keptIn` (default: the folder). Returns what went wrong, or an empty text.
std::string CaptureScenario(const fs::path& folder, const std::function<void()>& spoil,
                            const fs::path& keptIn = {}) {
  const fs::path kept = keptIn.empty() ? folder : keptIn;
  StreamSettings settings;
  settings.FillTables();
  testing::RecordingPanel panel;
  StreamController controller(settings, panel, "pattern:fast");
  controller.SetSnapshotFolder(folder);
  int64_t now = 1000;
  controller.SetSnapshotClock([&] { return now; });
  std::map<std::string, std::string> first;
  std::string problem;
  int edgesAfterFailures = -1;
  panel.onWait = [&](int wait) {
    if (wait == 3) {
      controller.OnCaptureImages();
      first = Snapshots(folder);
      spoil();
    } else if (wait == 6) {
      now = 1001;
      controller.OnCaptureImages();
    } else if (wait == 9) {
      now = 1000;
      controller.OnCaptureImages();
      edgesAfterFailures = panel.Count("show MVWndRAD");
    } else if (wait == 18) {
      if (controller.phase() != StreamPhase::Running) problem += "stream stopped; ";
      controller.OnCloseVideo();
    }
  };
  controller.RunOpenVideo();

  const std::string saved = "message Saved in same directory that applicaion";
  const std::string failed = "message ERROR, Not saved";
  std::vector<std::string> messages;
  for (const std::string& call : panel.calls) {
    if (call.rfind("message", 0) == 0) messages.push_back(call);
  }
  const std::vector<std::string> expected = {saved, failed, failed};
  if (messages != expected) {
    problem += "messages:";
    for (const auto& m : messages) problem += " [" + m + "]";
    problem += "; ";
  }
  // The three snapshots, the frame and the record.
  if (first.size() != 5) problem += "first capture did not write its five files; ";
  if (Snapshots(kept) != first) {
    problem += "files after the failures differ from the first snapshot:";
    for (const auto& [name, bytes] : Snapshots(kept)) {
      problem += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
    }
    problem += "; ";
  }
  if (panel.Count("show MVWndRAD") <= edgesAfterFailures) problem += "no pass after failures; ";
  return problem;
}

class SnapshotFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_.path();
  }
  void TearDown() override {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    mounted_ = false;
    scratch_.Remove();
  }
  // Mounts a tmpfs of `bytes` on the folder; false when this machine does not allow it.
  bool MountTmpfs(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted_;
  }

  testing::ScratchFolder scratch_{testing::CurrentTestName()};
  fs::path folder_;
  bool mounted_ = false;
};

// Fills the file system of a folder until it takes no more bytes.
void FillUp(const fs::path& folder) {
  std::FILE* filler = std::fopen((folder / "filler").c_str(), "wb");
  if (filler == nullptr) return;
  static const char block[4096] = {};
  while (std::fwrite(block, 1, sizeof block, filler) == sizeof block) {
  }
  // The last partial block may still sit in the buffer; flushing it fails too.
  std::fflush(filler);
  std::fclose(filler);
  // Single bytes for what the blocks left.
  std::FILE* tail = std::fopen((folder / "filler-tail").c_str(), "wb");
  if (tail == nullptr) return;
  while (std::fputc(0, tail) != EOF && std::fflush(tail) == 0) {
  }
  std::fclose(tail);
}

TEST_F(SnapshotFaults, FullFileSystem) {
  if (!MountTmpfs(4 << 20)) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  EXPECT_EQ(CaptureScenario(folder_, [&] { FillUp(folder_); }), "");
}

TEST_F(SnapshotFaults, FileSizeLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string problem = CaptureScenario(folder_, [] {
          // Writes past 4 KiB now fail with EFBIG instead of ending the process.
          ::signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{4096, 4096};
          ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        std::fprintf(stderr, "%s", problem.c_str());
        // The child ends without tearing down: its folder goes here.
        scratch_.Remove();
        std::_Exit(problem.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SnapshotFaults, ReadOnlyFolder) {
  const auto makeReadOnly = [&] {
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  };
  if (::geteuid() == 0) {
    // Permissions do not stop root: a read-only remount of a tmpfs does.
    if (!MountTmpfs(16 << 20)) GTEST_SKIP() << "root, and cannot mount a tmpfs here";
    EXPECT_EQ(
        CaptureScenario(
            folder_,
            [&] { ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr); }),
        "");
    return;
  }
  EXPECT_EQ(CaptureScenario(folder_, makeReadOnly), "");
}

TEST_F(SnapshotFaults, FolderReplacedByAFile) {
  const fs::path place = folder_ / "snapshots";
  fs::create_directory(place);
  EXPECT_EQ(CaptureScenario(
                place,
                [&] {
                  // The folder goes away and a plain file takes its name.
                  fs::rename(place, folder_ / "old");
                  std::ofstream(place) << "not a folder";
                },
                folder_ / "old"),
            "");
}

}  // namespace
}  // namespace morvik
