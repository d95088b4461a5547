/*
 * Checks that FreeSetNumber counts up from the given number to the first one at which no file name
 * of the capture set is taken. The table hands it the taken names directly, and the last test lets
 * it read them from a folder on disk.
 */
#include "record/capture_numbers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

struct NumberCase {
  const char* name;
  std::set<std::string> taken;
  int64_t first;
  int64_t expected;
};

class FreeNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FreeNumbers, MoveTheWholeSetPastAnyTakenName) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(FreeSetNumber(c.taken, CaptureSetPatterns(), c.first), c.expected);
}

// In SeveralInARow, 5 is held by SOURCE5.JPG, 6 by FRAME6.png and 7 by COLOR7.avi, so the set
// moves to 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeNumbers,
    ::testing::Values(
        NumberCase{"EmptyFolder", {}, 1262304000, 1262304000},
        NumberCase{"SnapshotTaken", {"SOURCE1262304000.JPG"}, 1262304000, 1262304001},
        NumberCase{"OnlyTheRecordTaken", {"MORVIK5.json"}, 5, 6},
        NumberCase{"OnlyAVideoTaken", {"EDGE5.avi"}, 5, 6},
        NumberCase{"ALosslessCopyTaken", {"COLOR5.png"}, 5, 6},
        NumberCase{"SeveralInARow", {"SOURCE5.JPG", "FRAME6.png", "COLOR7.avi"}, 5, 8},
        NumberCase{"OtherNamesDoNotCount", {"SOURCE5.jpg", "source5.JPG", "SOURCE05.JPG"}, 5, 5},
        NumberCase{"NegativeTimes", {"EDGE-2.JPG"}, -2, -1}),
    RowName);

TEST(FreeNumbersInAFolder, ReadTheFolder) {
  testing::TempFolder folder("numbers");
  std::ofstream(folder / "EDGE42.JPG") << "x";
  std::ofstream(folder / "SOURCE43.avi") << "x";
  EXPECT_EQ(FreeSetNumber(folder.path(), CaptureSetPatterns(), 42), 44);
  // A folder that does not exist counts as empty, so the first number comes back unchanged.
  EXPECT_EQ(FreeSetNumber(folder / "missing", CaptureSetPatterns(), 42), 42);
}

}  // namespace
}  // namespace morvik
