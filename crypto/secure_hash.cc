/*
 * Implements SecureHash over BoringSSL's SHA-256. The whole state is one SHA256_CTX held by value,
 * so Clone can copy it bytewise and the destructor can wipe it in place. Create initialises the
 * library before it builds the first context.
 */
#include "crypto/secure_hash.h"

#include <string.h>

#include <openssl/mem.h>
#include <openssl/sha.h>

#include "crypto/openssl_util.h"

namespace crypto {
namespace {

class SecureHashSHA256 : public SecureHash {
 public:
  SecureHashSHA256() { SHA256_Init(&ctx_); }
  SecureHashSHA256(const SecureHashSHA256& other) : SecureHash(other) {
    memcpy(&ctx_, &other.ctx_, sizeof(ctx_));
  }
  ~SecureHashSHA256() override { OPENSSL_cleanse(&ctx_, sizeof(ctx_)); }

  void Update(const void* input, size_t len) override {
    SHA256_Update(&ctx_, input, len);
  }

  void Finish(void* output, size_t len) override {
    if (len >= SHA256_DIGEST_LENGTH) {
      SHA256_Final(static_cast<uint8_t*>(output), &ctx_);
      return;
    }
    // SHA256_Final writes all 32 bytes, so a shorter request goes through a local buffer, wiped
    // because it holds the full digest.
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &ctx_);
    memcpy(output, digest, len);
    OPENSSL_cleanse(digest, sizeof(digest));
  }

  size_t GetHashLength() const override { return SHA256_DIGEST_LENGTH; }

  std::unique_ptr<SecureHash> Clone() const override {
    return std::make_unique<SecureHashSHA256>(*this);
  }

 private:
  SHA256_CTX ctx_;
};

}  // namespace

std::unique_ptr<SecureHash> SecureHash::Create(Algorithm algorithm) {
  switch (algorithm) {
    case SHA256:
      EnsureOpenSSLInit();
      return std::make_unique<SecureHashSHA256>();
  }
  // Reached for values that name no algorithm.
  return nullptr;
}

}  // namespace crypto
