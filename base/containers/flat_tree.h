// flat_tree: the sorted vector beneath flat_map. Not for direct use.
//
// The entries live in one std::vector in strictly ascending key order with
// no two equivalent keys; every lookup is a binary search and allocates
// nothing, also when it is given a view of the key instead of a key (the
// comparison must then be transparent, as std::less<> is). Insertion and
// erasure move the later entries by one place. Any insertion or erasure
// invalidates positions; it does not move what an entry points to, so a
// map of owning pointers keeps its pointees in place.
#ifndef BASE_CONTAINERS_FLAT_TREE_H_
#define BASE_CONTAINERS_FLAT_TREE_H_

#include <stddef.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/check.h"

namespace base {
namespace internal {

// `GetKeyFromValue` maps an entry to its key; `KeyCompare` orders keys.
template <class Key, class Value, class GetKeyFromValue, class KeyCompare>
class flat_tree {
 public:
  using key_type = Key;
  using key_compare = KeyCompare;
  using value_type = Value;
  using container_type = std::vector<Value>;
  using size_type = typename container_type::size_type;
  using difference_type = typename container_type::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;
  using iterator = typename container_type::iterator;
  using const_iterator = typename container_type::const_iterator;
  using reverse_iterator = typename container_type::reverse_iterator;
  using const_reverse_iterator =
      typename container_type::const_reverse_iterator;

  flat_tree() = default;
  explicit flat_tree(const KeyCompare& comp) : impl_(comp) {}

  // Entries in any order, duplicates allowed: they are sorted by key with a
  // stable sort and, of each run of equivalent keys, the first stays.
  explicit flat_tree(container_type items,
                     const KeyCompare& comp = KeyCompare())
      : impl_(comp, std::move(items)) {
    SortAndUnique();
  }
  flat_tree(std::initializer_list<value_type> items,
            const KeyCompare& comp = KeyCompare())
      : flat_tree(container_type(items), comp) {}
  template <class InputIterator>
  flat_tree(InputIterator first,
            InputIterator last,
            const KeyCompare& comp = KeyCompare())
      : flat_tree(container_type(first, last), comp) {}

  flat_tree(const flat_tree&) = default;
  flat_tree(flat_tree&&) noexcept = default;
  flat_tree& operator=(const flat_tree&) = default;
  flat_tree& operator=(flat_tree&&) noexcept = default;

  // Iteration in key order.
  iterator begin() { return impl_.body_.begin(); }
  const_iterator begin() const { return impl_.body_.begin(); }
  const_iterator cbegin() const { return impl_.body_.cbegin(); }
  iterator end() { return impl_.body_.end(); }
  const_iterator end() const { return impl_.body_.end(); }
  const_iterator cend() const { return impl_.body_.cend(); }
  reverse_iterator rbegin() { return impl_.body_.rbegin(); }
  const_reverse_iterator rbegin() const { return impl_.body_.rbegin(); }
  reverse_iterator rend() { return impl_.body_.rend(); }
  const_reverse_iterator rend() const { return impl_.body_.rend(); }

  bool empty() const { return impl_.body_.empty(); }
  size_type size() const { return impl_.body_.size(); }
  size_type capacity() const { return impl_.body_.capacity(); }
  void reserve(size_type count) { impl_.body_.reserve(count); }
  void shrink_to_fit() { impl_.body_.shrink_to_fit(); }
  void clear() { impl_.body_.clear(); }

  key_compare key_comp() const { return impl_.get_key_comp(); }

  // The first entry whose key is not less than `key`.
  template <typename K>
  iterator lower_bound(const K& key) {
    return begin() + LowerBoundIndex(key);
  }
  template <typename K>
  const_iterator lower_bound(const K& key) const {
    return begin() + LowerBoundIndex(key);
  }

  // The first entry whose key is greater than `key`.
  template <typename K>
  iterator upper_bound(const K& key) {
    return equal_range(key).second;
  }
  template <typename K>
  const_iterator upper_bound(const K& key) const {
    return equal_range(key).second;
  }

  // (lower bound, lower bound + 1) when the key is present, else (lower
  // bound, lower bound).
  template <typename K>
  std::pair<iterator, iterator> equal_range(const K& key) {
    iterator lower = lower_bound(key);
    if (lower == end() || impl_.get_key_comp()(key, KeyOf(*lower)))
      return {lower, lower};
    return {lower, std::next(lower)};
  }
  template <typename K>
  std::pair<const_iterator, const_iterator> equal_range(const K& key) const {
    const_iterator lower = lower_bound(key);
    if (lower == end() || impl_.get_key_comp()(key, KeyOf(*lower)))
      return {lower, lower};
    return {lower, std::next(lower)};
  }

