/*
 * Both commands take the same path: the source text is parsed into a camera number, the camera's
 * controls are opened by that number, and then they are described or set. A failure travels back
 * as a RunResult with its exit status and message. Without V4L2, a camera source ends in a usage
 * error.
 */
#include "tools/camera_setup.h"

#include "source/source_text.h"
#ifdef MORVIK_HAVE_V4L2
#include "source/camera_controls.h"
#endif

namespace morvik::tool {

namespace {

// The camera number the source names; false with `error` when it is no camera.
bool CameraIndex(const ProcessOptions& options, int& index, RunResult& error) {
  const ParsedSource parsed = ParseSourceText(options.source);
  if (!parsed.description || parsed.description->kind != SourceKind::Camera) {
    error = {kExitUsage, "camera controls need a camera source, not '" + options.source + "'"};
    return false;
  }
  index = parsed.description->cameraIndex;
  return true;
}

}  // namespace

RunResult ListCameraControls(const ProcessOptions& options, std::ostream& report) {
  RunResult result;
  int index = 0;
  if (!CameraIndex(options, index, result)) return result;
#ifdef MORVIK_HAVE_V4L2
  std::string error;
  const auto controls = CameraControls::Open(index, error);
  if (!controls) return {kExitSourceFailed, error};
  report << DescribeControls(*controls);
  return {};
#else
  (void)report;
  return {kExitUsage, "camera controls are read on Linux only"};
#endif
}

RunResult SetCameraControls(const ProcessOptions& options) {
  RunResult result;
  int index = 0;
  // With no --control given, the default result comes back before the source is looked at, so a
  // source that is no camera is refused only when there is something to set.
  if (options.controls.empty() || !CameraIndex(options, index, result)) return result;
#ifdef MORVIK_HAVE_V4L2
  std::string error;
  const auto controls = CameraControls::Open(index, error);
  if (!controls) return {kExitSourceFailed, error};
  for (const std::string& assignment : options.controls) {
    if (!controls->SetAssignment(assignment, error)) return {kExitUsage, error};
  }
  return {};
#else
  return {kExitUsage, "camera controls are set on Linux only"};
#endif
}

}  // namespace morvik::tool
