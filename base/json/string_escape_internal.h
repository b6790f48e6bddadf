// The escaping loop behind EscapeJSONString, shared with the JSON writer,
// which writes through an output buffer of its own. Not for other use.
//
// A sink is anything with Append(const char*, size_t) and Push(char).
#ifndef BASE_JSON_STRING_ESCAPE_INTERNAL_H_
#define BASE_JSON_STRING_ESCAPE_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <limits>
#include <string>
#include <type_traits>

#include "base/check.h"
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

// "\u" and four upper-case hexadecimal digits.
template <typename Sink>
void AppendUnicodeEscapeTo(uint32_t code_point, Sink& sink) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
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
bool AppendJSONEscapeTo(uint32_t code_point, Sink& sink) {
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

  // Text that needs no change is copied a run at a time: plain ASCII and,
  // for 8-bit text, well-formed UTF-8 other than the two line separators,
  // whose bytes are their own UTF-8 form.
  size_t run_start = 0;
  auto flush_run = [&](size_t run_end) {
    if constexpr (sizeof(Char) == 1) {
      sink.Append(str + run_start, run_end - run_start);
    } else {
      for (size_t i = run_start; i < run_end; ++i)
        sink.Push(static_cast<char>(str[i]));
    }
  };

  for (size_t i = 0; i < length; ++i) {
    const uint32_t unit = static_cast<Unit>(str[i]);
    if (unit < 0x80 && kPlainJSONASCII[unit])
      continue;

    const size_t char_start = i;
    uint32_t code_point = unit;
    if (unit >= 0x80) {
      if (!ReadUnicodeCharacter(str, length, &i, &code_point) ||
          code_point == static_cast<uint32_t>(-1) ||
          !IsValidCodepoint(code_point)) {
        code_point = kReplacementCodePoint;
        did_replacement = true;
      } else if (sizeof(Char) == 1 && code_point != 0x2028 &&
                 code_point != 0x2029) {
        continue;
      }
    }

    flush_run(char_start);
    run_start = i + 1;
    if (AppendJSONEscapeTo(code_point, sink))
      continue;
    if (code_point < 0x20) {
      AppendUnicodeEscapeTo(code_point, sink);
    } else if (code_point == kReplacementCodePoint) {
      sink.Append("\xEF\xBF\xBD", 3);
    } else {
      std::string encoded;
      WriteUnicodeCharacter(code_point, &encoded);
      sink.Append(encoded.data(), encoded.size());
    }
  }
  flush_run(length);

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

 private:
  std::string* dest_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_JSON_STRING_ESCAPE_INTERNAL_H_