  // The entry with `key`, or the end.
  template <typename K>
  iterator find(const K& key) {
    auto range = equal_range(key);
    return range.first == range.second ? end() : range.first;
  }
  template <typename K>
  const_iterator find(const K& key) const {
    auto range = equal_range(key);
    return range.first == range.second ? end() : range.first;
  }

  template <typename K>
  size_type count(const K& key) const {
    auto range = equal_range(key);
    return static_cast<size_type>(range.second - range.first);
  }
  template <typename K>
  bool contains(const K& key) const {
    return count(key) != 0;
  }

  // Erases the entry at `position`, which must not be the end.
  iterator erase(iterator position) {
    CHECK(position != impl_.body_.end());
    return impl_.body_.erase(position);
  }
  iterator erase(const_iterator position) {
    CHECK(position != impl_.body_.end());
    return impl_.body_.erase(position);
  }
  iterator erase(const_iterator first, const_iterator last) {
    return impl_.body_.erase(first, last);
  }
  // Erases the entry with `key`, if any; returns how many were erased.
  template <typename K>
  size_type erase(const K& key) requires(
      !std::is_convertible_v<const K&, const_iterator>) {
    auto range = equal_range(key);
    size_type erased = static_cast<size_type>(range.second - range.first);
    erase(range.first, range.second);
    return erased;
  }

  void swap(flat_tree& other) noexcept { std::swap(impl_, other.impl_); }

  friend bool operator==(const flat_tree& a, const flat_tree& b) {
    return a.impl_.body_ == b.impl_.body_;
  }

 protected:
  static const Key& KeyOf(const value_type& value) {
    return GetKeyFromValue()(value);
  }

  // Builds the entry at the lower bound unless the key is present. The
  // arguments are consumed only when an entry is built.
  template <class K, class... Args>
  std::pair<iterator, bool> emplace_key_args(const K& key, Args&&... args) {
    iterator lower = lower_bound(key);
    if (lower != end() && !impl_.get_key_comp()(key, KeyOf(*lower)))
      return {lower, false};
    return {impl_.body_.emplace(lower, std::forward<Args>(args)...), true};
  }

  // As emplace_key_args, using `hint` when the new key belongs right before
  // it; a wrong hint costs the search.
  template <class K, class... Args>
  std::pair<iterator, bool> emplace_hint_key_args(const_iterator hint,
                                                  const K& key,
                                                  Args&&... args) {
    const KeyCompare& comp = impl_.get_key_comp();
    if (hint != cbegin() && !comp(KeyOf(*std::prev(hint)), key))
      return emplace_key_args(key, std::forward<Args>(args)...);
    if (hint != cend() && !comp(key, KeyOf(*hint))) {
      if (comp(KeyOf(*hint), key))
        return emplace_key_args(key, std::forward<Args>(args)...);
      // The keys are equivalent.
      return {begin() + (hint - cbegin()), false};
    }
    if (hint == cend()) {
      // An append, the common case of building from ascending keys: no
      // entry moves, and the vector need not handle an insertion.
      impl_.body_.emplace_back(std::forward<Args>(args)...);
      return {std::prev(end()), true};
    }
    return {impl_.body_.emplace(hint, std::forward<Args>(args)...), true};
  }

 private:
  // Binary search: halve the candidate range around its middle entry (the
  // half taken downward) until it is empty; its begin is the answer.
  template <typename K>
  size_type LowerBoundIndex(const K& key) const {
    const KeyCompare& comp = impl_.get_key_comp();
    size_type first = 0;
    size_type length = impl_.body_.size();
    while (length > 0) {
      size_type half = length / 2;
      size_type middle = first + half;
      if (comp(KeyOf(impl_.body_[middle]), key)) {
        first = middle + 1;
        length -= half + 1;
      } else {
        length = half;
      }
    }
    return first;
  }

  void SortAndUnique() {
    const KeyCompare& comp = impl_.get_key_comp();
    auto by_key = [&comp](const value_type& a, const value_type& b) {
      return comp(KeyOf(a), KeyOf(b));
    };
    std::stable_sort(impl_.body_.begin(), impl_.body_.end(), by_key);
    // Sorted, so a run of equivalent keys is one where no key is less than
    // the one before it; the first of each run stays.
    auto equivalent = [&comp](const value_type& a, const value_type& b) {
      return !comp(KeyOf(a), KeyOf(b));
    };
    impl_.body_.erase(
        std::unique(impl_.body_.begin(), impl_.body_.end(), equivalent),
        impl_.body_.end());
  }

  // The comparison is held as a base so that an empty one takes no room.
  struct Impl : private KeyCompare {
    Impl() = default;
    explicit Impl(const KeyCompare& comp) : KeyCompare(comp) {}
    Impl(const KeyCompare& comp, container_type body)
        : KeyCompare(comp), body_(std::move(body)) {}

    const KeyCompare& get_key_comp() const { return *this; }

    container_type body_;
  };

  Impl impl_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_CONTAINERS_FLAT_TREE_H_
