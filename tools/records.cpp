/*
 * Replays a stored capture and turns its verdict into an exit status, and builds the JSON record
 * of a run. RunFacts fills in what is known before any frame, and a RunRecord can start from that.
 * Its setters and adders then gather facts, digests and file names in one shared record_. Write
 * comes last, since the file holds only what was added before it.
 */
#include "tools/records.h"

#include <cerrno>

#include "record/capture.h"
#include "record/capture_numbers.h"
#include "record/replay.h"
#include "record/write_once.h"
#include "pass/settings.h"

namespace morvik::tool {

RunResult RunReplay(const ProcessOptions& options, std::ostream& report) {
  // The record is read and checked before the folder is looked at or made.
  const std::filesystem::path output = options.outputDir.value_or(".");
  const ReplayResult result = ReplayCapture(*options.replay, output);
  if (result.verdict == ReplayVerdict::Same) report << "replay: " << result.message << "\n";
  for (const std::string& name : result.written) {
    // Names are listed whatever the verdict, so files left by a differing or failed replay are
    // reported too.
    report << "wrote: " << (options.outputDir ? (output / name).string() : name) << "\n";
  }
  switch (result.verdict) {
    case ReplayVerdict::Same:
      return {};
    case ReplayVerdict::Differs:
      return {kExitReplayDiffers, "replay differs: " + result.message};
    case ReplayVerdict::CannotReplay:
      return {kExitCannotReplay, "cannot replay: " + result.message};
    case ReplayVerdict::OutputFailed:
      return {kExitOutputFailed, result.message};
  }
  // Reached only if the verdict matches none of the four cases.
  return {kExitFailure, "replay ended in no known way"};
}

CaptureRecord RunFacts(const ProcessOptions& options, const std::string& reportedFormat,
                       double reportedWidth, double reportedHeight, double reportedRate) {
  CaptureRecord r;
  r.program = "morvik-process";
  r.sourceText = options.source;
  r.sourceName = options.source;
  // The casts drop any fraction: 1919.9 is recorded as 1919.
  r.reportedWidth = int(reportedWidth);
  r.reportedHeight = int(reportedHeight);
  r.reportedRate = reportedRate;
  r.reportedFormat = reportedFormat;
  r.colorFormat = options.format;
  return r;
}

void RunRecord::SetFirstFrame(const Image& frame, ChannelCounts counts) {
  record_.frameColorModel = HeaderString(frame.colorModel);
  // Replaces the format text that the record started with.
  record_.reportedFormat = StatusTextFor(record_.frameColorModel);
  // A format asked for in the options wins; the frame's channels name it only when that is empty.
  if (record_.colorFormat.empty()) record_.colorFormat = ColorFormatNameFor(counts);
}

void RunRecord::AddFrame(int64_t frame, const WorkingImages& images) {
  FrameDigests d;
  d.frame = frame;
  d.source = DigestOf(images.sourceImage.get());
  d.color = DigestOf(images.colorImage.get());
  d.edge = DigestOf(images.edgeImage.get());
  record_.frames.push_back(std::move(d));
}

void RunRecord::AddFile(const std::string& name, const std::string& sha256) {
  record_.files.push_back({name, sha256});
}

bool RunRecord::Write(const std::filesystem::path& folder, const PassParameters& parameters,
                      const WorkingImages& images, std::string& error) {
  SetPassFacts(record_, parameters, images);
  // The last frame's digests stand for the run's images; every frame's are in "frames".
  if (!record_.frames.empty()) {
    record_.source = record_.frames.back().source;
    record_.color = record_.frames.back().color;
    record_.edge = record_.frames.back().edge;
  }
  static const std::vector<std::string> kRecordName = {"MORVIK#.json"};
  // A number another program takes meanwhile moves the record on; no record is replaced.
  for (int64_t first = 1, attempt = 0; attempt < 100; ++attempt) {
    // The number is set before the text is built, as the text is made from record_, so each
    // attempt rebuilds both.
    record_.number = FreeSetNumber(folder, kRecordName, first);
    name_ = "MORVIK" + std::to_string(record_.number) + ".json";
    const std::string text = CaptureRecordText(record_);
    const int failed =
        WriteWholeFile(folder / name_, text.data(), text.size(), Placing::NeverReplace);
    if (failed == 0) return true;
    // Only a name already taken is worth another try; other errors end the run of attempts at
    // once.
    if (failed != EEXIST) {
      error = "cannot write '" + (folder / name_).string() + "': " + ErrorText(failed);
      return false;
    }
    // If 7 was taken after the search, the next search starts at 8.
    first = record_.number + 1;
  }
  // Reached after 100 collisions; name_ then still holds the last name tried.
  error = "cannot write the run's record: no free number in '" + folder.string() + "'";
  return false;
}

}  // namespace morvik::tool
