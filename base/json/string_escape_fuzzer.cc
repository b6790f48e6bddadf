// Feeds arbitrary bytes, as 8-bit and as 16-bit text, to EscapeJSONString
// and checks the output with a validator written apart from the escaper:
// the output must be valid UTF-8 forming one JSON string literal, and when
// the escaper reports no replacement it must decode back to the input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "base/json/string_escape.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace {

// Encodes one code point in one to four bytes: 0x20AC gives E2 82 AC. It does not check its
// argument, so callers must keep out surrogates and values past U+10FFFF.
void AppendUTF8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUTF8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the last continuation byte, so a sequence cut short by the end of
    // the text is refused before it is read.
    if (i + extra >= s.size())
      return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs each number of continuation bytes; anything lower is an
    // overlong form. C0 80 decodes to 0, below 0x80, and is refused. Entry 0 is a filler, since
    // ASCII never gets here.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes one strict JSON string literal that must fill all of `json`.
bool DecodeJSONString(const std::string& json, std::string* out) {
  // The size test also rules out a lone quotation mark, which would count as both the first and
  // the last character.
  if (json.size() < 2 || json.front() != '"' || json.back() != '"')
    return false;
  for (size_t i = 1; i + 1 < json.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(json[i]);
    if (c < 0x20 || c == '"')
      return false;
    if (c != '\\') {
      // Bytes from 0x80 up are copied unexamined; Check validates the UTF-8 of the whole text
      // before decoding.
      out->push_back(static_cast<char>(c));
      continue;
    }
    // The escaped character must come before the closing mark. In the three characters "\" the
    // backslash would use up that mark, so the literal is refused.
    if (++i + 1 >= json.size())
      return false;
    switch (json[i]) {
      case '"':
        out->push_back('"');
        break;
      case '\\':
        out->push_back('\\');
        break;
      case '/':
        out->push_back('/');
        break;
      case 'b':
        out->push_back('\b');
        break;
      case 'f':
        out->push_back('\f');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'u': {
        if (i + 4 > json.size() - 2)
          return false;
        uint32_t unit = 0;
        for (int k = 1; k <= 4; ++k) {
          const int h = HexValue(json[i + k]);
          if (h < 0)
            return false;
          unit = unit * 16 + static_cast<uint32_t>(h);
        }
        // The escaper never needs a surrogate escape.
        if (unit >= 0xD800 && unit <= 0xDFFF)
          return false;
        AppendUTF8(unit, out);
        // Moves to the last digit; the loop's own increment then steps past it.
        i += 4;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// UTF-16 to UTF-8 for text with no lone surrogates; false when it has one.
bool ConvertUTF16(base::StringPiece16 text, std::string* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half of the pair carries 10 bits above the 0x10000 offset: D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200 = 0x1F600. The extra increment below consumes the second half.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return false;
    }
    AppendUTF8(unit, out);
  }
  return true;
}

// Aborts unless the text is well formed. The decoded text is compared only when nothing was
// replaced, because U+FFFD cannot decode back to the bytes it stands in for.
void Check(const std::string& quoted,
           bool no_replacement,
           const std::string* expected) {
  if (!IsValidUTF8(quoted))
    abort();
  std::string decoded;
  if (!DecodeJSONString(quoted, &decoded))
    abort();
  if (no_replacement && expected && decoded != *expected)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string quoted;
  const bool ok8 = base::EscapeJSONString(input, true, &quoted);
  Check(quoted, ok8, &input);
  // Unquoted output is the same text without the marks.
  std::string bare = "x";
  // The "x" already in bare must be followed by the new text, so substr(1) drops it, while the
  // other substr strips both marks. Check has already ensured that quoted is at least two
  // characters long.
  if (base::EscapeJSONString(input, false, &bare) != ok8 ||
      bare.substr(1) != quoted.substr(1, quoted.size() - 2))
    abort();

  // Two input bytes make one unit, low byte first whatever the host's byte order, so saved inputs
  // mean the same everywhere. An odd last byte is ignored: 5 bytes give 2 units.
  base::string16 wide(size / 2, 0);
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<base::char16>(data[2 * i] | (data[2 * i + 1] << 8));
  std::string quoted16;
  const bool ok16 = base::EscapeJSONString(wide, true, &quoted16);
  std::string expected16;
  const bool convertible = ConvertUTF16(wide, &expected16);
  // A replacement must be reported exactly when the input has a lone surrogate. This also protects
  // the comparison below: expected16 is incomplete after a failed conversion, but ok16 is then
  // false and it is not looked at.
  if (ok16 != convertible)
    abort();
  Check(quoted16, ok16, &expected16);
  return 0;
}
