/*
 * Computes SHA-256 digests of strings, image samples and files through one streaming wrapper
 * around an OpenSSL context. Construction starts a message, Update feeds it, and Finish ends it
 * and starts the next. A failed OpenSSL call sets a flag that holds until Finish, which then
 * returns nothing; the hexadecimal helpers turn that into an empty string.
 */
#include "record/digest.h"

#include <openssl/evp.h>

#include <cstdio>

namespace morvik {

struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

// SHA-256 fetched once: an implicit fetch on every message costs more than hashing a short one.
const EVP_MD* Sha256Method() {
  static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return method;
}

bool Start(EVP_MD_CTX* ctx) {
  return ctx != nullptr && Sha256Method() != nullptr &&
         EVP_DigestInit_ex(ctx, Sha256Method(), nullptr) == 1;
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  failed_ = !Start(context_->ctx);
}

// Defaulted here because destroying the unique_ptr needs the complete Context. A moved-from object
// has no context and must be assigned to before further use.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* data, size_t size) {
  if (failed_ || size == 0) return;
  failed_ = EVP_DigestUpdate(context_->ctx, data, size) != 1;
}

std::optional<Sha256::Digest> Sha256::Finish() {
  Digest digest{};
  unsigned length = 0;
  const bool ok = !failed_ && EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) == 1 &&
                  length == digest.size();
  // A finalized context takes no more data until it is initialized again; a successful restart
  // also clears an earlier failure.
  failed_ = !Start(context_->ctx);
  if (!ok) return std::nullopt;
  return digest;
}

std::string DigestHex(const std::optional<Sha256::Digest>& digest) {
  if (!digest) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (uint8_t byte : *digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return DigestHex(hash.Finish());
}

std::string SamplesSha256(const cv::Mat& samples) {
  Sha256 hash;
  const size_t rowBytes = size_t(samples.cols) * samples.elemSize();
  if (samples.isContinuous()) {
    hash.Update(samples.data, rowBytes * size_t(samples.rows));
  } else {
    // A view into a wider image has gaps between its rows; skipping them gives the same digest as
    // a compact copy.
    for (int y = 0; y < samples.rows; ++y) hash.Update(samples.ptr(y), rowBytes);
  }
  return DigestHex(hash.Finish());
}

std::string FileSha256(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  Sha256 hash;
  static constexpr size_t kPiece = 1 << 20;
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kPiece]);
  size_t got = 0;
  while ((got = std::fread(buffer.get(), 1, kPiece, file)) > 0) hash.Update(buffer.get(), got);
  // fread returns 0 both at the end and on an error, so this keeps a partly read file from getting
  // a digest.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return {};
  return DigestHex(hash.Finish());
}

}  // namespace morvik
