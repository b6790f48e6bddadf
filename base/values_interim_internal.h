// INTERIM: private stand-ins for foundation pieces that other parts of the
// tree are still building (the sorted flat map, the checked contiguous
// iterator, the UTF conversions and the number conversions). Only the value
// tree and the JSON code use them, and only until the real ones land; then
// this file goes away. Nothing else may include it.
#ifndef BASE_VALUES_INTERIM_INTERNAL_H_
#define BASE_VALUES_INTERIM_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {
namespace values_interim {

// Provides an iterator over contiguous memory that dies on a bad position, a map kept as a sorted
// vector, conversions between UTF-8 and UTF-16, and conversions between numbers and text. The
// iterator carries the bounds of its range beside the current position and CHECKs moves, reads and
// comparisons against them. Key lookups in the map use binary search, so they depend on the vector
// staying sorted and free of duplicates. Both UTF directions run the same loop: a reader decodes
// one character and leaves the index on the last unit it consumed, then a writer encodes the
// result. Ill-formed text becomes U+FFFD and a false return.
template <typename T>
class CheckedContiguousIterator {
 public:
  using difference_type = std::ptrdiff_t;
  using value_type = std::remove_cv_t<T>;
  using pointer = T*;
  using reference = T&;
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::contiguous_iterator_tag;

  // The converting constructor reads the private pointers of an iterator over another element
  // type, which is a different class.
  template <typename U>
  friend class CheckedContiguousIterator;

  // Leaves the three pointers null. Two such iterators compare equal, and reading or advancing one
  // fails its CHECK because current_ equals end_.
  constexpr CheckedContiguousIterator() = default;
  constexpr CheckedContiguousIterator(T* start, const T* end)
      : CheckedContiguousIterator(start, start, end) {}
  // Establishes the invariant start_ <= current_ <= end_, which the moving operators then
  // preserve.
  constexpr CheckedContiguousIterator(const T* start, T* current, const T* end)
      : start_(start), current_(current), end_(end) {
    CHECK_LE(start, current);
    CHECK_LE(current, end);
  }
  // Comparing array pointer types admits an added const but refuses derived to base. A
  // derived-to-base conversion would step through the elements with the wrong size.
  template <
      typename U,
      std::enable_if_t<std::is_convertible<U (*)[], T (*)[]>::value>* = nullptr>
  constexpr CheckedContiguousIterator(const CheckedContiguousIterator<U>& other)
      : start_(other.start_), current_(other.current_), end_(other.end_) {}

  constexpr bool operator==(const CheckedContiguousIterator& other) const {
    CheckComparable(other);
    return current_ == other.current_;
  }
  constexpr bool operator!=(const CheckedContiguousIterator& other) const {
    CheckComparable(other);
    return current_ != other.current_;
  }
  constexpr bool operator<(const CheckedContiguousIterator& other) const {
    CheckComparable(other);
    return current_ < other.current_;
  }
  constexpr bool operator<=(const CheckedContiguousIterator& other) const {
    CheckComparable(other);
    return current_ <= other.current_;
  }
  constexpr bool operator>(const CheckedContiguousIterator& other) const {
    CheckComparable(other);
    return current_ > other.current_;
  }
  constexpr bool operator>=(const CheckedContiguousIterator& other) const {
    CheckComparable(other);
    return current_ >= other.current_;
  }
  constexpr CheckedContiguousIterator& operator++() {
    // Without this check a step past the end would break the invariant, and the end tests
    // elsewhere compare for equality, so they would not notice.
    CHECK_NE(current_, end_);
    ++current_;
    return *this;
  }
  constexpr CheckedContiguousIterator operator++(int) {
    CheckedContiguousIterator old = *this;
    ++*this;
    return old;
  }
  constexpr CheckedContiguousIterator& operator--() {
    CHECK_NE(current_, start_);
    --current_;
    return *this;
  }
  constexpr CheckedContiguousIterator operator--(int) {
    CheckedContiguousIterator old = *this;
    --*this;
    return old;
  }
  constexpr CheckedContiguousIterator& operator+=(difference_type rhs) {
    // The distance is compared with the room left before the pointer moves, since merely forming a
    // pointer outside the array is undefined. With three elements and current_ at index 1, +2
    // reaches the end and passes, +3 is fatal and -1 passes.
    if (rhs > 0) {
      CHECK_LE(rhs, end_ - current_);
    } else {
      CHECK_LE(-rhs, current_ - start_);
    }
    current_ += rhs;
    return *this;
  }
  constexpr CheckedContiguousIterator operator+(difference_type rhs) const {
    CheckedContiguousIterator it = *this;
    it += rhs;
    return it;
  }
  friend constexpr CheckedContiguousIterator operator+(
      difference_type lhs,
      const CheckedContiguousIterator& rhs) {
    return rhs + lhs;
  }
  constexpr CheckedContiguousIterator& operator-=(difference_type rhs) {
    // Subtracting a negative distance moves forward, so the limit that matters switches from
    // start_ to end_.
    if (rhs < 0) {
      CHECK_LE(-rhs, end_ - current_);
    } else {
      CHECK_LE(rhs, current_ - start_);
    }
    current_ -= rhs;
    return *this;
  }
  constexpr CheckedContiguousIterator operator-(difference_type rhs) const {
    CheckedContiguousIterator it = *this;
    it -= rhs;
    return it;
  }
  constexpr difference_type operator-(
      const CheckedContiguousIterator& other) const {
    // Subtracting pointers into different arrays is undefined, so the ranges must match first.
    CheckComparable(other);
    return current_ - other.current_;
  }
  constexpr reference operator*() const {
    // The end is a legal position but holds no element.
    CHECK_NE(current_, end_);
    return *current_;
  }
  constexpr pointer operator->() const {
    CHECK_NE(current_, end_);
    return current_;
  }
  constexpr reference operator[](difference_type rhs) const {
    // Stricter than operator+: a negative index is fatal even where an earlier element exists.
    CHECK_GE(rhs, 0);
    CHECK_LT(rhs, end_ - current_);
    return current_[rhs];
  }

