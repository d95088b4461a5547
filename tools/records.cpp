#include "tools/records.h"

#include "record/capture.h"
#include "record/capture_numbers.h"
#include "record/replay.h"
#include "record/write_once.h"
#include "pass/settings.h"

namespace morvik::tool {

RunResult RunReplay(const ProcessOptions& options, std::ostream& report) {
  const std::filesystem::path output = options.outputDir.value_or(".");
  std::error_code ec;
  if (!std::filesystem::is_directory(output, ec)) {
    return {kExitOutputFailed, "output folder '" + output.string() + "' is not a folder"};
  }
  const ReplayResult result = ReplayCapture(*options.replay, output);
  switch (result.verdict) {
    case ReplayVerdict::Same:
      report << "replay: " << result.message << "\n";
      for (const std::string& name : result.written) report << "wrote: " << name << "\n";
      return {};
    case ReplayVerdict::Differs:
      return {kExitReplayDiffers, "replay differs: " + result.message};
    case ReplayVerdict::CannotReplay:
      return {kExitCannotReplay, "cannot replay: " + result.message};
    case ReplayVerdict::OutputFailed:
      return {kExitOutputFailed, result.message};
  }
  return {kExitFailure, "replay ended in no known way"};
}

CaptureRecord RunFacts(const ProcessOptions& options, const std::string& reportedFormat,
                       double reportedWidth, double reportedHeight, double reportedRate) {
  CaptureRecord r;
  r.sourceText = options.source;
  r.sourceName = options.source;
  r.reportedWidth = int(reportedWidth);
  r.reportedHeight = int(reportedHeight);
  r.reportedRate = reportedRate;
  r.reportedFormat = reportedFormat;
  r.colorFormat = options.format;
  return r;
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
  record_.frameColorModel.clear();
  // The last frame's digests stand for the run's images; every frame's are in "frames".
  if (!record_.frames.empty()) {
    record_.source = record_.frames.back().source;
    record_.color = record_.frames.back().color;
    record_.edge = record_.frames.back().edge;
  }
  static const std::vector<std::string> kRecordName = {"MORVIK#.json"};
  record_.number = FreeSetNumber(folder, kRecordName, 1);
  name_ = "MORVIK" + std::to_string(record_.number) + ".json";
  const std::string text = CaptureRecordToJson(record_).Dump();
  if (!WriteFileOnce(folder / name_, std::vector<unsigned char>(text.begin(), text.end()))) {
    error = "cannot write '" + (folder / name_).string() + "'";
    return false;
  }
  return true;
}

}  // namespace morvik::tool
