// A program that is not verbose keeps the libraries' messages off standard error, whatever
// library tells them and however the machine's timing lets them come.
#include "source/library_messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <opencv2/core/utils/logger.hpp>

#ifdef MORVIK_HAVE_GSTREAMER
#include <glib.h>
#endif

namespace morvik {
namespace {

// Tells one message through each library the programs use, then the program's own line.
void TellEveryLibrarysMessage() {
  CV_LOG_WARNING(nullptr, "an OpenCV warning");
#ifdef MORVIK_HAVE_GSTREAMER
  // What OpenCV's GStreamer backend leaves behind on a file it cannot play.
  g_log("GStreamer", G_LOG_LEVEL_CRITICAL,
        "Trying to dispose element pipeline0, but it is in READY instead of the NULL state.");
  g_log("GLib-GObject", G_LOG_LEVEL_WARNING, "a warning");
  g_log(nullptr, G_LOG_LEVEL_MESSAGE, "a message");
#endif
  std::fputs("program: its own line\n", stderr);
}

TEST(LibraryMessagesDeathTest, QuietProgramShowsOnlyItsOwnLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QuietLibraryMessages();
        TellEveryLibrarysMessage();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Eq(std::string("program: its own line\n")));
}

#ifdef MORVIK_HAVE_GSTREAMER
TEST(LibraryMessagesDeathTest, FatalErrorStillSaysWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        QuietLibraryMessages();
        g_log("GLib", G_LOG_LEVEL_ERROR, "the reason it aborts");
      },
      "the reason it aborts");
}
#endif

}  // namespace
}  // namespace morvik
