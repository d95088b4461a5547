#pragma once

#include <string>
#include <vector>

#include "record/capture_record.h"

namespace morvik::testing {

// A capture record with every member filled (a camera's controls, a frame's digests, a file, a
// recording that a full disk cut short), of values the replay's checks accept: the Sobel
// detector on "BW 8U", 160x120.
inline CaptureRecord SampleRecord() {
  CaptureRecord r;
  r.programVersion = "1.0.0.1";
  r.time = "2026-12-22T10:40:00Z";
  r.number = 1766400000;
  r.sourceText = "pattern:size=320x240";
  r.sourceName = "Test Pattern";
  r.reportedWidth = 320;
  r.reportedHeight = 240;
  r.reportedRate = 29.97;
  r.reportedFormat = "RGB 8U";
  r.frameColorModel = "RGB";
  r.cameraControls = std::vector<ControlValue>{
      {"brightness", 0x980900, "User Controls", "int", int64_t(40), ""},
      {"integer_64_bits", 0x98f902, "User Controls", "int64", int64_t(-9000000000), ""},
      {"menu", 0x98f904, "User Controls", "menu", int64_t(3), "Menu Item 3"},
      {"string", 0x98f905, "User Controls", "str", std::string("abc"), ""}};
  r.workingWidth = 160;
  r.workingHeight = 120;
  r.colorFormat = "BW 8U";
  r.modelCode = 313;
  r.modelName = "Min. of RGB Level";
  r.detector = "sobel";
  r.differencePercent = 7;
  r.sobelX = 2;
  r.sobelY = -1;
  r.crosshair = false;
  r.cpuPath = "avx2";
  r.threads = 6;
  r.frameFile = "FRAME1766400000.png";
  r.source = {160, 120, 3, std::string(64, 'a')};
  r.color = {160, 120, 1, std::string(64, 'b')};
  r.edge = {160, 120, 1, std::string(64, 'c')};
  r.files = {{"SOURCE1766400000.JPG", std::string(64, 'd')}};
  r.frames = {{1, r.source, r.color, r.edge}};
  r.recording = RecordingSummary{25, "reported", 10, 2, "the disk is full", false};
  return r;
}

}  // namespace morvik::testing