 private:
  // Demands identical bounds, not just overlapping ones. An iterator taken before a container grew
  // or shrank therefore fails against a fresh one.
  constexpr void CheckComparable(const CheckedContiguousIterator& other) const {
    CHECK_EQ(start_, other.start_);
    CHECK_EQ(end_, other.end_);
  }

  // The bounds are only compared, so they are const even for a mutable iterator; writes go through
  // current_.
  const T* start_ = nullptr;
  T* current_ = nullptr;
  const T* end_ = nullptr;
};

template <typename T>
using CheckedContiguousConstIterator = CheckedContiguousIterator<const T>;

// A map stored as a vector of pairs ordered by Compare. Inserting or erasing shifts the later
// entries and may reallocate, so iterators and references into the map do not survive such a
// change.
template <class Key, class Mapped, class Compare = std::less<>>
class flat_map {
 public:
  using key_type = Key;
  using mapped_type = Mapped;
  using value_type = std::pair<Key, Mapped>;
  using container_type = std::vector<value_type>;
  using iterator = typename container_type::iterator;
  using const_iterator = typename container_type::const_iterator;
  using reverse_iterator = typename container_type::reverse_iterator;
  using const_reverse_iterator =
      typename container_type::const_reverse_iterator;
  using size_type = size_t;

  flat_map() = default;
  // The sort must be stable because unique keeps the first of each run of equal keys, which is
  // then the one that came first in items. For example {b:1, a:2, b:3} becomes {a:2, b:1}.
  explicit flat_map(container_type&& items) : body_(std::move(items)) {
    std::stable_sort(body_.begin(), body_.end(),
                     [](const value_type& a, const value_type& b) {
                       return Compare()(a.first, b.first);
                     });
    // After sorting, a is never greater than b, so "not less" means equal here and no equality
    // operator is needed on Key.
    auto it = std::unique(body_.begin(), body_.end(),
                          [](const value_type& a, const value_type& b) {
                            return !Compare()(a.first, b.first);
                          });
    body_.erase(it, body_.end());
  }
  // Declaring the moves removes the implicit copies, so duplicating a map has to be done entry by
  // entry.
  flat_map(flat_map&&) noexcept = default;
  flat_map& operator=(flat_map&&) noexcept = default;

  // The key in the pair is not const, since the vector must be able to move entries around.
  // Callers must not change it through an iterator, or the order that the searches rely on is
  // lost.
  iterator begin() { return body_.begin(); }
  iterator end() { return body_.end(); }
  const_iterator begin() const { return body_.begin(); }
  const_iterator end() const { return body_.end(); }
  const_iterator cbegin() const { return body_.begin(); }
  const_iterator cend() const { return body_.end(); }
  reverse_iterator rbegin() { return body_.rbegin(); }
  reverse_iterator rend() { return body_.rend(); }
  const_reverse_iterator rbegin() const { return body_.rbegin(); }
  const_reverse_iterator rend() const { return body_.rend(); }

