// flat_map: the foundation's associative container, a vector of (key, mapped
// value) pairs kept in ascending key order, searched by binary search.
//
//   base::flat_map<std::string, std::unique_ptr<Value>, std::less<>> dict;
//   dict.try_emplace("b", std::make_unique<Value>(1));
//   auto it = dict.find(base::StringPiece("b"));   // builds no string
//
// Lookups are O(log n) and allocate nothing; with a transparent comparison
// (std::less<>) they take anything comparable with the key. Insertion and
// erasure are O(n) moves of entries, so keep entries small (a key and a
// pointer). Inserting ascending keys with the end as hint never searches,
// which makes building a map from sorted input linear. Any insertion or
// erasure invalidates positions.
#ifndef BASE_CONTAINERS_FLAT_MAP_H_
#define BASE_CONTAINERS_FLAT_MAP_H_

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/check.h"
#include "base/containers/flat_tree.h"

namespace base {

namespace internal {

// The key of a flat_map entry.
struct GetKeyFromPair {
  template <class Pair>
  const typename Pair::first_type& operator()(const Pair& p) const {
    return p.first;
  }
};

}  // namespace internal

template <class Key, class Mapped, class Compare = std::less<>>
class flat_map : public internal::flat_tree<Key,
                                            std::pair<Key, Mapped>,
                                            internal::GetKeyFromPair,
                                            Compare> {
 private:
  using tree = internal::
      flat_tree<Key, std::pair<Key, Mapped>, internal::GetKeyFromPair, Compare>;

 public:
  using key_type = typename tree::key_type;
  using mapped_type = Mapped;
  using value_type = typename tree::value_type;
  using iterator = typename tree::iterator;
  using const_iterator = typename tree::const_iterator;

  using tree::tree;

  // The mapped value of `key`; the key must be present.
  template <class K>
  Mapped& at(const K& key) {
    iterator found = tree::find(key);
    CHECK(found != tree::end());
    return found->second;
  }
  template <class K>
  const Mapped& at(const K& key) const {
    const_iterator found = tree::find(key);
    CHECK(found != tree::end());
    return found->second;
  }

  // The mapped value of `key`, value-initialised first when absent.
  Mapped& operator[](const key_type& key) {
    return try_emplace(key).first->second;
  }
  Mapped& operator[](key_type&& key) {
    return try_emplace(std::move(key)).first->second;
  }

  // Inserts (key, Mapped(args...)) unless the key is present; then nothing
  // changes and `args` are not consumed. A view is turned into a key only
  // when an entry is made.
  template <class K, class... Args>
  requires(!std::is_convertible_v<K&&, const_iterator>)
      std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    return tree::emplace_key_args(
        key, std::piecewise_construct,
        std::forward_as_tuple(std::forward<K>(key)),
        std::forward_as_tuple(std::forward<Args>(args)...));
  }
  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(const_iterator hint,
                                        K&& key,
                                        Args&&... args) {
    return tree::emplace_hint_key_args(
        hint, key, std::piecewise_construct,
        std::forward_as_tuple(std::forward<K>(key)),
        std::forward_as_tuple(std::forward<Args>(args)...));
  }

  // Inserts (key, value), or assigns `value` to the entry with `key`.
  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
    auto result = try_emplace(std::forward<K>(key), std::forward<M>(value));
    if (!result.second)
      result.first->second = std::forward<M>(value);
    return result;
  }

  void swap(flat_map& other) noexcept { tree::swap(other); }
};

}  // namespace base

#endif  // BASE_CONTAINERS_FLAT_MAP_H_
