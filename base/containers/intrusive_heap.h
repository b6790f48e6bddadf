// IntrusiveHeap: a binary min-heap whose elements know where they are.
// Every time the heap places an element it writes the element's position
// (a HeapHandle) into the element, so an owner can remove or re-key its own
// element in logarithmic time without a search.
//
// The heap is ordered by a greater-than relation: the top is an element
// that no other element is less than. An element type either carries its
// handle itself (SetHeapHandle / ClearHeapHandle / GetHeapHandle, which
// HeapHandleStorage provides) or the heap is given an accessor that stores
// the handle elsewhere.
//
//   struct Timer : HeapHandleStorage {
//     TimeTicks due;
//     bool operator>(const Timer& o) const { return due > o.due; }
//   };
//   IntrusiveHeap<Timer> timers;
//   timers.insert(std::move(timer));
//   timers.erase(some_timer.GetHeapHandle());
#ifndef BASE_CONTAINERS_INTRUSIVE_HEAP_H_
#define BASE_CONTAINERS_INTRUSIVE_HEAP_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/check.h"

namespace base {

// The position of an element in an IntrusiveHeap; Invalid() (all bits set)
// for an element that is in no heap.
class HeapHandle {
 public:
  constexpr HeapHandle() = default;
  constexpr explicit HeapHandle(uint64_t index) : index_(index) {}

  static constexpr HeapHandle Invalid() { return HeapHandle(); }

  constexpr bool IsValid() const { return index_ != kInvalidIndex; }
  constexpr uint64_t index() const { return index_; }
  constexpr void reset() { index_ = kInvalidIndex; }

  constexpr bool operator==(const HeapHandle&) const = default;

 private:
  static constexpr uint64_t kInvalidIndex =
      std::numeric_limits<uint64_t>::max();

  uint64_t index_ = kInvalidIndex;
};

// A handle cell at a stable heap address, for elements that move but must
// keep their handle where others can find it. Moving takes the cell; the
// moved-from holder has none.
class HeapHandleStorage {
 public:
  HeapHandleStorage();
  HeapHandleStorage(const HeapHandleStorage&) = delete;
  HeapHandleStorage& operator=(const HeapHandleStorage&) = delete;
  HeapHandleStorage(HeapHandleStorage&& other) noexcept;
  HeapHandleStorage& operator=(HeapHandleStorage&& other) noexcept;
  virtual ~HeapHandleStorage();

  HeapHandle* GetHeapHandlePointer() const { return heap_handle_.get(); }
  HeapHandle GetHeapHandle() const {
    return heap_handle_ ? *heap_handle_ : HeapHandle::Invalid();
  }
  void SetHeapHandle(HeapHandle handle) { *heap_handle_ = handle; }
  void ClearHeapHandle() {
    if (heap_handle_)
      heap_handle_->reset();
  }

  void swap(HeapHandleStorage& other) noexcept {
    std::swap(heap_handle_, other.heap_handle_);
  }

 private:
  std::unique_ptr<HeapHandle> heap_handle_;
};

// Stores the handle in the element itself.
template <typename T>
struct DefaultHeapHandleAccessor {
  void SetHeapHandle(T* element, HeapHandle handle) const {
    element->SetHeapHandle(handle);
  }
  void ClearHeapHandle(T* element) const { element->ClearHeapHandle(); }
  HeapHandle GetHeapHandle(const T* element) const {
    return element->GetHeapHandle();
  }
};

template <typename T,
          typename Greater = std::greater<T>,
          typename HeapHandleAccessor = DefaultHeapHandleAccessor<T>>
class IntrusiveHeap {
 public:
  using value_type = T;
  using size_type = size_t;
  using const_iterator = typename std::vector<T>::const_iterator;

  IntrusiveHeap() = default;
  explicit IntrusiveHeap(const Greater& greater,
                         const HeapHandleAccessor& accessor = {})
      : greater_(greater), accessor_(accessor) {}
  IntrusiveHeap(const IntrusiveHeap&) = delete;
  IntrusiveHeap& operator=(const IntrusiveHeap&) = delete;
  // Elements keep their positions: handles stay valid in the new heap.
  IntrusiveHeap(IntrusiveHeap&&) noexcept = default;
  IntrusiveHeap& operator=(IntrusiveHeap&& other) noexcept {
    clear();
    impl_ = std::move(other.impl_);
    other.impl_.clear();
    greater_ = std::move(other.greater_);
    accessor_ = std::move(other.accessor_);
    return *this;
  }
  // Leaves every remaining element's handle invalid.
  ~IntrusiveHeap() { clear(); }

