#include "record/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/row_name.h"

namespace morvik {
namespace {

// The test vectors of FIPS 180-4's examples and NIST's byte-oriented test set.
struct VectorCase {
  const char* name;
  std::string message;
  const char* digest;
};

class Sha256Vectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(Sha256Vectors, WholeAndInPieces) {
  const VectorCase& c = GetParam();
  EXPECT_EQ(Sha256Hex(c.message), c.digest);
  // Pieces that straddle the 64-byte blocks in every way give the same digest.
  for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 1000u}) {
    Sha256 hash;
    for (size_t at = 0; at < c.message.size(); at += piece) {
      hash.Update(c.message.data() + at, std::min(piece, c.message.size() - at));
    }
    EXPECT_EQ(DigestHex(hash.Finish()), c.digest) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Standard, Sha256Vectors,
    ::testing::Values(
        VectorCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        VectorCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        VectorCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        VectorCase{"FourBlocks",
                   "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                   "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
                   "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        VectorCase{"MillionA", std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55 and 56 bytes: the length field just fits, or needs a block of its own.
        VectorCase{"FiftyFive", std::string(55, 'a'),
                   "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        VectorCase{"FiftySix", std::string(56, 'a'),
                   "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"}),
    RowName);

TEST(SamplesSha256, LeavesOutRowPadding) {
  // The same samples in a packed image and in a view with padded rows give the same digest.
  cv::Mat packed(5, 7, CV_8UC3);
  cv::RNG(57).fill(packed, cv::RNG::UNIFORM, 0, 256);
  cv::Mat wide(5, 9, CV_8UC3, cv::Scalar::all(77));
  packed.copyTo(wide(cv::Rect(1, 0, 7, 5)));
  const cv::Mat view = wide(cv::Rect(1, 0, 7, 5));
  ASSERT_FALSE(view.isContinuous());
  EXPECT_EQ(SamplesSha256(view), SamplesSha256(packed));
  const std::string bytes(reinterpret_cast<const char*>(packed.data), packed.total() * 3);
  EXPECT_EQ(SamplesSha256(packed), Sha256Hex(bytes));
}

}  // namespace
}  // namespace morvik
