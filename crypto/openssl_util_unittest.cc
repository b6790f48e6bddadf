#include "crypto/openssl_util.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/sha.h>

namespace crypto {
namespace {

TEST(OpenSSLUtilTest, InitFromManyThreadsAtOnceIsSafe) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      EnsureOpenSSLInit();
      // Every caller returns after initialisation: hashing works at once.
      uint8_t digest[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const uint8_t*>("x"), 1, digest);
    });
  }
  for (auto& t : threads)
    t.join();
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
