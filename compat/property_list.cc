// The XML property-list reader (internal/property_list.h).

#include "internal/property_list.h"

#include <CoreFoundation/CoreFoundation.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string_view>
#include <vector>

#include "internal/cf_string.h"
#include "internal/small_file.h"

namespace compat::internal {
namespace {

// Each Owned holds one reference, and this gives it up on every early return. unique_ptr does not
// call its deleter for null, so CFRelease is not reached with a null object.
struct Releaser {
  void operator()(const void* object) const { CFRelease(object); }
};
using Owned = std::unique_ptr<const void, Releaser>;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Gives the six-bit value of a base64 character, or -1 for others. White space and "=" also give
// -1, so MakeData deals with those before it calls this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // is the last day of its year.
  y -= m <= 2;
  // Division truncates towards zero, so a negative year is shifted first to round down: year -1
  // lands in era -1 as year 399, keeping yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March. For 1970-01-01, y is now 1969, era 4, yoe 369 and doy
  // 306, so doe is 135080; 4 * 146097 + 135080 - 719468 is 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A recursive-descent parser with one cursor, pos_. A method that succeeds leaves the cursor just
// after what it consumed; one that fails has recorded the reason through Fail, and its callers
// only pass the null or false upwards. The text is not copied, and tag names are views into it, so
// it must outlive the parser. An instance parses once, as neither cursor nor error is reset.
class Parser {
 public:
  Parser(const char* data, size_t size) : text_(data, size) {}

  // The caller receives one reference and must release it. *error is written only on failure.
  CFTypeRef Parse(std::string* error) {
    Owned result = ParseDocument();
    if (!result) {
      char where[64];
      snprintf(where, sizeof(where), " (at byte %zu)", error_at_);
      *error = error_ + where;
      return nullptr;
    }
    return result.release();
  }

 private:
  struct Tag {
    std::string_view name;
    bool closing = false;
    bool empty = false;  // <name/>
  };

