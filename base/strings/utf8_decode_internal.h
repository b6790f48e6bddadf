// The UTF-8 decoding step shared by the conversions, the validity tests,
// truncation and the wildcard matcher, and by the JSON parser and escaper,
// whose strings it checks in bulk. Not for other use: the public form of
// the step is ReadUnicodeCharacter().
#ifndef BASE_STRINGS_UTF8_DECODE_INTERNAL_H_
#define BASE_STRINGS_UTF8_DECODE_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>

namespace base {
namespace internal {

// What the step yields for an ill-formed sequence (-1 as a signed value).
inline constexpr uint32_t kUTF8DecodeError = 0xFFFFFFFF;

// For a three-byte lead, indexed by its low nibble: the set of allowed values
// of the second byte's top three bits. E0 needs A0..BF (no overlong forms),
// ED needs 80..9F (no surrogates), the rest take any continuation byte.
inline constexpr uint8_t kLead3SecondByteBits[16] = {
    0x20, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30,
    0x30, 0x30, 0x30, 0x30, 0x30, 0x10, 0x30, 0x30};

// One step of decoding: the code point (kUTF8DecodeError for an ill-formed
// sequence) and the number of bytes it took, at least one. Returned by
// value so that the caller's position stays in a register.
struct UTF8Step {
  uint32_t code_point;
  uint32_t length;
};

// Four-byte sequences and every ill-formed sequence: decoded by ICU, which
// consumes the maximal ill-formed subpart so that decoding resumes at the
// next possible start.
UTF8Step DecodeUTF8Slow(const uint8_t* s, size_t length, size_t i);

// Decodes the code point that starts at s[i] (i < length). ASCII and
// well-formed two- and three-byte sequences, the bulk of real text, never
// leave this function.
inline UTF8Step DecodeUTF8(const uint8_t* s, size_t length, size_t i) {
  const uint32_t lead = s[i];
  if (lead < 0x80)
    return {lead, 1};
  const size_t remaining = length - i;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (remaining >= 3) {
      const uint32_t b2 = s[i + 1];
      const uint32_t b3 = s[i + 2];
      if ((kLead3SecondByteBits[lead & 0x0F] & (1u << (b2 >> 5))) &&
          (b3 & 0xC0) == 0x80) {
        return {((lead & 0x0F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F), 3};
      }
    }
  } else if (lead >= 0xC2 && lead <= 0xDF && remaining >= 2) {
    const uint32_t b2 = s[i + 1];
    if ((b2 & 0xC0) == 0x80)
      return {((lead & 0x1F) << 6) | (b2 & 0x3F), 2};
  }
  return DecodeUTF8Slow(s, length, i);
}

// The same step, advancing *index past the bytes consumed.
inline uint32_t DecodeUTF8(const uint8_t* s, size_t length, size_t* index) {
  const UTF8Step step = DecodeUTF8(s, length, *index);
  *index += step.length;
  return step.code_point;
}

}  // namespace internal
}  // namespace base

#endif  // BASE_STRINGS_UTF8_DECODE_INTERNAL_H_
