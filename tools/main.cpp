// morvik-process: the demonstrator's frame pass on the command line.
#include <iostream>
#include <string>
#include <vector>

#include "tools/options.h"
#include "tools/process.h"

namespace {
int PrintError(const std::string& message, int status) {
  std::cerr << "morvik-process: " << message << "\n";
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace morvik::tool;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = ParseProcessOptions(args);
  if (!parsed.ok()) return PrintError(parsed.error, parsed.status);
  if (parsed.options.help) {
    std::cout << ProcessUsage();
    return kExitOk;
  }
  const RunResult result = RunProcess(parsed.options, std::cout);
  if (result.status != kExitOk) return PrintError(result.error, result.status);
  return kExitOk;
}
