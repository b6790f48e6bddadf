// Iterators over the members of a dictionary `Value`, as returned by
// `Value::DictItems`. A member reads as the pair (key, value):
//
//   for (auto [key, value] : dict.DictItems())
//     Use(key, value);
//
// The storage holds each value behind an owning pointer; these iterators hide
// that indirection. Inserting into or erasing from the dictionary
// invalidates them.
#ifndef BASE_VALUE_ITERATORS_H_
#define BASE_VALUE_ITERATORS_H_

#include <stddef.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "base/containers/flat_map.h"

namespace base {

class Value;

namespace detail {

using DictStorage = base::flat_map<std::string, std::unique_ptr<Value>>;

// A position in a dictionary that gives mutable access to the values.
class dict_iterator {
 public:
  using difference_type = std::ptrdiff_t;
  using value_type = std::pair<const std::string&, Value&>;
  using reference = value_type;
  using iterator_category = std::bidirectional_iterator_tag;

  // What operator-> returns: the pair held in a temporary object, since the
  // storage holds no such pair.
  class pointer {
   public:
    explicit pointer(const reference& ref) : ref_(ref) {}
    const reference* operator->() const { return &ref_; }

   private:
    reference ref_;
  };

  dict_iterator() = default;
  explicit dict_iterator(DictStorage::iterator dict_iter)
      : dict_iter_(dict_iter) {}

  reference operator*() const {
    return {dict_iter_->first, *dict_iter_->second};
  }
  pointer operator->() const { return pointer(operator*()); }

  dict_iterator& operator++() {
    ++dict_iter_;
    return *this;
  }
  dict_iterator operator++(int) {
    dict_iterator old = *this;
    ++dict_iter_;
    return old;
  }
  dict_iterator& operator--() {
    --dict_iter_;
    return *this;
  }
  dict_iterator operator--(int) {
    dict_iterator old = *this;
    --dict_iter_;
    return old;
  }

  friend bool operator==(const dict_iterator& a, const dict_iterator& b) {
    return a.dict_iter_ == b.dict_iter_;
  }
  friend bool operator!=(const dict_iterator& a, const dict_iterator& b) {
    return !(a == b);
  }

 private:
  friend class const_dict_iterator;

  DictStorage::iterator dict_iter_;
};

// The same with read-only values.
class const_dict_iterator {
 public:
  using difference_type = std::ptrdiff_t;
  using value_type = std::pair<const std::string&, const Value&>;
  using reference = value_type;
  using iterator_category = std::bidirectional_iterator_tag;

  class pointer {
   public:
    explicit pointer(const reference& ref) : ref_(ref) {}
    const reference* operator->() const { return &ref_; }

   private:
    reference ref_;
  };

  const_dict_iterator() = default;
  explicit const_dict_iterator(DictStorage::const_iterator dict_iter)
      : dict_iter_(dict_iter) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  const_dict_iterator(const dict_iterator& other)
      : dict_iter_(other.dict_iter_) {}

  reference operator*() const {
    return {dict_iter_->first, *dict_iter_->second};
  }
  pointer operator->() const { return pointer(operator*()); }

  const_dict_iterator& operator++() {
    ++dict_iter_;
    return *this;
  }
  const_dict_iterator operator++(int) {
    const_dict_iterator old = *this;
    ++dict_iter_;
    return old;
  }
  const_dict_iterator& operator--() {
    --dict_iter_;
    return *this;
  }
  const_dict_iterator operator--(int) {
    const_dict_iterator old = *this;
    --dict_iter_;
    return old;
  }

  friend bool operator==(const const_dict_iterator& a,
                         const const_dict_iterator& b) {
    return a.dict_iter_ == b.dict_iter_;
  }
  friend bool operator!=(const const_dict_iterator& a,
                         const const_dict_iterator& b) {
    return !(a == b);
  }

 private:
  DictStorage::const_iterator dict_iter_;
};

// The range of a mutable dictionary's members; holds a reference to the
// storage, so it must not outlive the dictionary.
class dict_iterator_proxy {
 public:
  using iterator = dict_iterator;
  using const_iterator = const_dict_iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  explicit dict_iterator_proxy(DictStorage* storage) : storage_(storage) {}

  iterator begin() { return iterator(storage_->begin()); }
  const_iterator begin() const { return const_iterator(storage_->begin()); }
  iterator end() { return iterator(storage_->end()); }
  const_iterator end() const { return const_iterator(storage_->end()); }

  reverse_iterator rbegin() { return reverse_iterator(end()); }
  const_reverse_iterator rbegin() const {
    return const_reverse_iterator(end());
  }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rend() const {
    return const_reverse_iterator(begin());
  }

  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const_reverse_iterator crbegin() const { return rbegin(); }
  const_reverse_iterator crend() const { return rend(); }

 private:
  DictStorage* storage_;
};

// The range of a read-only dictionary's members.
class const_dict_iterator_proxy {
 public:
  using iterator = const_dict_iterator;
  using const_iterator = const_dict_iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  explicit const_dict_iterator_proxy(const DictStorage* storage)
      : storage_(storage) {}

  const_iterator begin() const { return const_iterator(storage_->begin()); }
  const_iterator end() const { return const_iterator(storage_->end()); }
  const_reverse_iterator rbegin() const {
    return const_reverse_iterator(end());
  }
  const_reverse_iterator rend() const {
    return const_reverse_iterator(begin());
  }

  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const_reverse_iterator crbegin() const { return rbegin(); }
  const_reverse_iterator crend() const { return rend(); }

 private:
  const DictStorage* storage_;
};

}  // namespace detail
}  // namespace base

#endif  // BASE_VALUE_ITERATORS_H_
