// SHA-1 digests of byte strings, computed in one call.
//
//   base::SHA1Digest digest = base::SHA1HashString(bytes);
//   std::string raw = base::SHA1HashStringToString("text");   // 20 bytes
//
// SHA-1 is no longer collision resistant: use it where a format or a peer
// asks for it, not to authenticate data.
#ifndef BASE_SHA1_H_
#define BASE_SHA1_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>

#include "base/containers/span.h"
#include "base/strings/string_piece.h"

namespace base {

constexpr size_t kSHA1Length = 20;
using SHA1Digest = std::array<uint8_t, kSHA1Length>;

// The digest of `data`.
SHA1Digest SHA1HashString(span<const uint8_t> data);

// The digest of `str` as a string of 20 bytes.
std::string SHA1HashStringToString(StringPiece str);

// Writes the 20-byte digest of `data[0, length)` to `hash`.
void SHA1HashBytes(const unsigned char* data,
                   size_t length,
                   unsigned char* hash);

}  // namespace base

#endif  // BASE_SHA1_H_
