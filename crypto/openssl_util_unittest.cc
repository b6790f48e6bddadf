#include "crypto/openssl_util.h"

#include <string.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/sha.h>

namespace crypto {
namespace {

TEST(OpenSSLUtilTest, InitFromManyThreadsAtOnceIsSafe) {
  // SHA-256 of "abc" (the standard's own example).
  static constexpr uint8_t kExpected[SHA256_DIGEST_LENGTH] = {
      0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
      0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
      0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  constexpr int kThreads = 8;
  // All threads are let go together, so that their calls overlap.
  std::atomic<int> waiting{kThreads};
  std::vector<std::array<uint8_t, SHA256_DIGEST_LENGTH>> digests(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0)
        std::this_thread::yield();
      EnsureOpenSSLInit();
      // Every caller returns after initialisation: hashing works at once.
      SHA256(reinterpret_cast<const uint8_t*>("abc"), 3, digests[i].data());
    });
  }
  for (auto& t : threads)
    t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0, memcmp(kExpected, digests[i].data(), sizeof(kExpected)));
  }
}

TEST(OpenSSLUtilTest, ClearErrStackEmptiesTheThreadsQueue) {
  EnsureOpenSSLInit();
  ERR_put_error(ERR_LIB_USER, 0, ERR_R_INTERNAL_ERROR, __FILE__, __LINE__);
  ASSERT_NE(0u, ERR_peek_error());
  ClearOpenSSLERRStack();
  EXPECT_EQ(0u, ERR_peek_error());
}

}  // namespace
}  // namespace crypto
