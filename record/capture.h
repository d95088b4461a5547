#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "record/capture_record.h"
#include "pass/pass.h"
#include "pass/pass_setup.h"

namespace morvik {

// What "Capture" writes and where.
struct CaptureRequest {
  std::filesystem::path folder;   // empty: the current folder
  int64_t clockNumber = 0;        // the time-derived number; a taken one moves the set up
  bool losslessCopies = false;    // also SOURCE<n>.png, COLOR<n>.png, EDGE<n>.png
  const WorkingImages* images = nullptr;
  bool passRan = false;           // the images hold a complete pass (the record needs one)
  CaptureRecord record;           // the stream's facts; the capture adds number, digests, files
};

// What a capture wrote.
struct CaptureResult {
  int64_t number = 0;
  bool snapshotsSaved = false;          // all three JPEGs were written
  std::vector<std::string> written;     // names of the files written, in order
  std::vector<std::string> notWritten;  // names of the files that could not be written
};

// Writes the three JPEG snapshots (quality 100) and, for a complete pass, FRAME<n>.png (the
// normalized frame before the crosshair), the lossless copies when asked, and MORVIK<n>.json,
// all with one number free for the whole set. No file replaces another; a file that cannot be
// written completely is not left under its name.
CaptureResult WriteCapture(const CaptureRequest& request);

// Fills in what a record says about a pass: the working size, the model, the detector and its
// parameters, the CPU path and threads, the program's version and the time.
void SetPassFacts(CaptureRecord& record, const PassParameters& parameters,
                  const WorkingImages& images);

// The settings a record's pass ran with: its color format, model, detectors' parameters,
// crosshair and working size (none when the record gives no working width and height).
PassSettings PassSettingsOf(const CaptureRecord& record);

// The status note for a capture: which files were not written, or where the record went.
std::string CaptureNote(const CaptureResult& result);

// Encodes an image as the file type `ext` names (".png", ".jpg") into `bytes`; false when the
// image is empty or the encoder refuses it or finds no memory.
bool EncodeImage(const cv::Mat& image, const char* ext, const std::vector<int>& params,
                 std::vector<unsigned char>& bytes);

// The digest record of an image.
ImageDigest DigestOf(const Image* image);

}  // namespace morvik
