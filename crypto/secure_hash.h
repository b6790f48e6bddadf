// SecureHash: an incremental cryptographic hash behind an interface.
//
//   std::unique_ptr<crypto::SecureHash> hash =
//       crypto::SecureHash::Create(crypto::SecureHash::SHA256);
//   hash->Update(data, size);
//   uint8_t digest[32];
//   hash->Finish(digest, sizeof(digest));
//
// Each object computes one digest: after Finish it is not updated or
// finished again. Its state is wiped when it is destroyed.
#ifndef CRYPTO_SECURE_HASH_H_
#define CRYPTO_SECURE_HASH_H_

#include <stddef.h>

#include <memory>

namespace crypto {

class SecureHash {
 public:
  // A fixed underlying type: callers may pass any value, which Create refuses.
  enum Algorithm : int {
    SHA256 = 0,
  };

  virtual ~SecureHash() = default;

  // A new hash of the algorithm, or null for an unknown one.
  static std::unique_ptr<SecureHash> Create(Algorithm type);

  virtual void Update(const void* input, size_t len) = 0;
  // Writes min(len, GetHashLength()) digest bytes to `output`; bytes past
  // the digest length are left untouched.
  virtual void Finish(void* output, size_t len) = 0;
  virtual size_t GetHashLength() const = 0;
  // A copy of the current state, which then goes on independently.
  virtual std::unique_ptr<SecureHash> Clone() const = 0;

 protected:
  SecureHash() = default;
  SecureHash(const SecureHash&) = default;
  SecureHash& operator=(const SecureHash&) = delete;
};

}  // namespace crypto

#endif  // CRYPTO_SECURE_HASH_H_