  size_t size() const { return body_.size(); }
  bool empty() const { return body_.empty(); }
  size_t capacity() const { return body_.capacity(); }
  void reserve(size_t n) { body_.reserve(n); }
  void clear() { body_.clear(); }
  void swap(flat_map& other) { body_.swap(other.body_); }

  // The key may be of any type Compare can order against Key, so a lookup need not build a Key
  // first.
  template <typename K>
  iterator lower_bound(const K& key) {
    return std::lower_bound(
        body_.begin(), body_.end(), key,
        [](const value_type& a, const K& k) { return Compare()(a.first, k); });
  }
  template <typename K>
  const_iterator lower_bound(const K& key) const {
    // The cast only reuses the search; the mutable overload changes nothing in the map.
    return const_cast<flat_map*>(this)->lower_bound(key);
  }
  template <typename K>
  iterator find(const K& key) {
    iterator it = lower_bound(key);
    // The end test must come first because it->first would otherwise read past the last entry.
    // lower_bound gives the first key not less than the one sought, so one more comparison settles
    // equality.
    if (it == end() || Compare()(key, it->first))
      return end();
    return it;
  }
  template <typename K>
  const_iterator find(const K& key) const {
    return const_cast<flat_map*>(this)->find(key);
  }
  // The constraint keeps calls that start with an iterator out of this overload, so they reach the
  // hinted one.
  template <typename K, typename... Args>
  requires(!std::is_convertible_v<K, const_iterator>)
      std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    iterator it = lower_bound(key);
    // On an existing key nothing is constructed or forwarded, so the arguments are left as the
    // caller passed them.
    if (it != end() && !Compare()(key, it->first))
      return {it, false};
    it = body_.emplace(it, std::piecewise_construct,
                       std::forward_as_tuple(Key(std::forward<K>(key))),
                       std::forward_as_tuple(std::forward<Args>(args)...));
    return {it, true};
  }
  template <typename K, typename... Args>
  std::pair<iterator, bool> try_emplace(const_iterator hint,
                                        K&& key,
                                        Args&&... args) {
    // A hint is used only if the key belongs right there: the entry before must be less and the
    // entry at the hint must not be. With keys a and d, inserting b with a hint at d skips the
    // search, while a hint at a falls back to it.
    if ((hint != cbegin() && !Compare()(std::prev(hint)->first, key)) ||
        (hint != cend() && Compare()(hint->first, key)))
      return try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
    // The test above showed that the hinted key is not less, so if it is not greater either it is
    // the same key. Adding the offset to begin() turns the const hint into a mutable iterator.
    if (hint != cend() && !Compare()(key, hint->first))
      return {body_.begin() + (hint - cbegin()), false};
    return {body_.emplace(hint, std::piecewise_construct,
                          std::forward_as_tuple(Key(std::forward<K>(key))),
                          std::forward_as_tuple(std::forward<Args>(args)...)),
            true};
  }
  iterator erase(iterator pos) {
    CHECK(pos != body_.end());
    return body_.erase(pos);
  }
  iterator erase(const_iterator pos) {
    CHECK(pos != body_.end());
    return body_.erase(pos);
  }
  iterator erase(const_iterator first, const_iterator last) {
    return body_.erase(first, last);
  }
  // Returns 0 or 1, since a key occurs at most once.
  template <typename K>
  size_t erase(const K& key) {
    iterator it = find(key);
    if (it == end())
      return 0;
    body_.erase(it);
    return 1;
  }

 private:
  // Strictly ascending by key under Compare.
  container_type body_;
};

// Excludes the surrogates 0xD800 to 0xDFFF and anything above 0x10FFFF.
inline bool IsValidCodepoint(uint32_t c) {
  return c < 0xD800u || (c >= 0xE000u && c <= 0x10FFFFu);
}