  size_type size() const { return impl_.size(); }
  bool empty() const { return impl_.empty(); }
  void reserve(size_type n) { impl_.reserve(n); }

  const T& top() const {
    CHECK(!impl_.empty());
    return impl_[0];
  }
  const T& at(HeapHandle handle) const {
    CHECK_LT(handle.index(), impl_.size());
    return impl_[handle.index()];
  }
  const T& operator[](size_type index) const { return at(HeapHandle(index)); }
  const_iterator begin() const { return impl_.begin(); }
  const_iterator end() const { return impl_.end(); }

  void insert(T element) {
    impl_.push_back(std::move(element));
    T value = std::move(impl_.back());
    MoveHoleUpAndFill(impl_.size() - 1, std::move(value));
  }

  void erase(HeapHandle handle) { (void)take(handle); }

  // Removes the element at the handle and hands it back (its handle
  // invalid).
  T take(HeapHandle handle) {
    CHECK_LT(handle.index(), impl_.size());
    const size_t pos = handle.index();
    T removed = TakeAndOpenHole(pos);
    const size_t last = impl_.size() - 1;
    if (pos == last) {
      impl_.pop_back();
      return removed;
    }
    T last_element = TakeAndOpenHole(last);
    // Sink the hole to a leaf first, then let the last element rise from
    // there: fewer comparisons than sifting the last element down.
    size_t hole = MoveHoleDownToLeaf(pos, last);
    MoveHoleUpAndFill(hole, std::move(last_element));
    impl_.pop_back();
    return removed;
  }

  // Removes the top element and hands it back.
  T pop() { return take(HeapHandle(0)); }

  // Puts `element` in the place of the element at the handle and restores
  // the order. The replaced element is destroyed.
  void Replace(HeapHandle handle, T element) {
    CHECK_LT(handle.index(), impl_.size());
    const size_t pos = handle.index();
    const bool moves_down = greater_(element, impl_[pos]);
    (void)TakeAndOpenHole(pos);
    if (moves_down)
      MoveHoleDownAndFill(pos, std::move(element));
    else
      MoveHoleUpAndFill(pos, std::move(element));
  }

  void clear() {
    for (T& element : impl_)
      accessor_.ClearHeapHandle(&element);
    impl_.clear();
  }

 private:
  // Moves the element at `pos` out, invalidating its handle; the slot keeps
  // a moved-from value until it is filled.
  T TakeAndOpenHole(size_t pos) {
    accessor_.ClearHeapHandle(&impl_[pos]);
    return std::move(impl_[pos]);
  }

  void Place(size_t pos, T&& element) {
    impl_[pos] = std::move(element);
    accessor_.SetHeapHandle(&impl_[pos], HeapHandle(pos));
  }

  void MoveHoleUpAndFill(size_t hole, T&& element) {
    while (hole > 0) {
      size_t parent = (hole - 1) / 2;
      if (!greater_(impl_[parent], element))
        break;
      Place(hole, std::move(impl_[parent]));
      hole = parent;
    }
    Place(hole, std::move(element));
  }

  // The child that belongs higher, among children before `limit`.
  size_t PreferredChild(size_t left, size_t limit) const {
    if (left + 1 < limit && greater_(impl_[left], impl_[left + 1]))
      return left + 1;
    return left;
  }

  void MoveHoleDownAndFill(size_t hole, T&& element) {
    const size_t limit = impl_.size();
    for (size_t left = 2 * hole + 1; left < limit; left = 2 * hole + 1) {
      size_t child = PreferredChild(left, limit);
      if (!greater_(element, impl_[child]))
        break;
      Place(hole, std::move(impl_[child]));
      hole = child;
    }
    Place(hole, std::move(element));
  }

  size_t MoveHoleDownToLeaf(size_t hole, size_t limit) {
    for (size_t left = 2 * hole + 1; left < limit; left = 2 * hole + 1) {
      size_t child = PreferredChild(left, limit);
      Place(hole, std::move(impl_[child]));
      hole = child;
    }
    return hole;
  }

  std::vector<T> impl_;
  [[no_unique_address]] Greater greater_;
  [[no_unique_address]] HeapHandleAccessor accessor_;
};

}  // namespace base

#endif  // BASE_CONTAINERS_INTRUSIVE_HEAP_H_