  // Keeps the first error, at the cursor's place at that moment, so a later failure cannot hide
  // the cause. The null result suits methods returning Owned; those returning bool write
  // "Fail(...), false".
  Owned Fail(const char* message) {
    if (error_.empty()) {
      error_ = message;
      error_at_ = pos_;
    }
    return nullptr;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // substr shortens the piece near the end of the text, so a cut-off marker just does not match.
  // It needs pos_ to be no greater than the size.
  bool LookingAt(std::string_view s) const {
    return text_.substr(pos_, s.size()) == s;
  }

  void SkipSpace() {
    while (!AtEnd() && IsSpace(text_[pos_]))
      ++pos_;
  }

  // Skips a comment, processing instruction or document type at `pos_`.
  // False (with an error) for one that does not end.
  bool SkipMarkup() {
    size_t end;
    if (LookingAt("<!--")) {
      // The search starts behind the opening marker, so the dashes of "<!-->" cannot serve as its
      // end too.
      end = text_.find("-->", pos_ + 4);
      if (end == std::string_view::npos)
        return Fail("unterminated comment"), false;
      pos_ = end + 3;
    } else if (LookingAt("<?")) {
      end = text_.find("?>", pos_ + 2);
      if (end == std::string_view::npos)
        return Fail("unterminated processing instruction"), false;
      pos_ = end + 2;
    } else {  // <!DOCTYPE ...>, possibly with a bracketed internal subset.
      // A ">" inside the brackets ends a declaration of the subset, not the document type: in
      // <!DOCTYPE plist [<!ENTITY a "b">]> the first is passed over at depth 1 and the second ends
      // it.
      int brackets = 0;
      for (size_t i = pos_ + 2; i < text_.size(); ++i) {
        if (text_[i] == '[') {
          ++brackets;
        } else if (text_[i] == ']') {
          --brackets;
        } else if (text_[i] == '>' && brackets <= 0) {
          pos_ = i + 1;
          return true;
        }
      }
      return Fail("unterminated document type"), false;
    }
    return true;
  }

  // Skips white space and markup between elements.
  bool SkipMisc() {
    for (;;) {
      SkipSpace();
      // A CDATA section also starts with "<!" but is character data, so it must not be scanned as
      // a document type.
      if (LookingAt("<!--") || LookingAt("<?") ||
          (LookingAt("<!") && !LookingAt("<![CDATA["))) {
        if (!SkipMarkup())
          return false;
        continue;
      }
      return true;
    }
  }

  // Reads the tag at `pos_`, attributes skipped.
  bool ReadTag(Tag* tag) {
    if (AtEnd() || text_[pos_] != '<')
      return Fail("expected a tag"), false;
    size_t i = pos_ + 1;
    if (i < text_.size() && text_[i] == '/') {
      tag->closing = true;
      ++i;
    }
    const size_t name_start = i;
    while (i < text_.size() && !IsSpace(text_[i]) && text_[i] != '>' &&
           text_[i] != '/') {
      ++i;
    }
    tag->name = text_.substr(name_start, i - name_start);
    if (tag->name.empty())
      return Fail("a tag without a name"), false;
    // Attributes (plist's version) are read over, quotes respected.
    char quote = 0;
    for (; i < text_.size(); ++i) {
      const char c = text_[i];
      // Inside quotes, ">" and the other kind of quote are plain characters, so a ">" in an
      // attribute value does not end the tag.
      if (quote) {
        if (c == quote)
          quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        // Only a slash directly before the ">" makes the element empty, as in <true/> or <plist
        // version="1.0"/>.
        tag->empty = i > name_start && text_[i - 1] == '/';
        if (tag->empty && tag->closing)
          return Fail("a malformed closing tag"), false;
        pos_ = i + 1;
        return true;
      }
    }
    return Fail("unterminated tag"), false;
  }

  // The character data up to the closing tag of `name`, with entities and
  // CDATA sections resolved; comments inside are dropped.
  bool ReadText(std::string_view name, std::string* out) {
    for (;;) {
      if (AtEnd())
        return Fail("unterminated element"), false;
      const char c = text_[pos_];
      if (c == '&') {
        if (!ReadReference(out))
          return false;
      } else if (c == '<') {
        if (LookingAt("<![CDATA[")) {
          const size_t end = text_.find("]]>", pos_ + 9);
          if (end == std::string_view::npos)
            return Fail("unterminated CDATA section"), false;
          // Copied as it stands: an "&amp;" in here stays five characters.
          out->append(text_.substr(pos_ + 9, end - pos_ - 9));
          pos_ = end + 3;
        } else if (LookingAt("<!--")) {
          if (!SkipMarkup())
            return false;
        } else {
          Tag tag;
          if (!ReadTag(&tag))
            return false;
          if (!tag.closing || tag.name != name)
            return Fail("an element inside text"), false;
          return true;
        }
      } else {
        out->push_back(c);
        ++pos_;
      }
    }
  }

  bool ReadReference(std::string* out) {
    const size_t end = text_.find(';', pos_);
    // Allows at most 11 characters between "&" and ";", so a stray "&" does not pair with a
    // semicolon far away. The longest plain form, "#x10FFFF", takes 8.
    if (end == std::string_view::npos || end - pos_ > 12)
      return Fail("a malformed character reference"), false;
    const std::string_view name = text_.substr(pos_ + 1, end - pos_ - 1);
    static constexpr struct {
      std::string_view name;
      char c;
    } kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''},
    };
    for (const auto& named : kNamed) {
      if (name == named.name) {
        out->push_back(named.c);
        pos_ = end + 1;
        return true;
      }
    }
    if (name.size() < 2 || name[0] != '#')
      return Fail("an unknown entity"), false;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty())
      return Fail("a malformed character reference"), false;
    uint32_t c = 0;
    for (char d : digits) {
      int v;
      if (d >= '0' && d <= '9')
        v = d - '0';
      else if (hex && d >= 'a' && d <= 'f')
        v = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F')
        v = d - 'A' + 10;
      else
        return Fail("a malformed character reference"), false;
      c = c * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      // Checked after each digit, so c stays small enough that the next multiplication cannot
      // overflow 32 bits.
      if (c > 0x10FFFF)
        return Fail("a character reference out of range"), false;
    }
    // NUL is refused, and surrogate halves are not characters and have no valid UTF-8 form.
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF))
      return Fail("a character reference out of range"), false;
    AppendUTF8(c, out);
    pos_ = end + 1;
    return true;
  }

  // Accepts a value wrapped in a plist element or a bare one, with only white space and markup
  // around it. The wrapper counts as a level of depth, so a wrapped value starts at 1 and a bare
  // one at 0.
  Owned ParseDocument() {
    if (!SkipMisc())
      return nullptr;
    const size_t start = pos_;
    Tag tag;
    if (!ReadTag(&tag))
      return nullptr;
    Owned value;
    if (tag.name == "plist" && !tag.closing) {
      if (tag.empty)
        return Fail("an empty plist element");
      if (!SkipMisc())
        return nullptr;
      Tag inner;
      if (!ReadTag(&inner))
        return nullptr;
      value = ParseValue(inner, 1);
      if (!value)
        return nullptr;
      if (!SkipMisc())
        return nullptr;
      Tag close;
      if (!ReadTag(&close))
        return nullptr;
      if (!close.closing || close.name != "plist")
        return Fail("more than one value in the plist element");
    } else {
      pos_ = start;
      if (!ReadTag(&tag))
        return nullptr;
      value = ParseValue(tag, 0);
      if (!value)
        return nullptr;
    }
    if (!SkipMisc())
      return nullptr;
    if (!AtEnd())
      return Fail("content after the property list");
    return value;
  }

  // Expects the opening tag to be read already, with the cursor right after it; on success the
  // cursor is past the element's end.
  Owned ParseValue(const Tag& tag, int depth) {
    if (tag.closing)
      return Fail("an unexpected closing tag");
    // Containers recurse through here, so this limit bounds the use of the stack.
    if (depth > kMaxPropertyListDepth)
      return Fail("nesting too deep");
    const std::string_view name = tag.name;
    if (name == "dict")
      return ParseDict(tag, depth);
    if (name == "array")
      return ParseArray(tag, depth);
    if (name == "true" || name == "false") {
      if (!tag.empty) {
        std::string text;
        if (!ReadText(name, &text))
          return nullptr;
        if (!text.empty())
          return Fail("text inside a boolean");
      }
      return Owned(name == "true" ? kCFBooleanTrue : kCFBooleanFalse);
    }
    // An empty tag is treated as empty text: <string/> and <data/> give empty values, while
    // <integer/>, <real/> and <date/> fail in their makers. Text is read before the name is
    // checked, so an unknown element with a child is reported as an element inside text.
    std::string text;
    if (!tag.empty && !ReadText(name, &text))
      return nullptr;
    if (name == "string" || name == "key")
      return MakeString(text);
    if (name == "integer")
      return MakeInteger(text);
    if (name == "real")
      return MakeReal(text);
    if (name == "data")
      return MakeData(text);
    if (name == "date")
      return MakeDate(text);
    return Fail("an unknown element");
  }

  // Each round reads a key and its value, or the closing tag. A failure midway drops the
  // dictionary with what it holds.
  Owned ParseDict(const Tag& tag, int depth) {
    Owned dict(CFDictionaryCreateMutable(nullptr, 0,
                                         &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks));
    if (tag.empty)
      return dict;
    for (;;) {
      if (!SkipMisc())
        return nullptr;
      Tag key_tag;
      if (!ReadTag(&key_tag))
        return nullptr;
      if (key_tag.closing) {
        if (key_tag.name != "dict")
          return Fail("a mismatched closing tag");
        return dict;
      }
      if (key_tag.name != "key")
        return Fail("a dictionary entry without a key");
      Owned key = ParseValue(key_tag, depth + 1);
      if (!key)
        return nullptr;
      if (!SkipMisc())
        return nullptr;
      Tag value_tag;
      if (!ReadTag(&value_tag))
        return nullptr;
      // A closing tag here means the dictionary ended after a key, and a second key means the
      // value was left out.
      if (value_tag.closing || value_tag.name == "key")
        return Fail("a key without a value");
      Owned value = ParseValue(value_tag, depth + 1);
      if (!value)
        return nullptr;
      // The dictionary retains both objects, so the local references can go at the end of the
      // round. A repeated key takes the later value.
      CFDictionarySetValue(
          static_cast<CFMutableDictionaryRef>(const_cast<void*>(dict.get())),
          key.get(), value.get());
    }
  }

  Owned ParseArray(const Tag& tag, int depth) {
    Owned array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    if (tag.empty)
      return array;
    for (;;) {
      if (!SkipMisc())
        return nullptr;
      Tag item;
      if (!ReadTag(&item))
        return nullptr;
      if (item.closing) {
        if (item.name != "array")
          return Fail("a mismatched closing tag");
        return array;
      }
      // ParseValue would take a key for a string, so it has to be refused here.
      if (item.name == "key")
        return Fail("a key outside a dictionary");
      Owned value = ParseValue(item, depth + 1);
      if (!value)
        return nullptr;
      CFArrayAppendValue(
          static_cast<CFMutableArrayRef>(const_cast<void*>(array.get())),
          value.get());
    }
  }

  Owned MakeString(const std::string& text) {
    CFStringRef string = NewStringFromUTF8(text);
    if (!string)
      return Fail("text that is not UTF-8");
    return Owned(string);
  }

  // Takes optional white space around an optional sign and decimal or 0x digits: " -0x10 " gives
  // -16. The sign comes before the prefix, and no blanks may follow it.
  Owned MakeInteger(const std::string& text) {
    std::string_view digits = text;
    while (!digits.empty() && IsSpace(digits.front()))
      digits.remove_prefix(1);
    while (!digits.empty() && IsSpace(digits.back()))
      digits.remove_suffix(1);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    int base = 10;
    // Needs a digit after the prefix; a lone "0x" stays decimal and fails on the "x".
    if (digits.size() > 2 && digits[0] == '0' &&
        (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    if (digits.empty())
      return Fail("an integer without digits");
    // Magnitudes up to 2^63 (for the most negative value) or 2^64 - 1.
    unsigned __int128 magnitude = 0;
    for (char c : digits) {
      int v;
      if (c >= '0' && c <= '9')
        v = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
      else
        return Fail("an integer with a stray character");
      magnitude =
          magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(v);
      // Checking after each digit keeps the magnitude far below 128 bits, however long the text
      // is.
      if (magnitude > (static_cast<unsigned __int128>(1) << 64))
        return Fail("an integer out of range");
    }
    int64_t value;
    if (negative) {
      if (magnitude > (static_cast<unsigned __int128>(1) << 63))
        return Fail("an integer out of range");
      // Negated in 128 bits, because 2^63 does not fit int64_t although -2^63 does.
      value = static_cast<int64_t>(-static_cast<__int128>(magnitude));
    } else {
      // Values from 2^63 up to 2^64 pass the loop's check and are refused here, as the number is
      // stored signed.
      if (magnitude > static_cast<unsigned __int128>(INT64_MAX))
        return Fail("an integer out of range");
      value = static_cast<int64_t>(magnitude);
    }
    return Owned(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
  }

  Owned MakeReal(const std::string& text) {
    // strtod would skip leading white space by itself, so it is refused first.
    if (text.empty() || IsSpace(text.front()))
      return Fail("a malformed real");
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text.c_str(), &end);
    // The number must take up the whole text, so trailing blanks or an embedded NUL are errors.
    if (end != text.c_str() + text.size())
      return Fail("a malformed real");
    return Owned(CFNumberCreate(nullptr, kCFNumberFloat64Type, &value));
  }

  Owned MakeData(const std::string& text) {
    std::vector<UInt8> bytes;
    uint32_t bits = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
      if (IsSpace(c))
        continue;
      if (c == '=') {
        ++padding;
        continue;
      }
      const int v = Base64Value(c);
      // Once a "=" has been seen, only white space and more "=" may follow.
      if (v < 0 || padding)
        return Fail("malformed base64 data");
      // Four characters make 24 bits, that is three bytes: "TWFu" has the values 19, 22, 5 and 46
      // and gives 77, 97 and 110.
      bits = (bits << 6) | static_cast<uint32_t>(v);
      if (++count == 4) {
        bytes.push_back(static_cast<UInt8>(bits >> 16));
        bytes.push_back(static_cast<UInt8>(bits >> 8));
        bytes.push_back(static_cast<UInt8>(bits));
        bits = 0;
        count = 0;
      }
    }
    // A single leftover character carries six bits, too few for a byte.
    if (count == 1 || padding > 2)
      return Fail("malformed base64 data");
    // Two leftover characters hold 12 bits, of which the low 4 are dropped: "TQ==" is 19 and 16,
    // together 1232, and 1232 >> 4 is 77. Three hold 18 bits, giving two bytes with the low 2
    // dropped.
    if (count == 2) {
      bytes.push_back(static_cast<UInt8>(bits >> 4));
    } else if (count == 3) {
      bytes.push_back(static_cast<UInt8>(bits >> 10));
      bytes.push_back(static_cast<UInt8>(bits >> 2));
    }
    return Owned(CFDataCreate(nullptr, bytes.data(),
                              static_cast<CFIndex>(bytes.size())));
  }

  // YYYY-MM-DDTHH:MM:SSZ
  Owned MakeDate(const std::string& text) {
    int fields[6];
    static constexpr struct {
      size_t at;
      size_t digits;
      char after;
    } kLayout[] = {{0, 4, '-'},  {5, 2, '-'},  {8, 2, 'T'},
                   {11, 2, ':'}, {14, 2, ':'}, {17, 2, 'Z'}};
    // With the length fixed, the highest index read below is 17 + 2 = 19, so the loop needs no
    // bounds checks.
    if (text.size() != 20)
      return Fail("a malformed date");
    for (size_t f = 0; f < 6; ++f) {
      int v = 0;
      for (size_t i = 0; i < kLayout[f].digits; ++i) {
        const char c = text[kLayout[f].at + i];
        if (c < '0' || c > '9')
          return Fail("a malformed date");
        v = v * 10 + (c - '0');
      }
      if (text[kLayout[f].at + kLayout[f].digits] != kLayout[f].after)
        return Fail("a malformed date");
      fields[f] = v;
    }
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 ||
        fields[3] > 23 || fields[4] > 59 || fields[5] > 60) {
      return Fail("a date out of range");
    }
    // CFDate counts from 2001-01-01, hence the subtraction: that day is 11323 days after 1970, or
    // 978307200 seconds, and gives 0.
    const int64_t days = DaysFromCivil(fields[0], fields[1], fields[2]);
    const double seconds = static_cast<double>(days * 86400 + fields[3] * 3600 +
                                               fields[4] * 60 + fields[5]) -
                           kCFAbsoluteTimeIntervalSince1970;
    return Owned(CFDateCreate(nullptr, seconds));
  }

  std::string_view text_;
  // Never beyond text_.size(), which LookingAt relies on.
  size_t pos_ = 0;
  // Empty until the first failure; Fail uses this to tell whether an error is already recorded.
  std::string error_;
  size_t error_at_ = 0;
};

}  // namespace

CFTypeRef ParsePropertyList(const char* data, size_t size, std::string* error) {
  return Parser(data, size).Parse(error);
}

// Returns a reference the caller must release, or null with *error set, also when the text is a
// valid list of another type.
CFTypeRef ParsePropertyListDictionary(const char* data,
                                      size_t size,
                                      std::string* error) {
  CFTypeRef list = ParsePropertyList(data, size, error);
  if (list && CFGetTypeID(list) != CFDictionaryGetTypeID()) {
    // This is the only reference to the list, so it would leak if not released before returning
    // null.
    CFRelease(list);
    *error = "not a dictionary";
    return nullptr;
  }
  return list;
}

// The file's bytes are needed only during the parse. Null stands for a failed read as well as a
// failed parse, and both are given *error to explain themselves.
CFTypeRef ReadPropertyListDictionary(const char* path,
                                     size_t max_size,
                                     std::string* error) {
  std::string bytes;
  if (!ReadSmallFile(path, max_size, &bytes, error))
    return nullptr;
  return ParsePropertyListDictionary(bytes.data(), bytes.size(), error);
}

}  // namespace compat::internal
