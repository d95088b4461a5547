#include "record/write_once.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace morvik {

bool WriteFileOnce(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::filesystem::path part = path;
  part += ".part";
  std::error_code ec;
  std::filesystem::remove(part, ec);  // left by a write that was cut off
  std::FILE* file = std::fopen(part.c_str(), "wbx");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  // A hard link takes the final name only if nothing holds it yet; no file is ever replaced.
  ok = ok && ::link(part.c_str(), path.c_str()) == 0;
  std::filesystem::remove(part, ec);
  return ok;
}

}  // namespace morvik
