#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "record/capture_record.h"
#include "pass/pass.h"
#include "pass/settings.h"
#include "tools/options.h"
#include "tools/process.h"

namespace morvik::tool {

// Runs --replay: the record's pass again on its frame, the three images written into the
// --output folder (the current folder by default) under a free number, their names reported,
// and checked against the record. The record is checked before the folder. Exit status 0
// when they reproduce the capture, 6 when one differs, 7 when the record cannot be replayed, 4
// when an image cannot be written.
RunResult RunReplay(const ProcessOptions& options, std::ostream& report);

// What a record of a headless run says about the run's settings, before any frame.
CaptureRecord RunFacts(const ProcessOptions& options, const std::string& reportedFormat,
                       double reportedWidth, double reportedHeight, double reportedRate);

// The frames of a run with their digests and the files written, then MORVIK<m>.json in the
// output folder, under the first number that no record there has.
class RunRecord {
 public:
  explicit RunRecord(CaptureRecord facts) : record_(std::move(facts)) { record_.kind = "run"; }
  // Takes what the first frame tells of itself (its status text and color-model text) and the
  // name of the color format the run uses (the frame's own channels named as the list does).
  void SetFirstFrame(const Image& frame, ChannelCounts counts);
  // Takes the camera's controls as they stand at the first frame (none for other sources).
  void SetCameraControls(std::optional<std::vector<ControlValue>> controls) {
    record_.cameraControls = std::move(controls);
  }
  // The run's facts so far (for a recording's record of the same run).
  const CaptureRecord& facts() const { return record_; }
  // Adds the digests of one frame's three images (frames counted from 1).
  void AddFrame(int64_t frame, const WorkingImages& images);
  // Adds a file written, by name, with the digest of its bytes.
  void AddFile(const std::string& name, const std::string& sha256);
  // Writes the record; false with the reason when it could not.
  bool Write(const std::filesystem::path& folder, const PassParameters& parameters,
             const WorkingImages& images, std::string& error);
  // The name the record was written under.
  const std::string& name() const { return name_; }

 private:
  CaptureRecord record_;
  std::string name_;
};

}  // namespace morvik::tool
