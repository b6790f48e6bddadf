// MD5 digests, in one call or over data that arrives in pieces.
//
//   base::MD5Context context;
//   base::MD5Init(&context);
//   base::MD5Update(&context, first_part);
//   base::MD5Update(&context, second_part);
//   base::MD5Digest digest;
//   base::MD5Final(&digest, &context);
//
// MD5 is broken as a cryptographic hash: use it for checksums and formats
// that ask for it, never to authenticate data.
#ifndef BASE_MD5_H_
#define BASE_MD5_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/strings/string_piece.h"

namespace base {

struct MD5Digest {
  uint8_t a[16];
};

// The running state of one digest; opaque storage for the library's state.
struct MD5Context {
  alignas(8) uint8_t storage[96];
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, StringPiece data);
void MD5Final(MD5Digest* digest, MD5Context* context);

// The digest of `data[0, length)`.
void MD5Sum(const void* data, size_t length, MD5Digest* digest);

// The digest as 32 lower-case hexadecimal digits.
std::string MD5DigestToBase16(const MD5Digest& digest);

// The digest of `str` as 32 lower-case hexadecimal digits.
std::string MD5String(StringPiece str);

}  // namespace base

#endif  // BASE_MD5_H_
