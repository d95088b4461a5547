#include "source/file_damage.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace morvik {

namespace {

constexpr unsigned char kJpegStart[] = {0xFF, 0xD8};
constexpr unsigned char kJpegEnd[] = {0xFF, 0xD9};
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// An IEND chunk: no data, its type, and the CRC of the type.
constexpr unsigned char kPngEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

bool StartsWith(const std::vector<unsigned char>& bytes, const unsigned char* prefix, size_t n) {
  return bytes.size() >= n && std::memcmp(bytes.data(), prefix, n) == 0;
}

// True when `bytes`, trailing zero bytes aside (some writers pad), end with `suffix`.
bool EndsWith(const unsigned char* bytes, size_t size, const unsigned char* suffix, size_t n) {
  while (size > 0 && bytes[size - 1] == 0) --size;
  return size >= n && std::memcmp(bytes + size - n, suffix, n) == 0;
}

}  // namespace

std::string PictureDamage(const std::vector<unsigned char>& bytes) {
  if (StartsWith(bytes, kJpegStart, sizeof kJpegStart)) {
    if (!EndsWith(bytes.data(), bytes.size(), kJpegEnd, sizeof kJpegEnd)) {
      return "the JPEG data ends before its end marker";
    }
  } else if (StartsWith(bytes, kPngSignature, sizeof kPngSignature)) {
    // Chunks follow the end chunk in no valid PNG, so it is the file's last 12 bytes.
    if (bytes.size() < sizeof kPngSignature + sizeof kPngEnd ||
        std::memcmp(bytes.data() + bytes.size() - sizeof kPngEnd, kPngEnd, sizeof kPngEnd) != 0) {
      return "the PNG data ends before its end chunk";
    }
  }
  return {};
}

bool MotionJpegEndsInsideAPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  // Enough to pass any zero padding a writer may add after the last picture.
  const std::streamoff tail = std::min<std::streamoff>(size, 4096);
  unsigned char bytes[4096];
  in.seekg(size - tail);
  if (!in.read(reinterpret_cast<char*>(bytes), tail)) return false;
  return tail > 0 && !EndsWith(bytes, size_t(tail), kJpegEnd, sizeof kJpegEnd);
}

}  // namespace morvik
