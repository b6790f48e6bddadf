#include "base/strings/string_piece.h"

#include <algorithm>
#include <ostream>

namespace base {
namespace internal {
namespace {

// Flags, indexed by unsigned byte value, of the bytes that occur in `s`.
void BuildLookupTable(StringPiece s, bool* table) {
  for (char c : s)
    table[static_cast<unsigned char>(c)] = true;
}

template <typename CharT>
bool Contains(BasicStringPiece<CharT> s, CharT c) {
  return std::find(s.begin(), s.end(), c) != s.end();
}

}  // namespace

size_t find_first_of(StringPiece self, StringPiece s, size_t pos) {
  if (self.empty() || s.empty())
    return StringPiece::npos;
  if (s.size() == 1)
    return self.find(s.data()[0], pos);
  bool lookup[256] = {false};
  BuildLookupTable(s, lookup);
  for (size_t i = pos; i < self.size(); ++i) {
    if (lookup[static_cast<unsigned char>(self.data()[i])])
      return i;
  }
  return StringPiece::npos;
}

size_t find_first_of(StringPiece16 self, StringPiece16 s, size_t pos) {
  if (self.empty() || s.empty())
    return StringPiece16::npos;
  for (size_t i = pos; i < self.size(); ++i) {
    if (Contains(s, self.data()[i]))
      return i;
  }
  return StringPiece16::npos;
}

size_t find_first_not_of(StringPiece self, StringPiece s, size_t pos) {
  if (self.empty())
    return StringPiece::npos;
  // The 8-bit form answers 0 for an empty set whatever pos is.
  if (s.empty())
    return 0;
  if (s.size() == 1)
    return self.find_first_not_of(s.data()[0], pos);
  bool lookup[256] = {false};
  BuildLookupTable(s, lookup);
  for (size_t i = pos; i < self.size(); ++i) {
    if (!lookup[static_cast<unsigned char>(self.data()[i])])
      return i;
  }
  return StringPiece::npos;
}

size_t find_first_not_of(StringPiece16 self, StringPiece16 s, size_t pos) {
  if (self.empty())
    return StringPiece16::npos;
  for (size_t i = pos; i < self.size(); ++i) {
    if (!Contains(s, self.data()[i]))
      return i;
  }
  return StringPiece16::npos;
}

size_t find_last_of(StringPiece self, StringPiece s, size_t pos) {
  if (self.empty() || s.empty())
    return StringPiece::npos;
  if (s.size() == 1)
    return self.rfind(s.data()[0], pos);
  bool lookup[256] = {false};
  BuildLookupTable(s, lookup);
  for (size_t i = std::min(pos, self.size() - 1);; --i) {
    if (lookup[static_cast<unsigned char>(self.data()[i])])
      return i;
    if (i == 0)
      break;
  }
  return StringPiece::npos;
}

size_t find_last_of(StringPiece16 self, StringPiece16 s, size_t pos) {
  if (self.empty() || s.empty())
    return StringPiece16::npos;
  for (size_t i = std::min(pos, self.size() - 1);; --i) {
    if (Contains(s, self.data()[i]))
      return i;
    if (i == 0)
      break;
  }
  return StringPiece16::npos;
}

size_t find_last_not_of(StringPiece self, StringPiece s, size_t pos) {
  if (self.empty())
    return StringPiece::npos;
  size_t i = std::min(pos, self.size() - 1);
  if (s.empty())
    return i;
  if (s.size() == 1)
    return self.find_last_not_of(s.data()[0], pos);
  bool lookup[256] = {false};
  BuildLookupTable(s, lookup);
  for (;; --i) {
    if (!lookup[static_cast<unsigned char>(self.data()[i])])
      return i;
    if (i == 0)
      break;
  }
  return StringPiece::npos;
}

size_t find_last_not_of(StringPiece16 self, StringPiece16 s, size_t pos) {
  if (self.empty())
    return StringPiece16::npos;
  for (size_t i = std::min(pos, self.size() - 1);; --i) {
    if (!Contains(s, self.data()[i]))
      return i;
    if (i == 0)
      break;
  }
  return StringPiece16::npos;
}

}  // namespace internal

std::ostream& operator<<(std::ostream& o, StringPiece piece) {
  return o << std::string_view(piece);
}

std::ostream& operator<<(std::ostream& o, StringPiece16 piece) {
  // Interim conversion until the UTF conversions land: units that are not
  // part of a valid surrogate pair become U+FFFD.
  std::string out;
  for (size_t i = 0; i < piece.size(); ++i) {
    uint32_t c = piece.data()[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < piece.size() &&
        piece.data()[i + 1] >= 0xDC00 && piece.data()[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (piece.data()[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return o << out;
}

}  // namespace base
