#include "crypto/openssl_util.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#if !defined(OPENSSL_IS_BORINGSSL)
#error "crypto/ must be built against BoringSSL, not the system OpenSSL"
#endif

namespace crypto {

void EnsureOpenSSLInit() {
  // BoringSSL runs its initialisation under its own once-guard, so every
  // caller, on any thread, returns after it has completed.
  CRYPTO_library_init();
}

void ClearOpenSSLERRStack() {
  ERR_clear_error();
}

}  // namespace crypto