// Decodes the UTF-8 character that starts at *char_index, which must be below src_len. The index
// ends on the last byte consumed, so the caller's loop increment moves to the next character, or
// on failure to the byte that did not fit.
inline bool ReadUnicodeCharacter(const char* src,
                                 size_t src_len,
                                 size_t* char_index,
                                 uint32_t* code_point) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  size_t i = *char_index;
  unsigned char b = s[i];
  if (b < 0x80) {
    *code_point = b;
    return true;
  }
  int n;
  uint32_t cp;
  // The permitted range of the next byte. Some lead bytes narrow it for the first continuation
  // byte.
  uint8_t lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 match no branch because they could only begin overlong forms of ASCII. The bytes
  // C3 A9 give cp = 3, then (3 << 6) | 0x29 = 0xE9.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 2;
    cp = b & 0x0F;
    // Below 0xA0 the character would fit in two bytes.
    if (b == 0xE0)
      lo = 0xA0;
    // Above 0x9F the result would be a surrogate.
    if (b == 0xED)
      hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 3;
    cp = b & 0x07;
    // Below 0x90 the character would fit in three bytes.
    if (b == 0xF0)
      lo = 0x90;
    // Above 0x8F the result would exceed 0x10FFFF.
    if (b == 0xF4)
      hi = 0x8F;
  } else {
    *code_point = static_cast<uint32_t>(-1);
    return false;
  }
  for (int k = 0; k < n; ++k) {
    if (i + 1 >= src_len) {
      *char_index = i;
      *code_point = static_cast<uint32_t>(-1);
      return false;
    }
    unsigned char c = s[i + 1];
    // The offending byte is not consumed, so a character that starts there is still decoded on the
    // next call.
    if (c < lo || c > hi) {
      *char_index = i;
      *code_point = static_cast<uint32_t>(-1);
      return false;
    }
    // The narrowed range applies to the first continuation byte alone.
    lo = 0x80;
    hi = 0xBF;
    ++i;
    cp = (cp << 6) | (c & 0x3F);
  }
  *char_index = i;
  *code_point = cp;
  return IsValidCodepoint(cp);
}

// Reads one UTF-16 character under the same index convention. On failure *code_point is not
// written, so the caller has to supply its own substitute.
inline bool ReadUnicodeCharacter(const char16* src,
                                 size_t src_len,
                                 size_t* char_index,
                                 uint32_t* code_point) {
  uint32_t c = src[*char_index];
  if (c < 0xD800 || c > 0xDFFF) {
    *code_point = c;
    return true;
  }
  // A high surrogate counts only with a low one right after it. D83D DE00 gives (0x3D << 10) +
  // 0x200 + 0x10000 = 0x1F600.
  if (c <= 0xDBFF && *char_index + 1 < src_len) {
    uint32_t t = src[*char_index + 1];
    if (t >= 0xDC00 && t <= 0xDFFF) {
      *code_point = ((c - 0xD800) << 10) + (t - 0xDC00) + 0x10000;
      ++*char_index;
      return true;
    }
  }
  return false;
}

// Appends one to four bytes and returns how many. U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, that is
// C3 A9.
inline size_t WriteUnicodeCharacter(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
    return 1;
  }
  if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    return 2;
  }
  if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    return 3;
  }
  out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
  out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
  out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  return 4;
}

inline size_t WriteUnicodeCharacter(uint32_t cp, string16* out) {
  if (cp <= 0xFFFF) {
    out->push_back(static_cast<char16>(cp));
    return 1;
  }
  out->push_back(static_cast<char16>(0xD800 + ((cp - 0x10000) >> 10)));
  // The low ten bits can be taken from cp itself, because subtracting 0x10000 does not change
  // them. U+1F600 gives D83D and DE00.
  out->push_back(static_cast<char16>(0xDC00 + (cp & 0x3FF)));
  return 2;
}

// Converts everything even after an error: "a\x80z" gives a, U+FFFD, z and returns false. out is
// cleared first, so it must not hold the source.
inline bool UTF8ToUTF16(const char* src, size_t len, string16* out) {
  out->clear();
  bool ok = true;
  for (size_t i = 0; i < len; ++i) {
    uint32_t cp;
    if (!ReadUnicodeCharacter(src, len, &i, &cp)) {
      cp = 0xFFFD;
      ok = false;
    }
    WriteUnicodeCharacter(cp, out);
  }
  return ok;
}
inline string16 UTF8ToUTF16(StringPiece s) {
  string16 out;
  UTF8ToUTF16(s.data(), s.size(), &out);
  return out;
}
inline bool UTF16ToUTF8(const char16* src, size_t len, std::string* out) {
  out->clear();
  bool ok = true;
  for (size_t i = 0; i < len; ++i) {
    uint32_t cp;
    if (!ReadUnicodeCharacter(src, len, &i, &cp)) {
      cp = 0xFFFD;
      ok = false;
    }
    WriteUnicodeCharacter(cp, out);
  }
  return ok;
}
inline std::string UTF16ToUTF8(StringPiece16 s) {
  std::string out;
  UTF16ToUTF8(s.data(), s.size(), &out);
  return out;
}

