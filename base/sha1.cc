#include "base/sha1.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace base {

namespace {

static_assert(kSHA1Length == SHA_DIGEST_LENGTH);

// The library detects the processor's features once; it guards that itself,
// so concurrent first calls are safe.
void EnsureCryptoLibraryInitialized() {
  CRYPTO_library_init();
}

}  // namespace

SHA1Digest SHA1HashString(span<const uint8_t> data) {
  EnsureCryptoLibraryInitialized();
  SHA1Digest digest;
  SHA1(data.data(), data.size(), digest.data());
  return digest;
}

std::string SHA1HashStringToString(StringPiece str) {
  EnsureCryptoLibraryInitialized();
  std::string digest(kSHA1Length, '\0');
  SHA1(reinterpret_cast<const uint8_t*>(str.data()), str.size(),
       reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

void SHA1HashBytes(const unsigned char* data,
                   size_t length,
                   unsigned char* hash) {
  EnsureCryptoLibraryInitialized();
  SHA1(data, length, hash);
}

}  // namespace base
