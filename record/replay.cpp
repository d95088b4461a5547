#include "record/replay.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "pass/pass.h"
#include "pass/settings.h"
#include "record/capture_numbers.h"
#include "record/output_folder.h"
#include "record/digest.h"
#include "record/write_once.h"

namespace morvik {

namespace {

ReplayResult Refuse(std::string message) {
  return {ReplayVerdict::CannotReplay, std::move(message), {}};
}

std::optional<std::string> ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// A path in quotes for a message.
std::string Quoted(const std::filesystem::path& path) {
  std::string text = "'";
  text += path.string();
  text += "'";
  return text;
}

// A name the record may give: a file beside it, never a path elsewhere.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

const FileDigest* Listed(const CaptureRecord& record, const std::string& name) {
  for (const FileDigest& f : record.files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

cv::Mat ReadImage(const std::filesystem::path& path) {
  try {
    return cv::imread(path.string(), cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    return {};
  }
}

bool Encode(const cv::Mat& image, std::vector<unsigned char>& bytes) {
  try {
    return cv::imencode(".png", image, bytes);
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Writes the replayed images into `folder` (made when missing and its parent exists) as
// SOURCE<k>.png, COLOR<k>.png and EDGE<k>.png, k the first number that no file of a capture's
// set there has, so that no file is replaced; `written` names each file written.
bool WriteReplayedSet(const std::filesystem::path& folder,
                      const std::vector<unsigned char> (&encoded)[3],
                      std::vector<std::string>& written, std::string& problem) {
  const OutputFolder prepared = PrepareOutputFolder(folder);
  if (!prepared.usable) {
    problem = "output folder " + Quoted(folder) + " " + prepared.problem;
    return false;
  }
  static const char* const kNames[] = {"SOURCE", "COLOR", "EDGE"};
  int64_t number = FreeSetNumber(folder, CaptureSetPatterns(), 1);
  // A number another program takes meanwhile moves the set on, while none of it is written.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string n = std::to_string(number);
    bool taken = false;
    for (size_t i = 0; i < 3 && !taken; ++i) {
      const std::string name = kNames[i] + n + ".png";
      const int error = WriteWholeFile(folder / name, encoded[i].data(), encoded[i].size(),
                                       Placing::NeverReplace);
      if (error == EEXIST && i == 0) {
        taken = true;
      } else if (error != 0) {
        problem = "cannot write " + Quoted(folder / name) + ": " + ErrorText(error);
        return false;
      } else {
        written.push_back(name);
      }
    }
    if (!taken) return true;
    number = FreeSetNumber(folder, CaptureSetPatterns(), number + 1);
  }
  problem = "no free number for the replayed images in " + Quoted(folder);
  return false;
}

}  // namespace

std::optional<SampleDifference> FirstDifference(const cv::Mat& expected, const cv::Mat& actual) {
  if (expected.size() != actual.size() || expected.type() != actual.type() ||
      expected.depth() != CV_8U) {
    return SampleDifference{};
  }
  const int channels = expected.channels();
  for (int y = 0; y < expected.rows; ++y) {
    const uchar* e = expected.ptr<uchar>(y);
    const uchar* a = actual.ptr<uchar>(y);
    for (int i = 0; i < expected.cols * channels; ++i) {
      if (e[i] != a[i]) return SampleDifference{i / channels, y, i % channels, e[i], a[i]};
    }
  }
  return std::nullopt;
}

ReplayResult ReplayCapture(const std::filesystem::path& recordPath,
                           const std::filesystem::path& outputFolder) {
  const std::optional<std::string> text = ReadText(recordPath);
  if (!text) return Refuse("cannot read " + Quoted(recordPath));
  std::string error;
  const std::optional<CaptureRecord> parsed = ParseCaptureRecord(*text, error);
  if (!parsed) return Refuse(Quoted(recordPath) + ": " + error);
  const CaptureRecord& record = *parsed;
  if (record.kind != "capture" || record.frameFile.empty()) {
    return Refuse(Quoted(recordPath) + " is a record of kind \"" + record.kind +
                  "\", which keeps no frame to replay");
  }
  if (!PlainName(record.frameFile)) {
    return Refuse("the record's frame file \"" + record.frameFile + "\" is not a name beside it");
  }
  const std::filesystem::path folder = recordPath.parent_path();
  const std::filesystem::path framePath = folder / record.frameFile;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(framePath, ec)) {
    return Refuse("the frame " + Quoted(framePath) + " is missing");
  }
  if (const FileDigest* listed = Listed(record, record.frameFile)) {
    if (FileSha256(framePath) != listed->sha256) {
      return Refuse("the frame " + Quoted(framePath) + " is not the file the capture wrote");
    }
  }
  const cv::Mat frameSamples = ReadImage(framePath);
  if (frameSamples.empty() || frameSamples.depth() != CV_8U) {
    return Refuse("the frame " + Quoted(framePath) + " is not an 8-bit image");
  }
  const cv::Size working(record.workingWidth, record.workingHeight);
  if (frameSamples.size() != working || frameSamples.channels() != record.source.channels) {
    return Refuse("the frame " + Quoted(framePath) + " does not have the recorded size and "
                  "channels");
  }

  WorkingImages images;
  const int channels = frameSamples.channels();
  const ChannelCounts counts = ChannelsForFormat(record.colorFormat, channels);
  if (counts.color != record.color.channels || counts.edge != record.edge.channels) {
    return Refuse("the recorded color format \"" + record.colorFormat +
                  "\" does not give the recorded channel counts");
  }
  if (!AllocateWorkingImages(images, working, channels, counts)) {
    return Refuse("cannot allocate the working images");
  }
  const std::string detector = UsesSobel(counts.color, counts.edge) ? "sobel" : "difference";
  if (!record.detector.empty() && record.detector != detector) {
    return Refuse("the record names the " + record.detector + " detector, but its color format "
                  "runs the " + detector + " detector");
  }
  PassParameters parameters;
  parameters.colorModelCode = record.modelCode;
  parameters.differencePercent = record.differencePercent;
  parameters.sobelX = record.sobelX;
  parameters.sobelY = record.sobelY;
  parameters.crosshair = record.crosshair;
  ImagePtr frame = WrapImage(frameSamples);
  if (!frame) return Refuse("cannot allocate the frame");
  RunPass(*frame, images, parameters);

  ReplayResult result;
  struct View {
    const char* name;
    const Image* image;
    const ImageDigest* digest;
  };
  const View views[] = {{"SOURCE", images.sourceImage.get(), &record.source},
                        {"COLOR", images.colorImage.get(), &record.color},
                        {"EDGE", images.edgeImage.get(), &record.edge}};
  // Encoded once, for the output folder and for the comparison with the capture's copies.
  std::vector<unsigned char> encoded[3];
  for (size_t i = 0; i < 3; ++i) {
    if (!Encode(views[i].image->mat, encoded[i])) {
      return {ReplayVerdict::OutputFailed,
              std::string("cannot encode the ") + views[i].name + " image",
              {}};
    }
  }
  if (!outputFolder.empty()) {
    std::string problem;
    if (!WriteReplayedSet(outputFolder, encoded, result.written, problem)) {
      return {ReplayVerdict::OutputFailed, problem, result.written};
    }
  }
  const std::string n = std::to_string(record.number);
  bool bytesEqual = true;
  bool copiesCompared = false;
  for (size_t i = 0; i < 3; ++i) {
    const View& view = views[i];
    const std::vector<unsigned char>& bytes = encoded[i];
    const std::string copyName = std::string(view.name) + n + ".png";
    const bool hasCopy = Listed(record, copyName) != nullptr;
    if (hasCopy) {
      copiesCompared = true;
      const std::optional<std::string> copy = ReadText(folder / copyName);
      bytesEqual = bytesEqual && copy && copy->size() == bytes.size() &&
                   std::equal(bytes.begin(), bytes.end(), copy->begin(),
                              [](unsigned char a, char b) { return a == uchar(b); });
    }
    if (SamplesSha256(view.image->mat) == view.digest->sha256) continue;
    result.verdict = ReplayVerdict::Differs;
    if (!hasCopy) {
      result.message = std::string("the ") + view.name + " image differs from the capture (its "
                       "samples' SHA-256 is not the record's; without a lossless copy the pixel "
                       "cannot be named)";
      return result;
    }
    const cv::Mat captured = ReadImage(folder / copyName);
    const std::optional<SampleDifference> d = FirstDifference(captured, view.image->mat);
    if (!d) {
      result.message = std::string("the ") + view.name + " image differs from the record's "
                       "digest, but equals " + copyName;
    } else {
      result.message = std::string("the ") + view.name + " image differs from the capture at " +
                       "pixel (" + std::to_string(d->x) + ", " + std::to_string(d->y) +
                       "), channel " + std::to_string(d->channel) + ": captured " +
                       std::to_string(d->expected) + ", replayed " + std::to_string(d->actual);
    }
    return result;
  }
  result.verdict = ReplayVerdict::Same;
  result.message = "the replay reproduces the capture's three images";
  if (copiesCompared) {
    result.message += bytesEqual ? ", byte for byte as its lossless copies"
                                 : " (same samples; the PNG files are packed differently)";
  }
  return result;
}

}  // namespace morvik
