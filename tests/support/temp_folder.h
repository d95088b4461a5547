#pragma once

#include "tests/support/scratch_folder.h"

namespace morvik::testing {

// A folder of the test's own under $TMPDIR (or /tmp), removed with everything in it at the end.
using TempFolder = ScratchFolder;

}  // namespace morvik::testing
