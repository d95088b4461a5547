#include "tools/process.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "stream/pass.h"
#include "stream/settings.h"

namespace morvik::tool {

namespace {

RunResult Failure(int status, std::string error) { return {status, std::move(error)}; }

// Checks that the output folder exists and takes files.
bool OutputFolderUsable(const std::string& dir, std::string& why) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    why = "is not a folder";
    return false;
  }
  const auto probe = std::filesystem::path(dir) / ".morvik-write-test";
  FILE* f = std::fopen(probe.c_str(), "wb");
  if (f == nullptr) {
    why = "cannot be written";
    return false;
  }
  std::fclose(f);
  std::filesystem::remove(probe, ec);
  return true;
}

bool WriteImage(const std::string& path, const Image& image, const std::string& ext) {
  std::vector<int> params;
  if (ext == "jpg") params = {cv::IMWRITE_JPEG_QUALITY, 100};
  try {
    return cv::imwrite(path, image.mat, params);
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

RunResult RunProcess(const ProcessOptions& options, std::ostream& report) {
  if (options.outputDir) {
    std::string why;
    if (!OutputFolderUsable(*options.outputDir, why)) {
      return Failure(kExitOutputFailed, "output folder '" + *options.outputDir + "' " + why);
    }
  }
  cv::Mat samples;
  try {
    samples = cv::imread(options.source, cv::IMREAD_ANYCOLOR);
  } catch (const cv::Exception&) {
    samples.release();
  }
  if (samples.empty()) {
    return Failure(kExitSourceFailed, "cannot read image '" + options.source + "'");
  }
  ImagePtr frame = WrapImage(samples);
  if (frame->channels() != 1 && frame->channels() != 3) {
    return Failure(kExitSourceFailed, "image '" + options.source + "' has " +
                                          std::to_string(frame->channels()) +
                                          " channels; 1 or 3 are read");
  }

  const cv::Size working = options.size.value_or(frame->mat.size());
  WorkingImages images;
  if (!AllocateWorkingImages(images, working, frame->channels(),
                             ChannelsForFormat(options.format, frame->channels()))) {
    return Failure(kExitFailure, "cannot allocate the working images");
  }
  PassParameters parameters;
  parameters.colorModelCode = options.model;
  parameters.differencePercent = options.percent;
  parameters.sobelX = options.sobelX;
  parameters.sobelY = options.sobelY;
  parameters.crosshair = options.crosshair;

  RunPass(*frame, images, parameters);
  const int frameNumber = 1;

  if (options.outputDir) {
    const std::filesystem::path dir(*options.outputDir);
    const std::string suffix = std::to_string(frameNumber) + "." + options.ext;
    const std::pair<const char*, const Image*> outputs[] = {
        {"SOURCE", images.sourceImage.get()},
        {"COLOR", images.colorImage.get()},
        {"EDGE", images.edgeImage.get()}};
    for (const auto& [name, image] : outputs) {
      const std::string path = (dir / (name + suffix)).string();
      if (!WriteImage(path, *image, options.ext)) {
        return Failure(kExitOutputFailed, "cannot write '" + path + "'");
      }
    }
  }
  report << "frames: " << frameNumber << "\n";
  return {};
}

}  // namespace morvik::tool
