// Fuzzes the source text parser: every text is either read or refused with a reason, what is
// read lies within the documented bounds, and writing the result back as a source text and
// reading that again gives the same source.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "source/source_text.h"

namespace {

using morvik::PatternOptions;
using morvik::SourceDescription;
using morvik::SourceKind;

// The abort is what the fuzzer records as a crash, so each broken rule ends the run with its text
// printed.
[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "fuzz_source_text: %s for the text '%s'\n", what, text.c_str());
  std::abort();
}

// The shortest text that reads back as v ("29.97", "1e-300"), with a point in every locale.
std::string NumberText(double v) {
  char buffer[64];
  // With no format or precision given, to_chars writes the fewest digits that give back exactly
  // this double, which lets Same compare rates with ==.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) std::abort();
  return std::string(buffer, end);
}

// The source text that names a parsed source.
std::string Write(const SourceDescription& description) {
  // Pattern alone leaves the switch, since its text is put together from options below.
  switch (description.kind) {
    case SourceKind::Camera:
      return "camera:" + std::to_string(description.cameraIndex);
    case SourceKind::File:
      return "file:" + description.path;
    case SourceKind::Gstreamer:
      return "gst:" + description.pipeline;
    case SourceKind::Pattern:
      break;
  }
  const PatternOptions& p = description.pattern;
  std::string options;
  // Puts a comma before every option but the first: "channels=3", then "channels=3,depth=8".
  const auto add = [&](const std::string& option) {
    options += (options.empty() ? "" : ",") + option;
  };
  // Optional members are written only when set, so an unset one must come back unset. Channels and
  // depth have no such state and are always written.
  if (p.fixedSize)
    add("size=" + std::to_string(p.fixedSize->width) + "x" + std::to_string(p.fixedSize->height));
  if (p.fixedRate) add("rate=" + NumberText(*p.fixedRate));
  add("channels=" + std::to_string(p.channels));
  // Any depth but the first two becomes 32f, which is right only because CheckBounds has already
  // refused other depths.
  add(p.depth == CV_8U ? "depth=8" : p.depth == CV_16U ? "depth=16" : "depth=32f");
  if (p.bottomUp) add("bottomup");
  if (p.frameLimit) add("frames=" + std::to_string(*p.frameLimit));
  if (!p.paced) add("fast");
  if (p.colorModel) add("model=" + *p.colorModel);
  return "pattern:" + options;
}

// Compares only the members that belong to the kind; the others play no part in the text Write
// produces.
bool Same(const SourceDescription& a, const SourceDescription& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case SourceKind::Camera:
      return a.cameraIndex == b.cameraIndex;
    case SourceKind::File:
      return a.path == b.path;
    case SourceKind::Gstreamer:
      return a.pipeline == b.pipeline;
    case SourceKind::Pattern:
      break;
  }
  const PatternOptions &p = a.pattern, &q = b.pattern;
  return p.fixedSize == q.fixedSize && p.fixedRate == q.fixedRate && p.channels == q.channels &&
         p.depth == q.depth && p.bottomUp == q.bottomUp && p.frameLimit == q.frameLimit &&
         p.paced == q.paced && p.colorModel == q.colorModel;
}

// Returns quietly when the description is within bounds and aborts through Fail otherwise.
void CheckBounds(const SourceDescription& description, const std::string& text) {
  switch (description.kind) {
    case SourceKind::Camera:
      if (description.cameraIndex < 0 || description.cameraIndex > 9999)
        Fail("camera index out of bounds", text);
      return;
    case SourceKind::File:
      if (description.path.empty()) Fail("empty file path", text);
      return;
    case SourceKind::Gstreamer:
      if (description.pipeline.empty()) Fail("empty pipeline", text);
      return;
    case SourceKind::Pattern:
      break;
  }
  const PatternOptions& p = description.pattern;
  if (p.channels != 1 && p.channels != 3 && p.channels != 4) Fail("channel count", text);
  if (p.depth != CV_8U && p.depth != CV_16U && p.depth != CV_32F) Fail("depth", text);
  if (p.fixedSize && (p.fixedSize->width < 1 || p.fixedSize->height < 1 ||
                      p.fixedSize->width > 16384 || p.fixedSize->height > 16384)) {
    Fail("size out of bounds", text);
  }
  // The range is tested in negated form, so a NaN fails as well as an infinity; 0 and 1000 both
  // pass.
  if (p.fixedRate && !(std::isfinite(*p.fixedRate) && *p.fixedRate >= 0 && *p.fixedRate <= 1000)) {
    Fail("rate out of bounds", text);
  }
  if (p.frameLimit && *p.frameLimit < 0) Fail("negative frame limit", text);
  if (p.colorModel && p.colorModel->size() > 4) Fail("model text too long", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built with an explicit length, so zero bytes in the input reach the parser too.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const morvik::ParsedSource result = morvik::ParseSourceText(text);
  // Exactly one of the two must be present. A description with an error gives true == true, and
  // neither gives false == false; both fail.
  if (result.description.has_value() == !result.error.empty())
    Fail("neither or both of description, error", text);
  if (!result.description) return 0;
  // Bounds come before Write, which relies on them for the depth.
  CheckBounds(*result.description, text);
  const std::string written = Write(*result.description);
  const morvik::ParsedSource again = morvik::ParseSourceText(written);
  // The joined message is a temporary that lives until the end of the full expression, and Fail
  // never returns, so its c_str() stays valid while printed.
  if (!again.description) Fail(("written text refused: " + again.error).c_str(), text);
  if (!Same(*result.description, *again.description)) Fail("written text reads differently", text);
  return 0;
}
