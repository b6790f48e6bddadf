/*
 * Checks the encoder and the strict decoder against fixed vectors, then against each other. The
 * string forms run on top of the raw functions, so their cases cover both layers. The raw
 * functions are called directly for what the string forms hide: the terminating NUL and the
 * all-ones error value. Failing string decodes start from a filled output, which must come back
 * unchanged.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Base64Test, EncodesRfc4648Vectors) {
  struct {
    const char* input;
    const char* expected;
  } kCases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // Bytes whose top and bottom six bits reach both ends of the alphabet.
      {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    // The old content must be replaced, not appended to, even when the input is empty.
    std::string out = "junk";
    Base64Encode(c.input, &out);
    EXPECT_EQ(c.expected, out);
    std::string decoded;
    EXPECT_TRUE(Base64Decode(out, &decoded));
    EXPECT_EQ(c.input, decoded);
  }
}

TEST(Base64Test, SpanFormEncodes32BytesTo44CharactersWithOnePad) {
  uint8_t bytes[32];
  for (int i = 0; i < 32; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7);
  std::string out = Base64Encode(bytes);
  // 32 bytes make ten full groups and two bytes over: 11 groups of 4 characters, the last with one
  // pad.
  EXPECT_EQ(44u, out.size());
  EXPECT_EQ('=', out[43]);
  EXPECT_NE('=', out[42]);
}

TEST(Base64Test, RawEncoderWritesNulAndReturnsLength) {
  char buf[Base64EncodeBufferSize(2)];
  memset(buf, 'x', sizeof(buf));
  const uint8_t in[] = {'f', 'o'};
  EXPECT_EQ(4u, Base64EncodeRaw(buf, in, 2));
  EXPECT_STREQ("Zm8=", buf);
}

TEST(Base64Test, DecodeTable) {
  struct {
    const char* input;
    bool ok;
    const char* expected;
  } kCases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYmFy", true, "foobar"},
      // Low bits of the last character that do not fit are ignored.
      {"Zh==", true, "f"},
      {"Zm9=", true, "fo"},
      // Length not a multiple of 4.
      {"Z", false, nullptr},
      {"Zg", false, nullptr},
      {"Zg=", false, nullptr},
      {"Zm9vY", false, nullptr},
      // Three "=" at the end, or padding in the middle.
      {"Z===", false, nullptr},
      {"Zg==Zg==", false, nullptr},
      {"Z=g=", false, nullptr},
      // White space, line breaks and the URL-safe characters are bad.
      {"Zm9v\nYmFy", false, nullptr},
      {"Zm9v Ym8=", false, nullptr},
      {"Zm-v", false, nullptr},
      {"Zm_v", false, nullptr},
      {"====", false, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    std::string out = "before";
    EXPECT_EQ(c.ok, Base64Decode(c.input, &out));
    // Failing rows hold a null expected pointer, which must not reach the string comparison.
    EXPECT_EQ(c.ok ? c.expected : "before", out);
  }
}

TEST(Base64Test, DecodeOfNulByteIsRejected) {
  std::string out = "keep";
  // The explicit length keeps the NUL inside the input; a length found by strlen would be 2 and
  // fail the multiple-of-4 test instead.
  EXPECT_FALSE(Base64Decode(StringPiece("Zm\0v", 4), &out));
  EXPECT_EQ("keep", out);
}

TEST(Base64Test, RawDecoderReportsErrorAsAllOnes) {
  uint8_t buf[Base64DecodeBufferSize(4)];
  EXPECT_EQ(static_cast<size_t>(-1), Base64DecodeRaw(buf, "Zm!v", 4));
  EXPECT_EQ(2u, Base64DecodeRaw(buf, "Zm8=", 4));
}

TEST(Base64Test, RoundTripsEveryByteValueAtEveryLengthModThree) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  // These lengths leave 1, 2, 0 and 1 bytes over; only 256 includes the byte 0xFF.
  for (size_t len : {size_t{253}, size_t{254}, size_t{255}, size_t{256}}) {
    std::string in = all.substr(0, len);
    std::string enc, dec;
    Base64Encode(in, &enc);
    EXPECT_EQ(4 * ((len + 2) / 3), enc.size());
    ASSERT_TRUE(Base64Decode(enc, &dec));
    EXPECT_EQ(in, dec);
  }
}

}  // namespace
}  // namespace base
