/*
 * Checks three helpers by tables of rows: listing cameras from a device tree, keeping the list of
 * recently used sources, and naming a source for display. Each camera row is written as real
 * folders under a temporary root, and a lambda answers from a map instead of opening devices, so
 * the cameras of the machine play no part. The other two tables compare a returned value with the
 * expected one.
 */
#include "source/source_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/temp_folder.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

// One videoN folder of a fake device tree: its name file, its index file, what the probe says.
struct FakeDevice {
  // Not always a videoN name: some rows use others, such as "vbi0", to show that they are passed
  // over.
  std::string folder;
  // Without a value the file is not written at all, which is a different case from an empty file.
  std::optional<std::string> name;
  std::optional<std::string> index;
  std::optional<bool> captures;  // nothing: the device cannot be opened
};

struct CameraCase {
  const char* name;
  std::vector<FakeDevice> devices;
  std::vector<std::string> menu;  // the entries listed, in order
};

class CameraList : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraList, ListsTheDevicesThatCapture) {
  const CameraCase& c = GetParam();
  testing::TempFolder root("cameras");
  std::map<int, std::optional<bool>> answers;
  for (const FakeDevice& d : c.devices) {
    fs::create_directories(root / d.folder);
    if (d.name) std::ofstream(root / d.folder / "name") << *d.name << "\n";
    if (d.index) std::ofstream(root / d.folder / "index") << *d.index << "\n";
    // Stores "video10" under 10 and gives "vbi0" and the bare "video" no answer. "videoX" gets
    // through, and atoi makes it 0, so the probe would call device 0 a camera; that row passes
    // only if the listing rejects the folder by its name.
    if (d.folder.rfind("video", 0) == 0 && d.folder.size() > 5) {
      answers[std::atoi(d.folder.c_str() + 5)] = d.captures;
    }
  }
  // A number without an entry answers like a device that cannot be opened.
  const auto probe = [&](int index) -> std::optional<bool> {
    const auto it = answers.find(index);
    return it != answers.end() ? it->second : std::nullopt;
  };
  std::vector<std::string> menu;
  for (const CameraEntry& camera : ListCameras(root.path(), probe)) {
    // One string for each entry lets a single comparison cover label, source text and order.
    menu.push_back(camera.menuText + " = " + camera.sourceText);
  }
  EXPECT_EQ(menu, c.menu);
}

// An answer of false drops a device (video7). No answer keeps it when its index is "0" or absent
// (video0, video4) and drops it when the index is "1" (video1). Text order would put video10
// before video2.
INSTANTIATE_TEST_SUITE_P(
    Rows, CameraList,
    ::testing::Values(
        CameraCase{"NoDevices", {}, {}},
        CameraCase{"OneWebcamWithItsMetadataNode",
                   {{"video0", "Integrated Webcam", "0", true},
                    {"video1", "Integrated Webcam", "1", false}},
                   {"Camera 0: Integrated Webcam = camera:0"}},
        CameraCase{"SortedByNumberNotByName",
                   {{"video10", "USB Cam", "0", true}, {"video2", "Front", "0", true}},
                   {"Camera 2: Front = camera:2", "Camera 10: USB Cam = camera:10"}},
        CameraCase{"BusyDeviceCountsWhenItIsTheFirstNode",
                   {{"video0", "In Use", "0", std::nullopt},
                    {"video1", "In Use", "1", std::nullopt},
                    {"video4", "Old Driver", std::nullopt, std::nullopt}},
                   {"Camera 0: In Use = camera:0", "Camera 4: Old Driver = camera:4"}},
        CameraCase{"NoNameFile", {{"video3", std::nullopt, "0", true}}, {"Camera 3 = camera:3"}},
        CameraCase{"OtherFoldersAreNotDevices",
                   {{"vbi0", "Teletext", "0", true},
                    {"video", "Bare", "0", true},
                    {"videoX", "Letters", "0", true},
                    {"video7", "Output Only", "0", false}},
                   {}}),
    RowName);

TEST(CameraListTest, MissingFolderListsNothing) {
  // The probe says yes to every number, so only the missing folder can empty the list; an
  // exception would fail the test too.
  EXPECT_TRUE(ListCameras("/nonexistent/video4linux", [](int) { return true; }).empty());
}

struct RecentCase {
  const char* name;
  std::vector<std::string> recent;
  std::string used;
  std::vector<std::string> expected;
};

class RecentSources : public ::testing::TestWithParam<RecentCase> {};

TEST_P(RecentSources, PutTheUsedOneFirst) {
  const RecentCase& c = GetParam();
  EXPECT_EQ(WithRecent(c.recent, c.used), c.expected);
}

// The list holds five at most: "f" in front of a to e pushes "e" out.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecentSources,
    ::testing::Values(RecentCase{"Empty", {}, "pattern", {"pattern"}},
                      RecentCase{"AlreadyFirst", {"a", "b"}, "a", {"a", "b"}},
                      RecentCase{"MovesUpWithoutRepeat", {"a", "b", "c"}, "c", {"c", "a", "b"}},
                      RecentCase{"OldestFallsOff",
                                 {"a", "b", "c", "d", "e"},
                                 "f",
                                 {"f", "a", "b", "c", "d"}},
                      RecentCase{"RepeatsInStoredListGo", {"a", "b", "a"}, "b", {"b", "a"}}),
    RowName);

struct NameCase {
  const char* name;
  std::string text;
  std::string expected;
};

class SourceNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SourceNames, NameTheSource) {
  EXPECT_EQ(DefaultSourceName(GetParam().text), GetParam().expected);
}

// A bare number means the same as the "camera:" form, and a file keeps only the last part of its
// path.
INSTANTIATE_TEST_SUITE_P(
    Rows, SourceNames,
    ::testing::Values(NameCase{"CameraNumber", "0", "Camera 0"},
                      NameCase{"CameraText", "camera:2", "Camera 2"},
                      NameCase{"FileByItsName", "file:/home/u/clips/walk.avi", "walk.avi"},
                      NameCase{"Pattern", "pattern", "Test Pattern"},
                      NameCase{"PatternWithOptions", "pattern:fast,frames=3",
                               "Test Pattern (fast, frames=3)"},
                      NameCase{"Pipeline", "gst:videotestsrc ! appsink",
                               "videotestsrc ! appsink"}),
    RowName);

}  // namespace
}  // namespace morvik
