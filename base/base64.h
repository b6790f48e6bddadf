// Base64 in the standard alphabet of RFC 4648 (section 4), with "=" padding.
//
//   std::string text = base::Base64Encode(bytes);
//   std::string bytes;
//   if (!base::Base64Decode(text, &bytes)) { /* not base64 */ }
//
// Decoding is strict: the length must be a multiple of 4, every character
// must be in the alphabet, and "=" may only end the text (at most two).
#ifndef BASE_BASE64_H_
#define BASE_BASE64_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/containers/span.h"
#include "base/strings/string_piece.h"

namespace base {

// Bytes needed to encode `n` bytes, including a terminating NUL.
constexpr size_t Base64EncodeBufferSize(size_t n) {
  return (n + 2) / 3 * 4 + 1;
}
// Bytes enough to decode `n` characters of text.
constexpr size_t Base64DecodeBufferSize(size_t n) {
  return n / 4 * 3 + 2;
}

// Writes the encoded text and a NUL to `dest` (at least
// Base64EncodeBufferSize(n) bytes). Returns the characters written, not
// counting the NUL.
size_t Base64EncodeRaw(char* dest, const uint8_t* src, size_t n);

// Decodes `n` characters into `dest` (at least Base64DecodeBufferSize(n)
// bytes). Returns the bytes decoded, or SIZE_MAX on any error.
size_t Base64DecodeRaw(uint8_t* dest, const char* src, size_t n);

std::string Base64Encode(span<const uint8_t> input);
void Base64Encode(StringPiece input, std::string* output);

// On success replaces `output` with the decoded bytes. On failure returns
// false and leaves `output` untouched.
bool Base64Decode(StringPiece input, std::string* output);

}  // namespace base

#endif  // BASE_BASE64_H_
