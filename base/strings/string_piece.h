// StringPiece and StringPiece16: non-owning views over 8-bit and 16-bit text.
//
// A view is a pointer and a length. It never allocates, never owns the text
// (which must outlive it) and never stops at a NUL inside its length. Every
// text utility of the foundation takes its input as a view:
//
//   bool HasPrefix(base::StringPiece text) { return text.starts_with("ab"); }
//
// Searches return `npos` when nothing is found; as a length, `npos` means "up
// to the end". Out-of-range element access is a fatal check.
#ifndef BASE_STRINGS_STRING_PIECE_H_
#define BASE_STRINGS_STRING_PIECE_H_

#include <stddef.h>

#include <algorithm>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>

#include "base/check.h"
#include "base/strings/string16.h"

namespace base {

// Declared ahead of the class so that the search functions below can take views that the class
// members then pass to them.
template <typename CharT>
class BasicStringPiece;
using StringPiece = BasicStringPiece<char>;
using StringPiece16 = BasicStringPiece<char16>;

namespace internal {

// The searches whose behaviour differs between the widths, or that use the
// byte flag table, live out of line.
size_t find_first_of(StringPiece self, StringPiece s, size_t pos);
size_t find_first_of(StringPiece16 self, StringPiece16 s, size_t pos);
size_t find_first_not_of(StringPiece self, StringPiece s, size_t pos);
size_t find_first_not_of(StringPiece16 self, StringPiece16 s, size_t pos);
size_t find_last_of(StringPiece self, StringPiece s, size_t pos);
size_t find_last_of(StringPiece16 self, StringPiece16 s, size_t pos);
size_t find_last_not_of(StringPiece self, StringPiece s, size_t pos);
size_t find_last_not_of(StringPiece16 self, StringPiece16 s, size_t pos);

}  // namespace internal

// Copying a view copies the pointer and the length, and both copies refer to the same text.
// Members rely on ptr_ addressing length_ readable units, and a null ptr_ is acceptable only with
// length 0. Comparison needs a CompareUnits specialization, which exists for char and char16.
template <typename CharT>
class BasicStringPiece {
 public:
  using value_type = CharT;
  using pointer = const CharT*;
  using const_pointer = const CharT*;
  using reference = const CharT&;
  using const_reference = const CharT&;
  using const_iterator = const CharT*;
  using iterator = const CharT*;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using reverse_iterator = const_reverse_iterator;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using string_type = std::basic_string<CharT>;

  // The largest size_type value, so taking the smaller of npos and a real length gives the real
  // length without a special case.
  static constexpr size_type npos = static_cast<size_type>(-1);

