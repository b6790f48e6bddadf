// circular_deque: the foundation's double-ended queue, kept in one contiguous
// ring buffer (a VectorBuffer).
//
//   base::circular_deque<FilePath> pending;
//   pending.push_back(path);
//   FilePath next = std::move(pending.back());
//   pending.pop_back();
//
// One slot of the ring is always left empty, so that a full ring (end just
// behind begin) and an empty one (end == begin) differ; capacity() is the
// number of slots less that one. The ring grows to the larger of what is
// needed (at least 3) and a quarter more than before, and shrinks when at
// least half of it is empty, never below 3. Growing and shrinking move every
// element, so positions, references and iterators are invalidated by any
// operation that adds or removes elements.
//
// Not synchronised: a ring shared between threads needs its owner's lock.
#ifndef BASE_CONTAINERS_CIRCULAR_DEQUE_H_
#define BASE_CONTAINERS_CIRCULAR_DEQUE_H_

#include <stddef.h>

#include <algorithm>
#include <compare>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "base/check.h"
#include "base/containers/vector_buffer.h"

namespace base {

template <typename T>
class circular_deque;

namespace internal {

// The smallest usable capacity ever allocated, and the size below which the
// ring never shrinks.
constexpr size_t kCircularBufferInitialCapacity = 3;

// A position in a circular_deque: the deque and a slot index. Positions are
// ordered by their distance from the front, so the wrap of the ring is
// invisible to users.
template <typename T, bool kIsConst>
class circular_deque_iterator {
 public:
  using Deque =
      std::conditional_t<kIsConst, const circular_deque<T>, circular_deque<T>>;
  using difference_type = ptrdiff_t;
  using value_type = T;
  using pointer = std::conditional_t<kIsConst, const T*, T*>;
  using reference = std::conditional_t<kIsConst, const T&, T&>;
  using iterator_category = std::random_access_iterator_tag;

  constexpr circular_deque_iterator() = default;
  circular_deque_iterator(Deque* parent, size_t index)
      : parent_(parent), index_(index) {}
  // A mutable position converts to a read-only one.
  template <bool kOtherIsConst>
  requires(kIsConst && !kOtherIsConst) circular_deque_iterator(
      const circular_deque_iterator<T, kOtherIsConst>& other)
      : parent_(other.parent_), index_(other.index_) {}

  reference operator*() const {
    CHECK_LT(Offset(), parent_->size());
    return *parent_->buffer_[index_];
  }
  pointer operator->() const { return &**this; }
  reference operator[](difference_type n) const { return *(*this + n); }

  circular_deque_iterator& operator++() {
    index_ = index_ + 1 == parent_->buffer_.capacity() ? 0 : index_ + 1;
    return *this;
  }
  circular_deque_iterator operator++(int) {
    circular_deque_iterator old = *this;
    ++*this;
    return old;
  }
  circular_deque_iterator& operator--() {
    index_ = index_ == 0 ? parent_->buffer_.capacity() - 1 : index_ - 1;
    return *this;
  }
  circular_deque_iterator operator--(int) {
    circular_deque_iterator old = *this;
    --*this;
    return old;
  }

  circular_deque_iterator& operator+=(difference_type n) {
    index_ = parent_->IndexOfOffset(Offset() + static_cast<size_t>(n));
    return *this;
  }
  circular_deque_iterator& operator-=(difference_type n) { return *this += -n; }
  friend circular_deque_iterator operator+(circular_deque_iterator it,
                                           difference_type n) {
    return it += n;
  }
  friend circular_deque_iterator operator+(difference_type n,
                                           circular_deque_iterator it) {
    return it += n;
  }
  friend circular_deque_iterator operator-(circular_deque_iterator it,
                                           difference_type n) {
    return it -= n;
  }
  friend difference_type operator-(const circular_deque_iterator& a,
                                   const circular_deque_iterator& b) {
    return static_cast<difference_type>(a.Offset()) -
           static_cast<difference_type>(b.Offset());
  }

  friend bool operator==(const circular_deque_iterator& a,
                         const circular_deque_iterator& b) {
    return a.parent_ == b.parent_ && a.index_ == b.index_;
  }
  friend std::strong_ordering operator<=>(const circular_deque_iterator& a,
                                          const circular_deque_iterator& b) {
    return a.Offset() <=> b.Offset();
  }

 private:
  template <typename, bool>
  friend class circular_deque_iterator;
  friend class circular_deque<T>;

  // Distance from the front of the deque.
  size_t Offset() const {
    return index_ >= parent_->begin_
               ? index_ - parent_->begin_
               : index_ + parent_->buffer_.capacity() - parent_->begin_;
  }

