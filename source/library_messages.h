#pragma once

namespace morvik {

// Keeps the libraries' own messages off standard error: OpenCV's log, FFmpeg's, and GLib's,
// through which GStreamer tells its warnings and criticals (also those of OpenCV's GStreamer
// backend, which disposes a pipeline that did not start without stopping it first). A fatal
// GLib error still says why the program aborts. For a program's main when it is not verbose;
// call it early, before the libraries have started.
void QuietLibraryMessages();

}  // namespace morvik
