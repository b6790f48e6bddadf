// Process-wide set-up and housekeeping of the crypto library (BoringSSL).
#ifndef CRYPTO_OPENSSL_UTIL_H_
#define CRYPTO_OPENSSL_UTIL_H_

namespace crypto {

// Runs the library's one-time initialisation (processor feature detection).
// Safe to call from any number of threads; every caller returns after the
// initialisation has completed.
void EnsureOpenSSLInit();

// Empties the calling thread's error queue of the library.
void ClearOpenSSLERRStack();

}  // namespace crypto

#endif  // CRYPTO_OPENSSL_UTIL_H_
