// span: a non-owning view of a contiguous sequence of elements, with the
// interface of std::span and bounds-checked positions.
//
//   void Send(base::span<const uint8_t> bytes);
//   std::vector<uint8_t> data = ...;
//   Send(data);                          // from any contiguous range
//   Send(base::span<const uint8_t>(p, n));
//
// Its iterators are CheckedContiguousIterators, so walking off either end of
// the view, or mixing positions of two views, ends the process instead of
// reading memory outside the view. Element access, first, last and subspan
// check their bounds the same way. The viewed storage must outlive the span.
#ifndef BASE_CONTAINERS_SPAN_H_
#define BASE_CONTAINERS_SPAN_H_

#include <stddef.h>

#include <array>
#include <iterator>
#include <ranges>
#include <span>
#include <type_traits>

#include "base/check.h"
#include "base/containers/checked_iterators.h"

namespace base {

inline constexpr size_t dynamic_extent = std::dynamic_extent;

template <typename T, size_t Extent = dynamic_extent>
class span;

namespace internal {

template <typename T>
inline constexpr bool kIsBaseSpan = false;
template <typename T, size_t Extent>
inline constexpr bool kIsBaseSpan<span<T, Extent>> = true;

}  // namespace internal

template <typename T, size_t Extent>
class span {
 public:
  using element_type = T;
  using value_type = std::remove_cv_t<T>;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using pointer = T*;
  using const_pointer = const T*;
  using reference = T&;
  using const_reference = const T&;
  using iterator = CheckedContiguousIterator<T>;
  using reverse_iterator = std::reverse_iterator<iterator>;

  static constexpr size_t extent = Extent;

  constexpr span() noexcept
      requires(Extent == dynamic_extent || Extent == 0) = default;

  template <typename It>
  requires std::constructible_from<std::span<T, Extent>, It, size_t>
  constexpr explicit(Extent != dynamic_extent) span(It first, size_t count)
      : span_(first, count) {}

  template <typename It, typename End>
  requires std::constructible_from<std::span<T, Extent>, It, End>
  constexpr explicit(Extent != dynamic_extent) span(It first, End last)
      : span_(first, last) {}

  template <size_t N>
  requires std::constructible_from < std::span<T, Extent>,
      std::type_identity_t<T>(&)
  [N] > constexpr span(std::type_identity_t<T> (&array)[N]) noexcept
      : span_(array) {}

  template <typename U, size_t N>
  requires std::constructible_from < std::span<T, Extent>, std::array<U, N>
  & > constexpr span(std::array<U, N>& array) noexcept : span_(array) {}

  template <typename U, size_t N>
  requires std::constructible_from < std::span<T, Extent>,
  const std::array<U, N>& >
      constexpr span(const std::array<U, N>& array) noexcept : span_(array) {}

  // Any contiguous, sized range whose elements convert, std::span included.
  template <typename R>
  requires(!internal::kIsBaseSpan<std::remove_cvref_t<R>> &&
           !std::is_array_v<std::remove_cvref_t<R>> &&
           std::constructible_from<std::span<T, Extent>,
                                   R&&>) constexpr explicit(Extent !=
                                                            dynamic_extent)
      span(R&& range)
      : span_(std::forward<R>(range)) {}

  // From another span whose elements convert (mutable to const).
  template <typename U, size_t OtherExtent>
  requires std::constructible_from<std::span<T, Extent>,
                                   std::span<U, OtherExtent>>
  constexpr explicit(Extent != dynamic_extent && OtherExtent == dynamic_extent)
      span(const span<U, OtherExtent>& other) noexcept
      : span_(other.std_span()) {}

  constexpr span(const span&) noexcept = default;
  constexpr span& operator=(const span&) noexcept = default;

  template <size_t Count>
  constexpr span<T, Count> first() const {
    CHECK_LE(Count, size());
    return span<T, Count>(data(), Count);
  }
  constexpr span<T> first(size_t count) const {
    CHECK_LE(count, size());
    return span<T>(data(), count);
  }