  Deque* parent_ = nullptr;
  size_t index_ = 0;
};

}  // namespace internal

template <typename T>
class circular_deque {
 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = internal::circular_deque_iterator<T, false>;
  using const_iterator = internal::circular_deque_iterator<T, true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  constexpr circular_deque() = default;
  circular_deque(std::initializer_list<T> init) {
    reserve(init.size());
    for (const T& value : init)
      push_back(value);
  }
  circular_deque(const circular_deque& other) {
    reserve(other.size());
    for (const T& value : other)
      push_back(value);
  }
  // Takes the other ring's buffer and positions; the other is left empty
  // with no slots.
  circular_deque(circular_deque&& other) noexcept
      : buffer_(std::move(other.buffer_)),
        begin_(std::exchange(other.begin_, 0)),
        end_(std::exchange(other.end_, 0)) {}

  circular_deque& operator=(const circular_deque& other) {
    if (this != &other) {
      circular_deque copy(other);
      swap(copy);
    }
    return *this;
  }
  circular_deque& operator=(circular_deque&& other) noexcept {
    if (this != &other) {
      DestructAll();
      buffer_ = std::move(other.buffer_);
      begin_ = std::exchange(other.begin_, 0);
      end_ = std::exchange(other.end_, 0);
    }
    return *this;
  }

  ~circular_deque() { DestructAll(); }

