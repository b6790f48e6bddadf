/*
 * Runs the set searches for both view widths and writes views to a stream. With two or more set
 * members, the 8-bit searches first mark the set in a 256-entry flag table on the stack, so that
 * each scanned byte costs one lookup. An 8-bit set of one member goes back to the view's
 * single-character searches instead. The 16-bit searches have no table and look through the set
 * for each unit they scan.
 */
#include "base/strings/string_piece.h"

#include <algorithm>
#include <ostream>

#include "base/strings/utf_string_conversions.h"

namespace base {
namespace internal {
namespace {

// Flags, indexed by unsigned byte value, of the bytes that occur in `s`.
void BuildLookupTable(StringPiece s, bool* table) {
  // The cast keeps the index in 0 to 255. Where char is signed, the byte 0xE9 would otherwise
  // index the table at -23.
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
  // An empty set contains no unit, so the first position scanned is the answer. On "abc", pos 2
  // gives 2 and pos 3 gives npos, because the loop body never runs.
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
  // The default pos, npos, is clamped to the last index. The empty check above must come first,
  // since size() - 1 would wrap for an empty view. The index is unsigned, so the loop has to leave
  // at 0 before the decrement instead of testing i >= 0.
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
  // Computed ahead of the empty-set test because it is also the answer to it: on "abc" with npos
  // every byte is outside the set, giving 2.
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
  return o << UTF16ToUTF8(piece);
}

}  // namespace base
