// VectorBuffer: the raw storage of circular_deque, a fixed number of
// uninitialised element slots.
//
// The buffer neither constructs nor destroys elements on its own: its owner
// constructs elements in slots with placement new and ends their lives with
// DestructRange or MoveRange. Slot access is bounds-checked; the position one
// past the last slot may be formed (for end positions) but not used.
#ifndef BASE_CONTAINERS_VECTOR_BUFFER_H_
#define BASE_CONTAINERS_VECTOR_BUFFER_H_

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <type_traits>
#include <utility>

#include "base/check.h"

namespace base {
namespace internal {

template <typename T>
class VectorBuffer {
 public:
  constexpr VectorBuffer() = default;

  // `count` uninitialised slots. A count whose byte size overflows ends the
  // process.
  explicit VectorBuffer(size_t count) : capacity_(count) {
    if (count == 0)
      return;
    size_t bytes;
    if (__builtin_mul_overflow(count, sizeof(T), &bytes))
      __builtin_trap();
    buffer_ = static_cast<T*>(malloc(bytes));
    if (!buffer_)
      __builtin_trap();
  }

  VectorBuffer(VectorBuffer&& other) noexcept
      : buffer_(other.buffer_), capacity_(other.capacity_) {
    other.buffer_ = nullptr;
    other.capacity_ = 0;
  }
  VectorBuffer& operator=(VectorBuffer&& other) noexcept {
    free(buffer_);
    buffer_ = other.buffer_;
    capacity_ = other.capacity_;
    other.buffer_ = nullptr;
    other.capacity_ = 0;
    return *this;
  }
  VectorBuffer(const VectorBuffer&) = delete;
  VectorBuffer& operator=(const VectorBuffer&) = delete;

  ~VectorBuffer() { free(buffer_); }

  size_t capacity() const { return capacity_; }

  // The address of slot `i`; `i` may be the capacity (one past the end).
  T* operator[](size_t i) {
    CHECK_LE(i, capacity_);
    return buffer_ + i;
  }
  const T* operator[](size_t i) const {
    CHECK_LE(i, capacity_);
    return buffer_ + i;
  }

  T* begin() { return buffer_; }
  T* end() { return buffer_ + capacity_; }

  // Destroys the elements in [begin, end).
  void DestructRange(T* begin, T* end) {
    CHECK_LE(begin, end);
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (; begin != end; ++begin)
        begin->~T();
    }
  }

  // Move-constructs the elements of [from_begin, from_end) at `to` and
  // destroys the sources. The two ranges must not overlap.
  static void MoveRange(T* from_begin, T* from_end, T* to) {
    CHECK(!RangesOverlap(from_begin, from_end, to));
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (from_begin != from_end) {
        memcpy(static_cast<void*>(to), from_begin,
               static_cast<size_t>(from_end - from_begin) * sizeof(T));
      }
    } else {
      for (; from_begin != from_end; ++from_begin, ++to) {
        new (to) T(std::move(*from_begin));
        from_begin->~T();
      }
    }
  }

 private:
  // Whether [to, to + (from_end - from_begin)) meets [from_begin, from_end).
  // Compared as integers: the ranges usually lie in different allocations.
  static bool RangesOverlap(const T* from_begin,
                            const T* from_end,
                            const T* to) {
    const auto begin = reinterpret_cast<uintptr_t>(from_begin);
    const auto end = reinterpret_cast<uintptr_t>(from_end);
    const auto dest = reinterpret_cast<uintptr_t>(to);
    const uintptr_t length = end - begin;
    return !(dest >= end || dest + length <= begin);
  }

  T* buffer_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_CONTAINERS_VECTOR_BUFFER_H_
