#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>

namespace morvik {

// SHA-256 over bytes fed in any number of pieces, computed by OpenSSL (with the processor's SHA
// instructions where it has them).
class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  // Adds bytes to the message.
  void Update(const void* data, size_t size);
  // Ends the message and returns its digest, or nothing when the library failed (out of memory);
  // the object then starts a new message.
  std::optional<Digest> Finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool failed_ = false;
};

// A digest as 64 lower-case hexadecimal digits; empty for none.
std::string DigestHex(const std::optional<Sha256::Digest>& digest);

// The digest of a byte string, in hexadecimal.
std::string Sha256Hex(std::string_view bytes);

// The digest of an image's samples: its rows one after the other, without row padding.
std::string SamplesSha256(const cv::Mat& samples);

// The digest of a file's bytes; empty when it cannot be read.
std::string FileSha256(const std::filesystem::path& path);

}  // namespace morvik
