/*
 * Checks SecureHash through its interface against published SHA-256 answers and BoringSSL's
 * one-shot function. The cases cover input fed in pieces, output buffers shorter and longer than
 * the digest, clones that part from their source, and a refused algorithm.
 */
#include "crypto/secure_hash.h"

#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>
#include <openssl/sha.h>

namespace crypto {
namespace {

std::string OneShot(const std::string& data) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

// The unsigned loop variable keeps the shift from going negative for bytes of 0x80 and above: 0xBA
// gives index 11, then 10, and so "ba".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The empty input makes no Update call at all, so it also covers Finish on a new hash.
TEST(SecureHashTest, KnownAnswersInPiecesMatchTheStandardVectors) {
  struct {
    std::string input;
    const char* hex;
  } kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    std::unique_ptr<SecureHash> hash = SecureHash::Create(SecureHash::SHA256);
    ASSERT_TRUE(hash);
    // Feed one byte at a time: the incremental path must equal the one-shot.
    for (char ch : c.input)
      hash->Update(&ch, 1);
    std::string out(32, '\0');
    hash->Finish(out.data(), out.size());
    EXPECT_EQ(c.hex, Hex(out));
  }
}

TEST(SecureHashTest, FinishShorterThanTheDigestCopiesItsPrefix) {
  std::unique_ptr<SecureHash> hash = SecureHash::Create(SecureHash::SHA256);
  hash->Update("abc", 3);
  // 20 bytes are fewer than the 32 of the digest, so Finish must not write past them.
  uint8_t out[20];
  hash->Finish(out, sizeof(out));
  EXPECT_EQ(OneShot("abc").substr(0, 20),
            std::string(reinterpret_cast<char*>(out), sizeof(out)));
}

TEST(SecureHashTest, FinishLongerThanTheDigestLeavesTheRestUntouched) {
  std::unique_ptr<SecureHash> hash = SecureHash::Create(SecureHash::SHA256);
  hash->Update("abc", 3);
  uint8_t out[40];
  // The fill value makes any write to bytes 32 to 39 visible.
  memset(out, 0xAB, sizeof(out));
  hash->Finish(out, sizeof(out));
  EXPECT_EQ(OneShot("abc"), std::string(reinterpret_cast<char*>(out), 32));
  for (size_t i = 32; i < sizeof(out); ++i)
    EXPECT_EQ(0xAB, out[i]) << i;
}

TEST(SecureHashTest, CloneContinuesIndependently) {
  std::unique_ptr<SecureHash> hash = SecureHash::Create(SecureHash::SHA256);
  // Both hashes share the prefix "ab". Each then gets a different byte, so state shared between
  // them would spoil at least one digest.
  hash->Update("ab", 2);
  std::unique_ptr<SecureHash> clone = hash->Clone();
  hash->Update("c", 1);
  clone->Update("x", 1);
  std::string a(32, '\0'), b(32, '\0');
  hash->Finish(a.data(), a.size());
  clone->Finish(b.data(), b.size());
  EXPECT_EQ(OneShot("abc"), a);
  EXPECT_EQ(OneShot("abx"), b);
  EXPECT_EQ(32u, clone->GetHashLength());
}

TEST(SecureHashTest, UnknownAlgorithmGivesNull) {
  // The enum has int as its fixed underlying type, so casting 7 to it is well defined.
  EXPECT_EQ(nullptr, SecureHash::Create(static_cast<SecureHash::Algorithm>(7)));
}

}  // namespace
}  // namespace crypto