inline bool IsStringASCII(StringPiece s) {
  // Plain char may be signed, so the cast is needed for the comparison with 0x80. Empty text
  // counts as ASCII.
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

inline std::string NumberToString(int v) {
  return std::to_string(v);
}
inline std::string NumberToString(long v) {
  return std::to_string(v);
}
inline std::string NumberToString(long long v) {
  return std::to_string(v);
}
// Writes the shortest decimal text that reads back as the same double. NaN and the infinities give
// an empty string.
inline std::string NumberToString(double v) {
  if (!std::isfinite(v))
    return std::string();
  char buf[40];
  // Seventeen significant digits identify any IEEE double, so the loop ends with a usable buffer.
  // 0.1 already stops at p = 1.
  for (int p = 1; p <= 17; ++p) {
    snprintf(buf, sizeof(buf), "%.*e", p - 1, v);
    if (strtod(buf, nullptr) == v)
      break;
  }
  // buf: [-]d[.ddd]e[+-]XX
  std::string s(buf);
  bool neg = s[0] == '-';
  if (neg)
    s.erase(0, 1);
  size_t e = s.find('e');
  int exp = atoi(s.c_str() + e + 1);
  std::string digits = s.substr(0, e);
  // Drops the decimal point, so "2.5" becomes the digits "25", with the point's place held by exp.
  if (digits.size() > 1)
    digits.erase(1, 1);
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  std::string out;
  if (v == 0) {
    out = "0";
  } else if (exp >= -6 && exp <= 11) {
    // 0.00025 has digits "25" and exp -4, so three zeros follow the point. 1500 has "15" and 3, so
    // two zeros are appended. 12.5 has "125" and 1, so the point goes after two digits.
    if (exp < 0) {
      out = "0." + std::string(-exp - 1, '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exp + 1) {
      out = digits + std::string(exp + 1 - digits.size(), '0');
    } else {
      out = digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
    }
  } else {
    // Outside that range the text is scientific, such as 1.5e+20 or 1e-7, without the zero padding
    // snprintf puts in the exponent.
    out = digits.substr(0, 1);
    if (digits.size() > 1)
      out += "." + digits.substr(1);
    out += "e";
    out += exp < 0 ? "-" : "+";
    out += std::to_string(exp < 0 ? -exp : exp);
  }
  return (neg ? "-" : "") + out;
}
inline bool StringToInt(StringPiece s, int* out) {
  *out = 0;
  if (s.empty())
    return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size())
    return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9')
      return false;
    // Leaving once v passes 2^32 keeps the long long from overflowing on long runs of digits.
    v = v * 10 + (s[i] - '0');
    if (v > (1LL << 32))
      return false;
  }
  // Negating before the range test lets "-2147483648" through while "2147483648" is refused.
  if (neg)
    v = -v;
  if (v > std::numeric_limits<int>::max() ||
      v < std::numeric_limits<int>::min())
    return false;
  *out = static_cast<int>(v);
  return true;
}
inline bool StringToDouble(StringPiece s, double* out) {
  // strtod needs terminated text, which a StringPiece does not promise.
  std::string str(s.data(), s.size());
  char* endp = nullptr;
  *out = strtod(str.c_str(), &endp);
  if (!std::isfinite(*out) && !std::isinf(*out))
    *out = 0;
  // The empty test must precede s[0]. Comparing the end position with the size refuses trailing
  // text, and the character search refuses hexadecimal, "nan" and "inf", which strtod accepts.
  // "1e999" overflows to infinity and fails too.
  return !s.empty() && !std::isinf(*out) &&
         static_cast<size_t>(endp - str.c_str()) == s.size() && s[0] != ' ' &&
         str.find_first_of("xXnNiI") == std::string::npos;
}

}  // namespace values_interim
}  // namespace base

#endif  // BASE_VALUES_INTERIM_INTERNAL_H_
