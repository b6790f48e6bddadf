// CheckedContiguousIterator: a random-access position over a contiguous
// array that knows the bounds of the range it came from.
//
//   base::CheckedContiguousIterator<int> it(data, data + size);
//   for (; it != end; ++it) Use(*it);
//
// Every operation first checks that it stays inside [start_, end_]: stepping
// past either bound, dereferencing the end, or comparing or subtracting
// positions of two different ranges ends the process with a fatal check
// instead of touching memory outside the range. A position is valid only
// while the storage it points into is unchanged (a vector that reallocates
// leaves its old positions stale).
#ifndef BASE_CONTAINERS_CHECKED_ITERATORS_H_
#define BASE_CONTAINERS_CHECKED_ITERATORS_H_

#include <stddef.h>

#include <compare>
#include <iterator>
#include <memory>
#include <type_traits>

#include "base/check.h"

namespace base {

template <typename T>
class CheckedContiguousIterator {
 public:
  using difference_type = ptrdiff_t;
  using value_type = std::remove_cv_t<T>;
  using pointer = T*;
  using reference = T&;
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::contiguous_iterator_tag;

  constexpr CheckedContiguousIterator() = default;

  // The begin position of [start, end).
  constexpr CheckedContiguousIterator(T* start, T* end)
      : CheckedContiguousIterator(start, start, end) {}

  constexpr CheckedContiguousIterator(T* start, T* current, T* end)
      : start_(start), current_(current), end_(end) {
    CHECK_LE(start, current);
    CHECK_LE(current, end);
  }

  // A position over mutable elements converts to one over const elements.
  template <typename U>
  requires(
      std::is_convertible_v<U (*)[], T (*)[]> &&
      !std::is_same_v<
          U,
          T>) constexpr CheckedContiguousIterator(const CheckedContiguousIterator<U>&
                                                      other)
      : start_(other.start_), current_(other.current_), end_(other.end_) {}

  constexpr CheckedContiguousIterator(const CheckedContiguousIterator&) =
      default;
  constexpr CheckedContiguousIterator& operator=(
      const CheckedContiguousIterator&) = default;

  constexpr T& operator*() const {
    CHECK_NE(current_, end_);
    return *current_;
  }
  constexpr T* operator->() const {
    CHECK_NE(current_, end_);
    return current_;
  }
  constexpr T& operator[](difference_type rhs) const { return *(*this + rhs); }

  constexpr CheckedContiguousIterator& operator++() {
    CHECK_NE(current_, end_);
    ++current_;
    return *this;
  }
  constexpr CheckedContiguousIterator operator++(int) {
    CheckedContiguousIterator old = *this;
    ++*this;
    return old;
  }
  constexpr CheckedContiguousIterator& operator--() { return *this -= 1; }
  constexpr CheckedContiguousIterator operator--(int) {
    CheckedContiguousIterator old = *this;
    --*this;
    return old;
  }

  // Offsets are counted in elements.
  constexpr CheckedContiguousIterator& operator+=(difference_type rhs) {
    if (rhs > 0) {
      CHECK_LE(rhs, end_ - current_);
    } else {
      CHECK_LE(-rhs, current_ - start_);
    }
    current_ += rhs;
    return *this;
  }
  constexpr CheckedContiguousIterator& operator-=(difference_type rhs) {
    if (rhs >= 0) {
      CHECK_LE(rhs, current_ - start_);
    } else {
      CHECK_LE(-rhs, end_ - current_);
    }
    current_ -= rhs;
    return *this;
  }
  friend constexpr CheckedContiguousIterator operator+(
      CheckedContiguousIterator it,
      difference_type rhs) {
    return it += rhs;
  }
  friend constexpr CheckedContiguousIterator operator+(
      difference_type lhs,
      CheckedContiguousIterator it) {
    return it += lhs;
  }
  friend constexpr CheckedContiguousIterator operator-(
      CheckedContiguousIterator it,
      difference_type rhs) {
    return it -= rhs;
  }

  template <typename U>
  constexpr difference_type operator-(
      const CheckedContiguousIterator<U>& other) const {
    CheckComparable(other);
    return current_ - other.current_;
  }

  template <typename U>
  constexpr bool operator==(const CheckedContiguousIterator<U>& other) const {
    CheckComparable(other);
    return current_ == other.current_;
  }
  template <typename U>
  constexpr std::strong_ordering operator<=>(
      const CheckedContiguousIterator<U>& other) const {
    CheckComparable(other);
    return std::compare_three_way()(current_, other.current_);
  }

 private:
  template <typename U>
  friend class CheckedContiguousIterator;
  friend struct std::pointer_traits<CheckedContiguousIterator>;

  // Positions are related only within one range.
  template <typename U>
  constexpr void CheckComparable(
      const CheckedContiguousIterator<U>& other) const {
    CHECK_EQ(start_, other.start_);
    CHECK_EQ(end_, other.end_);
  }

  T* start_ = nullptr;
  T* current_ = nullptr;
  T* end_ = nullptr;
};

template <typename T>
using CheckedContiguousConstIterator = CheckedContiguousIterator<const T>;

}  // namespace base

// The address of a position, the end included, without the dereference
// check: what std::to_address (and so std::span and the ranges library)
// needs of a contiguous iterator.
template <typename T>
struct std::pointer_traits<::base::CheckedContiguousIterator<T>> {
  using pointer = ::base::CheckedContiguousIterator<T>;
  using element_type = T;
  using difference_type = ptrdiff_t;

  static constexpr T* to_address(pointer it) noexcept { return it.current_; }
};

#endif  // BASE_CONTAINERS_CHECKED_ITERATORS_H_
