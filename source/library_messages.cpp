#include "source/library_messages.h"

#include <cstdlib>
#include <mutex>
#include <opencv2/core/utils/logger.hpp>

#ifdef MORVIK_HAVE_GSTREAMER
#include <glib.h>
#endif

namespace morvik {

namespace {

#ifdef MORVIK_HAVE_GSTREAMER
GLogWriterOutput DropAllButFatal(GLogLevelFlags level, const GLogField* fields, gsize count,
                                 gpointer data) {
  if ((level & G_LOG_LEVEL_ERROR) != 0) return g_log_writer_default(level, fields, count, data);
  return G_LOG_WRITER_HANDLED;
}
#endif

}  // namespace

void QuietLibraryMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);  // quiet, unless the caller asks otherwise
#ifdef MORVIK_HAVE_GSTREAMER
    // GLib takes one writer per process, and only from the program: this is the program's.
    g_log_set_writer_func(DropAllButFatal, nullptr, nullptr);
#endif
  });
}

}  // namespace morvik
