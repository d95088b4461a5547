/*
 * Encodes the images of a pass in memory, writes them under one shared number and finishes with a
 * JSON record that describes them. The request's record has to carry the pass facts already, which
 * SetPassFacts fills in; WriteCapture works on a copy and adds digests and file names as the
 * writes succeed. PassSettingsOf goes the other way, from a record to the settings of its pass.
 * Files that fail are collected by name in the result, which CaptureNote turns into one line.
 */
#include "record/capture.h"

#include <new>
#include <opencv2/imgcodecs.hpp>

#include "morvik_version.h"
#include "pass/settings.h"
#include "pixel/cpu.h"
#include "record/capture_numbers.h"
#include "record/digest.h"
#include "record/write_once.h"

namespace morvik {

// OpenCV can fail by throwing or by returning false, and both end as false here. After false, do
// not use `bytes`.
bool EncodeImage(const cv::Mat& image, const char* ext, const std::vector<int>& params,
                 std::vector<unsigned char>& bytes) {
  if (image.empty()) return false;
  try {
    return cv::imencode(ext, image, bytes, params);
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A null pointer gives a default-made digest rather than an error, so an image that a pass did not
// produce may be handed in.
ImageDigest DigestOf(const Image* image) {
  ImageDigest d;
  if (image == nullptr) return d;
  d.width = image->width();
  d.height = image->height();
  d.channels = image->channels();
  d.sha256 = SamplesSha256(image->mat);
  return d;
}

CaptureResult WriteCapture(const CaptureRequest& request) {
  CaptureResult result;
  const std::filesystem::path& folder = request.folder;
  result.number = FreeSetNumber(folder, CaptureSetPatterns(), request.clockNumber);
  const std::string n = std::to_string(result.number);
  const WorkingImages empty;
  const WorkingImages& images = request.images != nullptr ? *request.images : empty;
  CaptureRecord record = request.record;

  const auto write = [&](const std::string& name, const cv::Mat* image, const char* ext,
                         const std::vector<int>& params) {
    std::vector<unsigned char> bytes;
    // The checks run left to right: an image must exist, then encode, then reach the disk. The
    // digest is taken over the encoded bytes, so it describes the file and not the samples, which
    // DigestOf covers.
    const bool ok = image != nullptr && EncodeImage(*image, ext, params, bytes) &&
                    WriteFileOnce(folder / name, bytes);
    (ok ? result.written : result.notWritten).push_back(name);
    if (ok) record.files.push_back({name, Sha256Hex({reinterpret_cast<const char*>(bytes.data()),
                                                    bytes.size()})});
    return ok;
  };
  const auto mat = [](const ImagePtr& image) {
    return image && !image->mat.empty() ? &image->mat : nullptr;
  };

  const std::vector<int> jpeg = {cv::IMWRITE_JPEG_QUALITY, 100};
  bool saved = write("SOURCE" + n + ".JPG", mat(images.sourceImage), ".jpg", jpeg);
  // The call has to stand before "&& saved": turned round, a failed SOURCE would skip COLOR and
  // EDGE, and their names would appear in neither list.
  saved = write("COLOR" + n + ".JPG", mat(images.colorImage), ".jpg", jpeg) && saved;
  saved = write("EDGE" + n + ".JPG", mat(images.edgeImage), ".jpg", jpeg) && saved;
  result.snapshotsSaved = saved;

  // The record describes one complete pass: without all three images there is none to describe.
  const bool complete = request.passRan && mat(images.sourceImage) && mat(images.colorImage) &&
                        mat(images.edgeImage);
  const std::string frameName = "FRAME" + n + ".png";
  const std::string recordName = "MORVIK" + n + ".json";
  if (!complete) {
    result.notWritten.push_back(frameName);
    result.notWritten.push_back(recordName);
    return result;
  }
  cv::Mat frame, colorBeforeCrosshair;
  ImagesBeforeCrosshair(images, frame, colorBeforeCrosshair);
  if (!write(frameName, &frame, ".png", {})) {
    // Without its frame a record reproduces nothing.
    result.notWritten.push_back(recordName);
    return result;
  }
  record.frameFile = frameName;
  // A lossless copy that fails is listed in notWritten but does not stop the record, which then
  // has no entry for it.
  if (request.losslessCopies) {
    write("SOURCE" + n + ".png", mat(images.sourceImage), ".png", {});
    write("COLOR" + n + ".png", mat(images.colorImage), ".png", {});
    write("EDGE" + n + ".png", mat(images.edgeImage), ".png", {});
  }
  record.kind = "capture";
  record.number = result.number;
  record.source = DigestOf(images.sourceImage.get());
  record.color = DigestOf(images.colorImage.get());
  record.edge = DigestOf(images.edgeImage.get());
  // The text is made after the other writes, because each success adds to record.files; the
  // record's own name is not among them.
  const std::string text = CaptureRecordText(record);
  const bool ok = WriteFileOnce(folder / recordName, std::vector<unsigned char>(text.begin(), text.end()));
  (ok ? result.written : result.notWritten).push_back(recordName);
  return result;
}

void SetPassFacts(CaptureRecord& record, const PassParameters& parameters,
                  const WorkingImages& images) {
  const Image* source = images.sourceImage.get();
  // A missing source image gives 0 by 0, which PassSettingsOf later takes as no working size.
  record.workingWidth = source != nullptr ? source->width() : 0;
  record.workingHeight = source != nullptr ? source->height() : 0;
  record.modelCode = parameters.colorModelCode;
  record.modelName = ColorModelName(parameters.colorModelCode);
  // The detector follows from the channel counts of both result images, so without either one the
  // name is that for no Sobel.
  const bool sobel = images.colorImage && images.edgeImage &&
                     UsesSobel(images.colorImage->channels(), images.edgeImage->channels());
  record.detector = DetectorName(sobel);
  record.differencePercent = parameters.differencePercent;
  record.sobelX = parameters.sobelX;
  record.sobelY = parameters.sobelY;
  record.crosshair = parameters.crosshair;
  record.cpuPath = SimdLevelName(ActiveSimdLevel());
  record.threads = PixelThreads();
  record.programVersion = MORVIK_VERSION;
  record.time = RecordTimeNow();
}

PassSettings PassSettingsOf(const CaptureRecord& record) {
  PassSettings settings;
  settings.colorFormat = record.colorFormat;
  settings.parameters.colorModelCode = record.modelCode;
  settings.parameters.differencePercent = record.differencePercent;
  settings.parameters.sobelX = record.sobelX;
  settings.parameters.sobelY = record.sobelY;
  settings.parameters.crosshair = record.crosshair;
  if (record.workingWidth > 0 && record.workingHeight > 0) {
    settings.workingSize = cv::Size(record.workingWidth, record.workingHeight);
  }
  return settings;
}

// With two files missing the note reads "not written: FRAME7.png, MORVIK7.json"; the number is
// given only when nothing is missing.
std::string CaptureNote(const CaptureResult& result) {
  if (result.notWritten.empty()) return "captured as number " + std::to_string(result.number);
  std::string note = "not written: ";
  for (size_t i = 0; i < result.notWritten.size(); ++i) {
    if (i > 0) note += ", ";
    note += result.notWritten[i];
  }
  return note;
}

}  // namespace morvik
