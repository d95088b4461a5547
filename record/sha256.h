#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace morvik {

// SHA-256 (FIPS 180-4) over bytes fed in any number of pieces.
class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  // Adds bytes to the message.
  void Update(const void* data, size_t size);
  // Ends the message and returns its digest; the object then starts a new message.
  Digest Finish();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_;
  size_t pendingSize_ = 0;
  uint64_t totalBytes_ = 0;
};

// A digest as 64 lower-case hexadecimal digits.
std::string DigestHex(const Sha256::Digest& digest);

// The digest of a byte string, in hexadecimal.
std::string Sha256Hex(std::string_view bytes);

// The digest of an image's samples: its rows one after the other, without row padding.
std::string SamplesSha256(const cv::Mat& samples);

// The digest of a file's bytes; empty when it cannot be read.
std::string FileSha256(const std::filesystem::path& path);

}  // namespace morvik