  constexpr BasicStringPiece() : ptr_(nullptr), length_(0) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr BasicStringPiece(const CharT* str)
      : ptr_(str), length_(str ? std::char_traits<CharT>::length(str) : 0) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  BasicStringPiece(const string_type& str)
      : ptr_(str.data()), length_(str.size()) {}
  // The length is taken as given, so NULs inside it count: ("a\0b", 3) has size 3, while the
  // pointer-only constructor would stop at 1.
  constexpr BasicStringPiece(const CharT* offset, size_type len)
      : ptr_(offset), length_(len) {}
  // From a begin and an end position in the same text.
  template <
      typename It,
      typename = std::enable_if_t<
          !std::is_convertible_v<It, size_type> &&
          std::is_same_v<typename std::iterator_traits<It>::value_type, CharT>>>
  BasicStringPiece(It begin, It end)
      : ptr_(begin == end ? nullptr : &*begin),
        length_(static_cast<size_type>(end - begin)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr BasicStringPiece(std::basic_string_view<CharT> v)
      : ptr_(v.data()), length_(v.size()) {}

  // The text need not end in a NUL at size(). A view of "ab" cut from "abc" is followed by 'c', so
  // pass the pointer on together with the length.
  constexpr const CharT* data() const { return ptr_; }
  constexpr size_type size() const { return length_; }
  constexpr size_type length() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  // Equal to the current length, since a view cannot grow.
  constexpr size_type max_size() const { return length_; }

  constexpr const_iterator begin() const { return ptr_; }
  constexpr const_iterator end() const { return ptr_ + length_; }
  constexpr const_iterator cbegin() const { return ptr_; }
  constexpr const_iterator cend() const { return ptr_ + length_; }
  const_reverse_iterator rbegin() const {
    return const_reverse_iterator(ptr_ + length_);
  }
  const_reverse_iterator rend() const { return const_reverse_iterator(ptr_); }

  constexpr CharT operator[](size_type i) const {
    // The index length_ is refused too, unlike std::string, where it reads the terminator.
    CHECK(i < length_);
    return ptr_[i];
  }
  constexpr CharT front() const {
    CHECK_NE(0UL, length_);
    return ptr_[0];
  }
  constexpr CharT back() const {
    // Must precede the read, because length_ - 1 wraps when the view is empty.
    CHECK_NE(0UL, length_);
    return ptr_[length_ - 1];
  }

  constexpr void remove_prefix(size_type n) {
    // Checked before either member changes, since a larger n would wrap length_ and move ptr_
    // beyond the text. An n equal to the length is allowed and leaves an empty view.
    CHECK(n <= length_);
    ptr_ += n;
    length_ -= n;
  }
  constexpr void remove_suffix(size_type n) {
    CHECK(n <= length_);
    length_ -= n;
  }

  constexpr operator std::basic_string_view<CharT>() const {
    return std::basic_string_view<CharT>(ptr_, length_);
  }

  // Makes an owning copy that no longer depends on the viewed text. The empty case is separate so
  // that a null ptr_ never reaches the string constructor.
  string_type as_string() const {
    return empty() ? string_type() : string_type(ptr_, length_);
  }
  explicit operator string_type() const { return as_string(); }
  // Replaces the target's content. An empty view still clears it, so no earlier text remains.
  void CopyToString(string_type* target) const {
    if (empty())
      target->clear();
    else
      target->assign(ptr_, length_);
  }
  void AppendToString(string_type* target) const {
    if (!empty())
      target->append(ptr_, length_);
  }

  // Copies min(n, size() - pos) characters from pos. A pos past the end copies
  // nothing.
  size_type copy(CharT* buf, size_type n, size_type pos = 0) const {
    // Tested before the subtraction below, which would wrap for a pos beyond the length.
    if (pos > length_)
      return 0;
    size_type ret = std::min(length_ - pos, n);
    // No terminator is written to buf. With nothing to copy, neither pointer is used, so an empty
    // view may hold a null one.
    if (ret)
      std::char_traits<CharT>::copy(buf, ptr_ + pos, ret);
    return ret;
  }

  int compare(BasicStringPiece x) const {
    // The common prefix decides first and the lengths only break a tie. For "ab" against "abc", n
    // is 2, the units are equal and the shorter view gives -1. Only the sign of the result
    // matters, as the unit comparison's value is passed on as it is.
    size_type n = std::min(length_, x.length_);
    int r = n ? CompareUnits(ptr_, x.ptr_, n) : 0;
    if (r == 0) {
      if (length_ < x.length_)
        r = -1;
      else if (length_ > x.length_)
        r = 1;
    }
    return r;
  }

  bool starts_with(BasicStringPiece x) const {
    // The length test comes first so that the comparison cannot read beyond this view. An empty x
    // matches without touching either pointer.
    return length_ >= x.length_ &&
           (x.length_ == 0 || CompareUnits(ptr_, x.ptr_, x.length_) == 0);
  }
  bool ends_with(BasicStringPiece x) const {
    // The comparison starts where the suffix would begin: for "hello" and "llo" that is 5 - 3 = 2.
    // The length test before it keeps this subtraction from wrapping.
    return length_ >= x.length_ &&
           (x.length_ == 0 ||
            CompareUnits(ptr_ + (length_ - x.length_), x.ptr_, x.length_) == 0);
  }

  // Plain sequence searches; the standard view's own search has exactly
  // these rules and uses the character traits' memchr and memcmp forms.
  size_type find(BasicStringPiece s, size_type pos = 0) const {
    // An empty s is found at pos itself as long as pos is at most size(): on "abc", 3 gives 3 and
    // 4 gives npos.
    return view().find(s.view(), pos);
  }
  size_type find(CharT c, size_type pos = 0) const {
    return view().find(c, pos);
  }
  size_type rfind(BasicStringPiece s, size_type pos = npos) const {
    // Here pos is the last position at which a match may start, not where it must end. In "abcbc",
    // searching "bc" with pos 2 finds the one at 1.
    return view().rfind(s.view(), pos);
  }
  size_type rfind(CharT c, size_type pos = npos) const {
    return view().rfind(c, pos);
  }

  size_type find_first_of(BasicStringPiece s, size_type pos = 0) const {
    return internal::find_first_of(*this, s, pos);
  }
  size_type find_first_of(CharT c, size_type pos = 0) const {
    return find(c, pos);
  }
  size_type find_first_not_of(BasicStringPiece s, size_type pos = 0) const {
    return internal::find_first_not_of(*this, s, pos);
  }
  size_type find_first_not_of(CharT c, size_type pos = 0) const {
    if (pos >= length_)
      return npos;
    for (size_type i = pos; i < length_; ++i) {
      if (ptr_[i] != c)
        return i;
    }
    return npos;
  }
  size_type find_last_of(BasicStringPiece s, size_type pos = npos) const {
    return internal::find_last_of(*this, s, pos);
  }
  size_type find_last_of(CharT c, size_type pos = npos) const {
    return rfind(c, pos);
  }
  size_type find_last_not_of(BasicStringPiece s, size_type pos = npos) const {
    return internal::find_last_not_of(*this, s, pos);
  }
  size_type find_last_not_of(CharT c, size_type pos = npos) const {
    if (length_ == 0)
      return npos;
    // The clamp is valid because the empty view has already returned. Position 0 is examined
    // before the loop leaves, so the unsigned index never wraps.
    for (size_type i = std::min(pos, length_ - 1);; --i) {
      if (ptr_[i] != c)
        return i;
      if (i == 0)
        break;
    }
    return npos;
  }

  // Never fails: pos is clamped to the length, then n to what is left.
  constexpr BasicStringPiece substr(size_type pos, size_type n = npos) const {
    // The order of the two clamps matters: once pos is at most length_, length_ - pos cannot wrap.
    // For "abcd" with pos 10 and n 5, pos becomes 4 and n becomes 0, giving an empty view that
    // still points at the end of the text.
    if (pos > length_)
      pos = length_;
    if (n > length_ - pos)
      n = length_ - pos;
    return BasicStringPiece(ptr_ + pos, n);
  }

 private:
  // Compares exactly n units of both texts. Callers handle n == 0 themselves, so null pointers do
  // not get here.
  static int CompareUnits(const CharT* a, const CharT* b, size_type n);
  constexpr std::basic_string_view<CharT> view() const {
    return std::basic_string_view<CharT>(ptr_, length_);
  }

  const CharT* ptr_;
  size_type length_;
};

// The char traits compare bytes as unsigned values, so "\xFF" sorts after "a" even where char is
// signed.
template <>
inline int BasicStringPiece<char>::CompareUnits(const char* a,
                                                const char* b,
                                                size_t n) {
  return std::char_traits<char>::compare(a, b, n);
}

// Compares whole 16-bit units. A plain byte comparison on a little-endian machine would see the
// low byte first and put 0x0100 before 0x0002.
template <>
inline int BasicStringPiece<char16>::CompareUnits(const char16* a,
                                                  const char16* b,
                                                  size_t n) {
  return c16memcmp(a, b, n);
}

// Differing sizes settle the answer without reading the text.
template <typename CharT>
bool operator==(BasicStringPiece<CharT> x, BasicStringPiece<CharT> y) {
  return x.size() == y.size() && x.compare(y) == 0;
}
// CharT is deduced from x alone, which lets y be anything that converts to a view, such as a
// literal or a std::string.
template <typename CharT>
bool operator==(BasicStringPiece<CharT> x,
                std::type_identity_t<BasicStringPiece<CharT>> y) {
  return x.size() == y.size() && x.compare(y) == 0;
}
// The mirrored form, for a literal or string on the left.
template <typename CharT>
bool operator==(std::type_identity_t<BasicStringPiece<CharT>> x,
                BasicStringPiece<CharT> y) {
  return x.size() == y.size() && x.compare(y) == 0;
}
template <typename CharT>
bool operator!=(BasicStringPiece<CharT> x, BasicStringPiece<CharT> y) {
  return !(x == y);
}
template <typename CharT>
bool operator!=(BasicStringPiece<CharT> x,
                std::type_identity_t<BasicStringPiece<CharT>> y) {
  return !(x == y);
}
template <typename CharT>
bool operator!=(std::type_identity_t<BasicStringPiece<CharT>> x,
                BasicStringPiece<CharT> y) {
  return !(x == y);
}
template <typename CharT>
bool operator<(BasicStringPiece<CharT> x, BasicStringPiece<CharT> y) {
  return x.compare(y) < 0;
}
template <typename CharT>
bool operator<(BasicStringPiece<CharT> x,
               std::type_identity_t<BasicStringPiece<CharT>> y) {
  return x.compare(y) < 0;
}
template <typename CharT>
bool operator<(std::type_identity_t<BasicStringPiece<CharT>> x,
               BasicStringPiece<CharT> y) {
  return x.compare(y) < 0;
}
// This operator and the two below have no converting forms, so both operands must already be
// views. They are derived from operator<, which keeps one ordering for all of them.
template <typename CharT>
bool operator>(BasicStringPiece<CharT> x, BasicStringPiece<CharT> y) {
  return y < x;
}
template <typename CharT>
bool operator<=(BasicStringPiece<CharT> x, BasicStringPiece<CharT> y) {
  return !(y < x);
}
template <typename CharT>
bool operator>=(BasicStringPiece<CharT> x, BasicStringPiece<CharT> y) {
  return !(x < y);
}

// Writes the bytes unchanged; the stream's width and fill apply.
std::ostream& operator<<(std::ostream& o, StringPiece piece);
// Writes the UTF-8 conversion (invalid units become U+FFFD).
std::ostream& operator<<(std::ostream& o, StringPiece16 piece);

// Hash functors so that views can key unordered containers.
struct StringPieceHash {
  // Hashes the text and not the pointer, in agreement with operator==: equal text in two buffers
  // gives the same hash. A container keyed by views does not keep their text alive.
  size_t operator()(StringPiece sp) const {
    return std::hash<std::string_view>()(sp);
  }
};
struct StringPiece16Hash {
  size_t operator()(StringPiece16 sp) const {
    return std::hash<std::u16string_view>()(sp);
  }
};

}  // namespace base

#endif  // BASE_STRINGS_STRING_PIECE_H_
