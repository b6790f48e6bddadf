// The search for the bytes of JSON string text that need a closer look,
// shared by the parser and the escaper. Not for other use.
//
// Strings are mostly long runs of plain ASCII, which this passes over eight
// bytes at a time.
#ifndef BASE_JSON_STRING_SCAN_INTERNAL_H_
#define BASE_JSON_STRING_SCAN_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <bit>

namespace base {
namespace internal {

inline constexpr uint64_t kEachByte = 0x0101010101010101;

// The high bit of every byte of `word` that is zero, and no other bit.
constexpr uint64_t ZeroBytes(uint64_t word) {
  constexpr uint64_t kLow7 = kEachByte * 0x7F;
  return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// The high bit of every byte of `word` (eight bytes of text in memory
// order) that is a control character, not ASCII, a quotation mark, a
// backslash or one of `kExtra`.
template <char... kExtra>
constexpr uint64_t SpecialStringBytes(uint64_t word) {
  return ZeroBytes(word & (kEachByte * 0xE0)) |
         ZeroBytes(word ^ (kEachByte * '"')) |
         ZeroBytes(word ^ (kEachByte * '\\')) |
         (ZeroBytes(word ^ (kEachByte * static_cast<uint8_t>(kExtra))) | ... |
          0) |
         (word & (kEachByte * 0x80));
}

// The first position from `i` on (below `length`) of such a byte; `length`
// when there is none.
template <char... kExtra>
inline size_t FindSpecialStringByte(const char* data, size_t i, size_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    while (length - i >= sizeof(uint64_t)) {
      uint64_t word;
      memcpy(&word, data + i, sizeof(word));
      const uint64_t special = SpecialStringBytes<kExtra...>(word);
      if (special)
        return i + static_cast<size_t>(std::countr_zero(special) >> 3);
      i += sizeof(uint64_t);
    }
  }
  for (; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' ||
        ((c == static_cast<unsigned char>(kExtra)) || ...)) {
      break;
    }
  }
  return i;
}

}  // namespace internal
}  // namespace base

#endif  // BASE_JSON_STRING_SCAN_INTERNAL_H_
