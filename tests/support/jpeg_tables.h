#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morvik::testing {

// Every entry of every quantization table in a JPEG file's header, in file order; empty when the
// file cannot be read or holds no table. A file written at quality 100 has only entries of 1.
inline std::vector<int> JpegQuantizationEntries(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  std::vector<int> entries;
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return entries;
  size_t at = 2;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // the scan starts: no header follows
    const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    const size_t end = at + 2 + length;
    if (length < 2 || end > bytes.size()) return {};
    if (marker == 0xDB) {
      size_t p = at + 4;
      while (p < end) {
        const bool wide = (bytes[p] >> 4) != 0;  // 16-bit entries
        ++p;
        for (int i = 0; i < 64 && p < end; ++i) {
          entries.push_back(wide ? (bytes[p] << 8 | bytes[p + 1]) : bytes[p]);
          p += wide ? 2 : 1;
        }
      }
    }
    at = end;
  }
  return entries;
}

// True when a JPEG file has quantization tables and every entry is 1 (quality 100).
inline bool JpegIsFullQuality(const std::filesystem::path& path) {
  const std::vector<int> entries = JpegQuantizationEntries(path);
  if (entries.empty()) return false;
  for (int e : entries) {
    if (e != 1) return false;
  }
  return true;
}

}  // namespace morvik::testing
