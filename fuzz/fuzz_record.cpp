// Fuzzes the record reader and the replay's checks of a record. Any text is read without a
// crash, a hang or a leak; a refusal is one printable line; a record read is written again as a
// text that reads back to the same record; a record the replay's checks accept is one the pass
// can run. Inputs starting with 'M' splice their bytes into a good capture record, so that the
// members' values are explored as well as the JSON around them.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "pass/settings.h"
#include "record/capture_record.h"
#include "record/replay.h"
#include "tests/support/sample_record.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_record: %s: %s\n", what, detail.c_str());
  std::abort();
}

const std::string& GoodRecord() {
  static const std::string text = morvik::CaptureRecordText(morvik::testing::SampleRecord());
  return text;
}

void CheckOneLine(const std::string& error, const std::string& text) {
  if (error.empty()) Fail("a refusal without a reason", text.substr(0, 200));
  for (const char c : error) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) Fail("a reason with a control character", error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (size >= 3 && data[0] == 'M') {
    // Splices data[3..] over the good record at an offset from data[1..2].
    text = GoodRecord();
    const size_t at = (size_t(data[1]) << 8 | data[2]) % (text.size() + 1);
    const std::string piece(reinterpret_cast<const char*>(data + 3), size - 3);
    text.replace(at, std::min(piece.size(), text.size() - at), piece);
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }

  std::string error;
  const std::optional<morvik::CaptureRecord> record = morvik::ParseCaptureRecord(text, error);
  if (!record) {
    CheckOneLine(error, text);
    return 0;
  }
  // Written again and read back, the record is the same: the same text once more.
  const std::string again = morvik::CaptureRecordText(*record);
  std::string againError;
  const std::optional<morvik::CaptureRecord> back = morvik::ParseCaptureRecord(again, againError);
  if (!back) Fail("a record written again does not read back", againError);
  if (morvik::CaptureRecordText(*back) != again) Fail("a record changes when read back", again);

  const std::string refusal = morvik::ReplayableRecordError(*record);
  if (!refusal.empty()) {
    CheckOneLine(refusal, text);
    return 0;
  }
  // Accepted: sizes a pass can allocate, a known model, a frame file beside the record.
  const morvik::CaptureRecord& r = *record;
  if (r.workingWidth < 1 || r.workingWidth > morvik::kReplayMaxSide || r.workingHeight < 1 ||
      r.workingHeight > morvik::kReplayMaxSide) {
    Fail("a working size out of range accepted", std::to_string(r.workingWidth));
  }
  if (morvik::ColorModelName(r.modelCode).empty()) Fail("an unknown model accepted", again);
  if (r.frameFile.empty() || r.frameFile.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    Fail("a frame file that is not a plain name accepted", r.frameFile);
  }
  return 0;
}
