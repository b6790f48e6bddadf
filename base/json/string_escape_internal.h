// The escaping loop behind EscapeJSONString, shared with the JSON writer,
// which writes through an output buffer of its own. Not for other use.
//
// A sink is anything with Append(const char*, size_t) and Push(char), and
// for 8-bit text also Reserve(size_t count), which returns room for `count`
// bytes, and Commit(char* end), which keeps what was written up to `end`.
#ifndef BASE_JSON_STRING_ESCAPE_INTERNAL_H_
#define BASE_JSON_STRING_ESCAPE_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string>
#include <type_traits>

#include "base/check.h"
#include "base/json/string_scan_internal.h"
#include "base/strings/utf8_decode_internal.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {
namespace internal {

// ASCII that is written as it stands: printable, and neither a quotation
// mark, a backslash nor "<".
constexpr bool IsPlainJSONASCII(uint32_t c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<';
}

inline constexpr auto kPlainJSONASCII = [] {
  std::array<bool, 128> table{};
  for (uint32_t c = 0; c < 128; ++c)
    table[c] = IsPlainJSONASCII(c);
  return table;
}();

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// "\u" and four upper-case hexadecimal digits.
template <typename Sink>
constexpr void AppendUnicodeEscapeTo(uint32_t code_point, Sink& sink) {
  const char escape[] = {'\\',
                         'u',
                         kHexDigits[(code_point >> 12) & 0xF],
                         kHexDigits[(code_point >> 8) & 0xF],
                         kHexDigits[(code_point >> 4) & 0xF],
                         kHexDigits[code_point & 0xF]};
  sink.Append(escape, sizeof(escape));
}

// The fixed escape of `code_point`; false, writing nothing, when it has
// none.
template <typename Sink>
constexpr bool AppendJSONEscapeTo(uint32_t code_point, Sink& sink) {
  switch (code_point) {
    case '\b':
      sink.Append("\\b", 2);
      return true;
    case '\t':
      sink.Append("\\t", 2);
      return true;
    case '\n':
      sink.Append("\\n", 2);
      return true;
    case '\f':
      sink.Append("\\f", 2);
      return true;
    case '\r':
      sink.Append("\\r", 2);
      return true;
    case '"':
      sink.Append("\\\"", 2);
      return true;
    case '\\':
      sink.Append("\\\\", 2);
      return true;
    // Escaped so that the text can be embedded in HTML ("</script>") and in
    // JavaScript, where the two separators end a line.
    case '<':
      sink.Append("\\u003C", 6);
      return true;
    case 0x2028:
      sink.Append("\\u2028", 6);
      return true;
    case 0x2029:
      sink.Append("\\u2029", 6);
      return true;
    default:
      return false;
  }
}

// What an ASCII character is written as when it is not written as it
// stands: its fixed escape, or "\u00XX" for the other control characters.
struct ASCIIEscape {
  char text[6];
  uint8_t length;
};

inline constexpr auto kASCIIEscapes = [] {
  struct TableSink {
    constexpr void Append(const char* text, size_t length) {
      for (size_t i = 0; i < length; ++i)
        escape.text[escape.length++] = text[i];
    }
    ASCIIEscape escape{};
  };
  std::array<ASCIIEscape, 128> table{};
  for (uint32_t c = 0; c < 128; ++c) {
    TableSink sink;
    if (!AppendJSONEscapeTo(c, sink) && c < 0x20)
      AppendUnicodeEscapeTo(c, sink);
    table[c] = sink.escape;
  }
  return table;
}();

// 8-bit text, a piece at a time into room reserved for the worst case of
// the piece: a plain word is copied as it is checked, and every other case
// is a store or two, with no call.
template <typename Sink>
bool EscapeJSONBytesTo(const char* str, size_t length, Sink& sink) {
  // Six output bytes for one input byte at most (a control character),
  // with room for one word written whole and for a character that runs past
  // the piece's end.
  constexpr size_t kPiece = 1024;
  constexpr size_t kSlack = 8;
  const uint8_t* const in = reinterpret_cast<const uint8_t*>(str);
  bool did_replacement = false;

  size_t i = 0;
  while (i < length) {
    const size_t piece_end = i + std::min(length - i, kPiece);
    char* out = sink.Reserve((piece_end - i) * 6 + kSlack);
    while (i < piece_end) {
      if (std::endian::native == std::endian::little &&
          piece_end - i >= sizeof(uint64_t)) {
        uint64_t word;
        memcpy(&word, in + i, sizeof(word));
        memcpy(out, &word, sizeof(word));
        const uint64_t special = SpecialStringBytes<'<'>(word);
        if (!special) {
          i += sizeof(word);
          out += sizeof(word);
          continue;
        }
        const size_t plain = static_cast<size_t>(std::countr_zero(special) >> 3);
        i += plain;
        out += plain;
      }

      const uint8_t c = in[i];
      if (c < 0x80) {
        const ASCIIEscape& escape = kASCIIEscapes[c];
        if (!escape.length) {
          *out++ = static_cast<char>(c);
        } else {
          memcpy(out, escape.text, sizeof(escape.text));
          out += escape.length;
        }
        ++i;
        continue;
      }

      const UTF8Step step = DecodeUTF8(in, length, i);
      if (!IsValidCodepoint(step.code_point)) {
        memcpy(out, "\xEF\xBF\xBD", 3);
        out += 3;
        did_replacement = true;
      } else if (step.code_point == 0x2028 || step.code_point == 0x2029) {
        memcpy(out, step.code_point == 0x2028 ? "\\u2028" : "\\u2029", 6);
        out += 6;
      } else {
        // Valid UTF-8 stays as it is.
        for (uint32_t k = 0; k < step.length; ++k)
          out[k] = static_cast<char>(in[i + k]);
        out += step.length;
      }
      i += step.length;
    }
    sink.Commit(out);
  }
  return !did_replacement;
}

template <typename Char, typename Sink>
bool EscapeJSONStringTo(const Char* str,
                        size_t length,
                        bool put_in_quotes,
                        Sink& sink) {
  using Unit = std::make_unsigned_t<Char>;
  constexpr uint32_t kReplacementCodePoint = 0xFFFD;
  bool did_replacement = false;

  if (put_in_quotes)
    sink.Push('"');

  CHECK_LE(length, static_cast<size_t>(std::numeric_limits<int32_t>::max()));

  if constexpr (sizeof(Char) == 1) {
    did_replacement = !EscapeJSONBytesTo(str, length, sink);
  } else {
    // Text that needs no change is copied a unit at a time.
    for (size_t i = 0; i < length; ++i) {
      const uint32_t unit = static_cast<Unit>(str[i]);
      if (unit < 0x80 && kPlainJSONASCII[unit]) {
        sink.Push(static_cast<char>(unit));
        continue;
      }
      uint32_t code_point = unit;
      if (unit >= 0x80 &&
          (!ReadUnicodeCharacter(str, length, &i, &code_point) ||
           code_point == static_cast<uint32_t>(-1) ||
           !IsValidCodepoint(code_point))) {
        code_point = kReplacementCodePoint;
        did_replacement = true;
      }
      if (AppendJSONEscapeTo(code_point, sink))
        continue;
      if (code_point < 0x20) {
        AppendUnicodeEscapeTo(code_point, sink);
      } else {
        std::string encoded;
        WriteUnicodeCharacter(code_point, &encoded);
        sink.Append(encoded.data(), encoded.size());
      }
    }
  }

  if (put_in_quotes)
    sink.Push('"');

  return !did_replacement;
}

// The sink of the public functions: appends to a string.
class StringSink {
 public:
  explicit StringSink(std::string* dest) : dest_(dest) {}
  void Append(const char* text, size_t length) { dest_->append(text, length); }
  void Push(char c) { dest_->push_back(c); }
  char* Reserve(size_t count) {
    const size_t size = dest_->size();
    dest_->resize(size + count);
    return dest_->data() + size;
  }
  void Commit(char* end) {
    dest_->resize(static_cast<size_t>(end - dest_->data()));
  }

 private:
  std::string* dest_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_JSON_STRING_ESCAPE_INTERNAL_H_
