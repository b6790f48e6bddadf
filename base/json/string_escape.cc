#include "base/json/string_escape.h"

#include <stddef.h>

#include <limits>
#include <string>
#include <type_traits>

#include "base/check.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

namespace {

constexpr uint32_t kReplacementCodePoint = 0xFFFD;

// ASCII that is written as it stands: printable, and neither a quotation
// mark, a backslash nor "<".
constexpr bool IsPlainASCII(uint32_t c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<';
}

// "\u" and four upper-case hexadecimal digits.
void AppendUnicodeEscape(uint32_t code_point, std::string* dest) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  const char escape[] = {'\\',
                         'u',
                         kHexDigits[(code_point >> 12) & 0xF],
                         kHexDigits[(code_point >> 8) & 0xF],
                         kHexDigits[(code_point >> 4) & 0xF],
                         kHexDigits[code_point & 0xF]};
  dest->append(escape, sizeof(escape));
}

template <typename Char>
void AppendPlainRun(const Char* begin, const Char* end, std::string* dest) {
  if constexpr (sizeof(Char) == 1) {
    dest->append(begin, end);
  } else {
    for (const Char* it = begin; it != end; ++it)
      dest->push_back(static_cast<char>(*it));
  }
}

template <typename Char>
bool EscapeJSONStringImpl(const Char* str,
                          size_t length,
                          bool put_in_quotes,
                          std::string* dest) {
  using Unit = std::make_unsigned_t<Char>;
  bool did_replacement = false;

  if (put_in_quotes)
    dest->push_back('"');

  CHECK_LE(length, static_cast<size_t>(std::numeric_limits<int32_t>::max()));

  for (size_t i = 0; i < length; ++i) {
    uint32_t code_point = static_cast<Unit>(str[i]);
    if (IsPlainASCII(code_point)) {
      // Most text is plain: copy the whole run at once.
      size_t end = i + 1;
      while (end < length && IsPlainASCII(static_cast<Unit>(str[end])))
        ++end;
      AppendPlainRun(str + i, str + end, dest);
      i = end - 1;
      continue;
    }
    if (code_point >= 0x80 &&
        (!ReadUnicodeCharacter(str, length, &i, &code_point) ||
         code_point == static_cast<uint32_t>(-1) ||
         !IsValidCodepoint(code_point))) {
      code_point = kReplacementCodePoint;
      did_replacement = true;
    }

    if (AppendJSONEscape(code_point, dest))
      continue;
    if (code_point < 0x20)
      AppendUnicodeEscape(code_point, dest);
    else
      WriteUnicodeCharacter(code_point, dest);
  }

  if (put_in_quotes)
    dest->push_back('"');

  return !did_replacement;
}

}  // namespace

bool AppendJSONEscape(uint32_t code_point, std::string* dest) {
  switch (code_point) {
    case '\b':
      dest->append("\\b");
      return true;
    case '\t':
      dest->append("\\t");
      return true;
    case '\n':
      dest->append("\\n");
      return true;
    case '\f':
      dest->append("\\f");
      return true;
    case '\r':
      dest->append("\\r");
      return true;
    case '"':
      dest->append("\\\"");
      return true;
    case '\\':
      dest->append("\\\\");
      return true;
    // Escaped so that the text can be embedded in HTML ("</script>") and in
    // JavaScript, where the two separators end a line.
    case '<':
      dest->append("\\u003C");
      return true;
    case 0x2028:
      dest->append("\\u2028");
      return true;
    case 0x2029:
      dest->append("\\u2029");
      return true;
    default:
      return false;
  }
}

bool EscapeJSONString(StringPiece str, bool put_in_quotes, std::string* dest) {
  return EscapeJSONStringImpl(str.data(), str.size(), put_in_quotes, dest);
}

bool EscapeJSONString(StringPiece16 str,
                      bool put_in_quotes,
                      std::string* dest) {
  return EscapeJSONStringImpl(str.data(), str.size(), put_in_quotes, dest);
}

std::string QuoteJSONString(StringPiece str) {
  std::string dest;
  EscapeJSONString(str, true, &dest);
  return dest;
}

std::string QuoteJSONString(StringPiece16 str) {
  std::string dest;
  EscapeJSONString(str, true, &dest);
  return dest;
}

std::string EscapeRawBytesForJSON(StringPiece str, bool put_in_quotes) {
  std::string dest;
  if (put_in_quotes)
    dest.push_back('"');

  for (char c : str) {
    const uint32_t byte = static_cast<unsigned char>(c);
    if (AppendJSONEscape(byte, &dest))
      continue;
    if (byte >= 0x20 && byte < 0x7F)
      dest.push_back(c);
    else
      AppendUnicodeEscape(byte, &dest);
  }

  if (put_in_quotes)
    dest.push_back('"');
  return dest;
}

}  // namespace base
