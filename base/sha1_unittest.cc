/*
 * Runs the three SHA-1 functions over the same inputs and compares each result, as hexadecimal
 * text, with one expected digest. A difference between the forms therefore shows up as a failure
 * of the form that is wrong.
 */
#include "base/sha1.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

// Writes the high four bits first, in lower case to match the table: 0xda gives digits 13 and 10,
// "da".
std::string Hex(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// The published test vectors of the standard.
struct {
  std::string input;
  const char* digest;
} const kVectors[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(SHA1Test, EveryFormGivesTheKnownDigests) {
  for (const auto& v : kVectors) {
    // Cut to 16 characters so that a failure does not print the million-character input.
    SCOPED_TRACE(v.input.substr(0, 16));
    const auto* bytes = reinterpret_cast<const unsigned char*>(v.input.data());

    SHA1Digest digest =
        SHA1HashString(span<const uint8_t>(bytes, v.input.size()));
    EXPECT_EQ(v.digest, Hex(digest.data(), digest.size()));

    std::string text = SHA1HashStringToString(v.input);
    ASSERT_EQ(kSHA1Length, text.size());
    EXPECT_EQ(v.digest, Hex(reinterpret_cast<const unsigned char*>(text.data()),
                            text.size()));

    // A true array, so sizeof(out) below is the digest length and not a pointer's size.
    unsigned char out[kSHA1Length];
    SHA1HashBytes(bytes, v.input.size(), out);
    EXPECT_EQ(v.digest, Hex(out, sizeof(out)));
  }
}

}  // namespace
}  // namespace base