  template <size_t Count>
  constexpr span<T, Count> last() const {
    CHECK_LE(Count, size());
    return span<T, Count>(data() + (size() - Count), Count);
  }
  constexpr span<T> last(size_t count) const {
    CHECK_LE(count, size());
    return span<T>(data() + (size() - count), count);
  }

  template <size_t Offset, size_t Count = dynamic_extent>
  constexpr auto subspan() const {
    CHECK_LE(Offset, size());
    if constexpr (Count != dynamic_extent) {
      CHECK_LE(Count, size() - Offset);
    }
    using Sub = decltype(span_.template subspan<Offset, Count>());
    return span<T, Sub::extent>(
        data() + Offset, Count == dynamic_extent ? size() - Offset : Count);
  }
  constexpr span<T> subspan(size_t offset,
                            size_t count = dynamic_extent) const {
    CHECK_LE(offset, size());
    if (count != dynamic_extent) {
      CHECK_LE(count, size() - offset);
    }
    return span<T>(data() + offset,
                   count == dynamic_extent ? size() - offset : count);
  }

  constexpr size_t size() const noexcept { return span_.size(); }
  constexpr size_t size_bytes() const noexcept { return span_.size_bytes(); }
  [[nodiscard]] constexpr bool empty() const noexcept { return span_.empty(); }

  constexpr T& operator[](size_t index) const {
    CHECK_LT(index, size());
    return span_.data()[index];
  }
  constexpr T& front() const {
    CHECK(!empty());
    return span_.data()[0];
  }
  constexpr T& back() const {
    CHECK(!empty());
    return span_.data()[size() - 1];
  }
  constexpr T* data() const noexcept { return span_.data(); }

  constexpr iterator begin() const noexcept {
    return iterator(data(), data() + size());
  }
  constexpr iterator end() const noexcept {
    return iterator(data(), data() + size(), data() + size());
  }
  constexpr reverse_iterator rbegin() const noexcept {
    return reverse_iterator(end());
  }
  constexpr reverse_iterator rend() const noexcept {
    return reverse_iterator(begin());
  }

  // The same view as a std::span, for interfaces that take one.
  constexpr std::span<T, Extent> std_span() const noexcept { return span_; }

 private:
  std::span<T, Extent> span_;
};

// Deduction guides, as for std::span.
template <std::contiguous_iterator It, typename EndOrSize>
span(It, EndOrSize) -> span<std::remove_reference_t<std::iter_reference_t<It>>>;
template <typename T, size_t N>
span(T (&)[N]) -> span<T, N>;
template <typename T, size_t N>
span(std::array<T, N>&) -> span<T, N>;
template <typename T, size_t N>
span(const std::array<T, N>&) -> span<const T, N>;
template <std::ranges::contiguous_range R>
span(R&&) -> span<std::remove_reference_t<std::ranges::range_reference_t<R>>>;

template <typename T, size_t N>
span<const std::byte, N == dynamic_extent ? dynamic_extent : N * sizeof(T)>
as_bytes(span<T, N> s) noexcept {
  return span < const std::byte,
         N == dynamic_extent
             ? dynamic_extent
             : N * sizeof(T) > (reinterpret_cast<const std::byte*>(s.data()),
                                s.size_bytes());
}

template <typename T, size_t N>
requires(!std::is_const_v<T>)
    span<std::byte,
         N == dynamic_extent ? dynamic_extent
                             : N * sizeof(T)> as_writable_bytes(span<T, N> s)
noexcept {
  return span < std::byte,
         N == dynamic_extent
             ? dynamic_extent
             : N * sizeof(T) >
                   (reinterpret_cast<std::byte*>(s.data()), s.size_bytes());
}

}  // namespace base

// A span views storage it does not own, so it can be taken from an rvalue
// span and is itself a view, as std::span is.
template <typename T, size_t Extent>
inline constexpr bool
    std::ranges::enable_borrowed_range<base::span<T, Extent>> = true;
template <typename T, size_t Extent>
inline constexpr bool std::ranges::enable_view<base::span<T, Extent>> = true;

#endif  // BASE_CONTAINERS_SPAN_H_
