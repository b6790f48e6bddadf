/*
 * Checks the one-shot, streaming and text forms of the digest against known pairs of input and
 * digest. The streaming test takes its input from the same table, so both paths are held to the
 * same expected text.
 */
#include "base/md5.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

// The test suite published with the algorithm.
struct {
  const char* input;
  const char* digest;
} const kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890"
     "1234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5Test, OneShotGivesTheKnownDigests) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.input);
    MD5Digest digest;
    MD5Sum(v.input, strlen(v.input), &digest);
    EXPECT_EQ(v.digest, MD5DigestToBase16(digest));
    EXPECT_EQ(v.digest, MD5String(v.input));
  }
}

TEST(MD5Test, TextIsLowerCaseEvenForHighDigits) {
  MD5Digest digest;
  // Byte i is 0xF0 | i, so i = 10 gives 0xFA: the high digit is a letter in each byte, the low
  // digit in the last six.
  for (size_t i = 0; i < sizeof(digest.a); ++i)
    digest.a[i] = static_cast<uint8_t>(0xF0 | i);
  EXPECT_EQ("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", MD5DigestToBase16(digest));
}

TEST(MD5Test, PiecewiseDigestEqualsOneShotAtEverySplit) {
  const std::string input = kVectors[6].input;
  // The bound is inclusive: splits 0 and 80 pass an empty piece, and split 64 falls on the edge of
  // MD5's 64-byte block.
  for (size_t split = 0; split <= input.size(); ++split) {
    SCOPED_TRACE(split);
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, StringPiece(input).substr(0, split));
    MD5Update(&context, StringPiece(input).substr(split));
    MD5Digest digest;
    MD5Final(&digest, &context);
    EXPECT_EQ(kVectors[6].digest, MD5DigestToBase16(digest));
  }
}

}  // namespace
}  // namespace base
