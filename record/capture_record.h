// The record library: captures and their numbers, the capture records (JSON, SHA-256 digests),
// their replay, the recording of a run and its video writer. It needs the pass library, and the
// source library to read a camera's controls. This header is its face: the record a capture or a
// recording writes beside its images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvik {

// The version of the record format this program writes and the newest it reads.
inline constexpr int kCaptureRecordVersion = 1;

// What a record may hold at most: far more than any record written (a run record with --output
// takes about 655 bytes and 14 values a frame: an hour at 60 frames/s is 141 MB and 3 million
// values), little enough to read in seconds and in a bounded amount of memory.
inline constexpr size_t kRecordMaxBytes = size_t(256) << 20;
inline constexpr int kRecordMaxDepth = 32;  // objects and arrays within one another
inline constexpr size_t kRecordMaxValues = size_t(8) << 20;  // values of every kind

// The digest of one image's samples.
struct ImageDigest {
  int width = 0, height = 0, channels = 0;
  std::string sha256;  // rows at the working size, one after the other, no padding
};

// A file written with the record, by name (no folder) and digest.
struct FileDigest {
  std::string name;
  std::string sha256;
};

// The digests of the three images of one frame of a run.
struct FrameDigests {
  int64_t frame = 0;
  ImageDigest source, color, edge;
};

// One of a camera's own controls as it stood when the record was made.
struct ControlValue {
  std::string name;   // the control's word ("brightness", "horizontal_flip")
  int64_t id = 0;     // the driver's number for it
  std::string group;  // its class ("User Controls")
  std::string kind;   // "int", "int64", "bool", "menu", "intmenu", "bitmask", "str", ...
  std::variant<int64_t, std::string> value;  // a number, or the text of a "str"
  std::string label;  // a menu's entry for the value ("Menu Item 3"; an integer menu's "7")
};

// What a recording did.
struct RecordingSummary {
  double rate = 0;            // frames per second of the three videos
  std::string rateOrigin;     // "reported" (a file's or a pipeline's own) or "measured"
  int64_t framesWritten = 0;  // frames every video holds
  int64_t framesDropped = 0;  // frames left out because the writer was behind
  std::string stopReason;     // why it ended: "turned off", "stream closed", ...
  bool complete = true;       // false when a write failure cut it short
};

// Everything needed to reproduce a capture (kind "capture"), to check a headless run ("run"),
// or to describe a recording ("recording").
struct CaptureRecord {
  int formatVersion = kCaptureRecordVersion;
  std::string kind = "capture";
  std::string program = "morvik_zi1";
  std::string programVersion;
  std::string time;  // UTC, ISO 8601
  int64_t number = 0;

  std::string sourceText;
  std::string sourceName;
  int reportedWidth = 0, reportedHeight = 0;
  double reportedRate = 0;
  // The status text and the color-model text of the stream's first frame, or of the first frame
  // of the last change of size or layout (a run: its first frame).
  std::string reportedFormat;
  std::string frameColorModel;
  // A camera's controls, class by class, as they stood at the capture, or at a run's or a
  // recording's first frame; none for the other sources (and for a camera whose controls could
  // not be read).
  std::optional<std::vector<ControlValue>> cameraControls;

  int workingWidth = 0, workingHeight = 0;
  std::string colorFormat;
  int modelCode = 343;
  std::string modelName;
  std::string detector;  // "difference" or "sobel"
  int differencePercent = 4;
  int sobelX = 1, sobelY = 0;
  bool crosshair = true;
  std::string cpuPath;  // the instruction set of the pixel operations
  int threads = 1;

  std::string frameFile;  // the normalized frame before the crosshair
  ImageDigest source, color, edge;
  std::vector<FileDigest> files;
  std::vector<FrameDigests> frames;  // a run: every frame's digests
  std::optional<RecordingSummary> recording;
};

// The record as JSON text (UTF-8, numbers in the shortest form that reads back the same, in
// every locale), indented by two blanks per level, ending with a newline.
std::string CaptureRecordText(const CaptureRecord& record);

// The record a JSON text holds. Nothing, with a one-line reason, for text that is not a record
// (where it is, the line, column and byte, and the member it is in), is larger or deeper than the
// limits above, holds invalid UTF-8, a NUL in a text or a number its field cannot hold, or is one
// of a format version newer than this program reads.
std::optional<CaptureRecord> ParseCaptureRecord(const std::string& text, std::string& error);

// A text from a record for a message: bytes outside printable ASCII (and the backslash) as \xHH,
// so that a line stays one line of text whatever the record holds.
std::string PrintableText(const std::string& text);

// The current time as the records write it ("2026-12-22T10:40:00Z").
std::string RecordTimeNow();

}  // namespace morvik
