// Fuzzes the option parser of the headless command: the input is split into arguments at zero
// bytes. Every list is either accepted with values inside their documented ranges or refused
// with a message and the usage status, and the same list always gives the same answer.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pass/settings.h"
#include "source/source_text.h"
#include "tools/options.h"

namespace {

using morvik::tool::ParseResult;
using morvik::tool::ProcessOptions;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_process_options: %s\n", what);
  std::abort();
}

bool Same(const ParseResult& a, const ParseResult& b) {
  const ProcessOptions &p = a.options, &q = b.options;
  return a.error == b.error && a.status == b.status && p.source == q.source && p.model == q.model &&
         p.format == q.format && p.percent == q.percent && p.sobelX == q.sobelX &&
         p.sobelY == q.sobelY && p.size == q.size && p.crosshair == q.crosshair &&
         p.outputDir == q.outputDir && p.ext == q.ext && p.frames == q.frames &&
         p.cameraSize == q.cameraSize && p.cameraRate == q.cameraRate && p.display == q.display &&
         p.timeoutSeconds == q.timeoutSeconds && p.help == q.help && p.version == q.version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += char(data[i]);
    }
  }
  if (size == 0) args.clear();

  const ParseResult result = morvik::tool::ParseProcessOptions(args);
  if (!Same(result, morvik::tool::ParseProcessOptions(args))) Fail("parse is not repeatable");
  if (!result.ok()) {
    if (result.status != morvik::tool::kExitUsage) Fail("refusal without the usage status");
    return 0;
  }
  if (result.status != morvik::tool::kExitOk) Fail("acceptance with a failure status");
  const ProcessOptions& o = result.options;
  // --help and --version end the parse where they stand: what came before is not checked.
  if (o.help || o.version) return 0;
  if (o.model != 313 && o.model != 323 && o.model != 343) Fail("model outside 313, 323, 343");
  if (!morvik::kDifferencePercentRange.contains(o.percent)) Fail("percent out of range");
  if (!morvik::kSobelOrderRange.contains(o.sobelX) ||
      !morvik::kSobelOrderRange.contains(o.sobelY)) {
    Fail("Sobel order out of range");
  }
  if (o.size && (!morvik::kImageWidthRange.contains(o.size->width) ||
                 !morvik::kImageHeightRange.contains(o.size->height))) {
    Fail("working size out of range");
  }
  if (o.ext != "png" && o.ext != "jpg") Fail("unknown file type");
  if (o.frames && *o.frames < 1) Fail("frame count below 1");
  if (o.cameraSize && (o.cameraSize->width < 1 || o.cameraSize->height < 1)) {
    Fail("camera size below 1");
  }
  if (o.cameraRate && !(std::isfinite(*o.cameraRate) && *o.cameraRate > 0)) {
    Fail("camera rate not a positive number");
  }
  if (o.display.width < 8 || o.display.height < 8 || o.display.width > 8192 ||
      o.display.height > 8192) {
    Fail("display size out of range");
  }
  if (!(o.timeoutSeconds > 0 && o.timeoutSeconds <= 86400)) Fail("timeout out of range");
  if (!morvik::ParseSourceText(o.source).description)
    Fail("accepted a source text the parser refuses");
  if (o.outputDir && o.outputDir->empty()) Fail("empty output folder");
  // The source is one of the arguments, or camera 0 when none names one.
  bool found = o.source == "0";
  for (const std::string& arg : args) found = found || arg == o.source;
  if (!found) Fail("source is not one of the arguments");
  return 0;
}