  // Iteration, front to back.
  iterator begin() { return iterator(this, begin_); }
  const_iterator begin() const { return const_iterator(this, begin_); }
  const_iterator cbegin() const { return begin(); }
  iterator end() { return iterator(this, end_); }
  const_iterator end() const { return const_iterator(this, end_); }
  const_iterator cend() const { return end(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  const_reverse_iterator rbegin() const {
    return const_reverse_iterator(end());
  }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rend() const {
    return const_reverse_iterator(begin());
  }

  bool empty() const { return begin_ == end_; }
  size_t size() const {
    return end_ >= begin_ ? end_ - begin_ : end_ + buffer_.capacity() - begin_;
  }
  // The number of elements the ring holds without reallocating.
  size_t capacity() const {
    return buffer_.capacity() == 0 ? 0 : buffer_.capacity() - 1;
  }

  // Makes room for `new_capacity` elements.
  void reserve(size_t new_capacity) {
    if (new_capacity > capacity())
      SetCapacityTo(new_capacity);
  }
  void shrink_to_fit() {
    if (empty())
      DestructAll();
    else if (size() < capacity())
      SetCapacityTo(size());
  }
  // Destroys every element and frees the slots.
  void clear() { DestructAll(); }

  void resize(size_t count) {
    if (count > size()) {
      ExpandCapacityIfNecessary(count - size());
      while (size() < count)
        emplace_back();
    } else {
      PopBackN(size() - count);
    }
  }
  void resize(size_t count, const T& value) {
    if (count > size()) {
      ExpandCapacityIfNecessary(count - size());
      while (size() < count)
        emplace_back(value);
    } else {
      PopBackN(size() - count);
    }
  }

  T& operator[](size_t i) {
    CHECK_LT(i, size());
    return *buffer_[IndexOfOffset(i)];
  }
  const T& operator[](size_t i) const {
    CHECK_LT(i, size());
    return *buffer_[IndexOfOffset(i)];
  }
  T& at(size_t i) { return (*this)[i]; }
  const T& at(size_t i) const { return (*this)[i]; }

  T& front() {
    CHECK(!empty());
    return *buffer_[begin_];
  }
  const T& front() const {
    CHECK(!empty());
    return *buffer_[begin_];
  }
  T& back() {
    CHECK(!empty());
    return *buffer_[LastIndex()];
  }
  const T& back() const {
    CHECK(!empty());
    return *buffer_[LastIndex()];
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void push_front(const T& value) { emplace_front(value); }
  void push_front(T&& value) { emplace_front(std::move(value)); }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    ExpandCapacityIfNecessary(1);
    T* slot = new (buffer_[end_]) T(std::forward<Args>(args)...);
    end_ = end_ + 1 == buffer_.capacity() ? 0 : end_ + 1;
    return *slot;
  }
  template <typename... Args>
  T& emplace_front(Args&&... args) {
    ExpandCapacityIfNecessary(1);
    size_t new_begin = begin_ == 0 ? buffer_.capacity() - 1 : begin_ - 1;
    T* slot = new (buffer_[new_begin]) T(std::forward<Args>(args)...);
    begin_ = new_begin;
    return *slot;
  }

  void pop_back() {
    CHECK(!empty());
    end_ = LastIndex();
    buffer_[end_]->~T();
    ShrinkCapacityIfNecessary();
  }
  void pop_front() {
    CHECK(!empty());
    buffer_[begin_]->~T();
    begin_ = begin_ + 1 == buffer_.capacity() ? 0 : begin_ + 1;
    ShrinkCapacityIfNecessary();
  }

  // Removes the elements of [first, last), moving the later ones forward;
  // returns the position that follows the removed ones.
  iterator erase(const_iterator first, const_iterator last) {
    CHECK(first.parent_ == this && last.parent_ == this);
    const size_t first_offset = first.Offset();
    const size_t last_offset = last.Offset();
    CHECK_LE(first_offset, last_offset);
    CHECK_LE(last_offset, size());
    const size_t count = last_offset - first_offset;
    if (count == 0)
      return iterator(this, IndexOfOffset(first_offset));
    const size_t old_size = size();
    for (size_t i = last_offset; i < old_size; ++i)
      (*this)[i - count] = std::move((*this)[i]);
    PopBackN(count);
    return iterator(this, IndexOfOffset(first_offset));
  }
  iterator erase(const_iterator position) {
    return erase(position, std::next(position));
  }

  void swap(circular_deque& other) noexcept {
    std::swap(buffer_, other.buffer_);
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
  }

  friend bool operator==(const circular_deque& a, const circular_deque& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  template <typename, bool>
  friend class internal::circular_deque_iterator;

  size_t LastIndex() const {
    return end_ == 0 ? buffer_.capacity() - 1 : end_ - 1;
  }

  // The slot of the element `offset` places from the front (or of the end).
  size_t IndexOfOffset(size_t offset) const {
    size_t index = begin_ + offset;
    return index >= buffer_.capacity() && buffer_.capacity() != 0
               ? index - buffer_.capacity()
               : index;
  }

  // Grows the ring so that `n` more elements fit.
  void ExpandCapacityIfNecessary(size_t n) {
    size_t needed;
    if (__builtin_add_overflow(size(), n, &needed))
      __builtin_trap();
    const size_t usable = capacity();
    if (usable >= needed)
      return;
    SetCapacityTo(std::max({needed, internal::kCircularBufferInitialCapacity,
                            usable + usable / 4}));
  }

  // Shrinks the ring when at least half of it is empty.
  void ShrinkCapacityIfNecessary() {
    const size_t usable = capacity();
    if (usable <= internal::kCircularBufferInitialCapacity)
      return;
    const size_t current = size();
    if (usable - current < current)
      return;
    const size_t new_capacity = std::max(
        internal::kCircularBufferInitialCapacity, current + current / 4);
    if (new_capacity < usable)
      SetCapacityTo(new_capacity);
  }

  // Moves the elements to the start of a new buffer of `new_capacity`
  // usable slots.
  void SetCapacityTo(size_t new_capacity) {
    size_t slots;
    if (__builtin_add_overflow(new_capacity, 1, &slots))
      __builtin_trap();
    internal::VectorBuffer<T> new_buffer(slots);
    MoveBuffer(buffer_, begin_, end_, &new_buffer, &begin_, &end_);
    buffer_ = std::move(new_buffer);
  }

  // Moves the elements of `from` (between `from_begin` and `from_end`,
  // wrapping) to the start of `to`; the new positions are 0 and the size.
  static void MoveBuffer(internal::VectorBuffer<T>& from,
                         size_t from_begin,
                         size_t from_end,
                         internal::VectorBuffer<T>* to,
                         size_t* to_begin,
                         size_t* to_end) {
    size_t moved = 0;
    if (from_begin < from_end) {
      internal::VectorBuffer<T>::MoveRange(from[from_begin], from[from_end],
                                           (*to)[0]);
      moved = from_end - from_begin;
    } else if (from_begin > from_end) {
      internal::VectorBuffer<T>::MoveRange(from[from_begin],
                                           from[from.capacity()], (*to)[0]);
      const size_t right_size = from.capacity() - from_begin;
      internal::VectorBuffer<T>::MoveRange(from[0], from[from_end],
                                           (*to)[right_size]);
      moved = right_size + from_end;
    }
    *to_begin = 0;
    *to_end = moved;
  }

  // Destroys the elements of [begin, end), wrapping.
  void DestructRange(size_t begin, size_t end) {
    if (begin == end)
      return;
    if (begin < end) {
      buffer_.DestructRange(buffer_[begin], buffer_[end]);
    } else {
      buffer_.DestructRange(buffer_[begin], buffer_[buffer_.capacity()]);
      buffer_.DestructRange(buffer_[0], buffer_[end]);
    }
  }

  // Destroys every element and frees the slots.
  void DestructAll() {
    DestructRange(begin_, end_);
    buffer_ = internal::VectorBuffer<T>();
    begin_ = 0;
    end_ = 0;
  }

  // Destroys the last `count` elements, then shrinks once.
  void PopBackN(size_t count) {
    if (count == 0)
      return;
    size_t new_end = IndexOfOffset(size() - count);
    DestructRange(new_end, end_);
    end_ = new_end;
    ShrinkCapacityIfNecessary();
  }

  internal::VectorBuffer<T> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace base

#endif  // BASE_CONTAINERS_CIRCULAR_DEQUE_H_
