#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the fuzzer's bytes as a stream of small decisions; past the end every read gives 0.
namespace morvik::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next byte, or 0 when none is left.
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // A value in lo .. hi from the next bytes (uniform enough for fuzzing).
  int Between(int lo, int hi) {
    const uint32_t span = uint32_t(int64_t(hi) - lo + 1);
    uint32_t v = Byte();
    if (span > 256) v = v << 8 | Byte();
    if (span > 65536) v = v << 16 | uint32_t(Byte()) << 8 | Byte();
    return int(int64_t(lo) + v % span);
  }

  // A signed 32-bit value from four bytes.
  int32_t Int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return int32_t(v);
  }

  // One of the given values.
  template <typename T>
  T OneOf(const std::vector<T>& values) {
    return values[size_t(Between(0, int(values.size()) - 1))];
  }

  // The bytes that are left.
  std::string Rest() {
    std::string out(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return out;
  }

  size_t left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace morvik::fuzz
