/*
 * Stores values in a vector kept sorted by slot id and finds them by binary search. Each entry
 * owns its value through a pair that calls the destructor function once, when the value is
 * replaced or the map goes away. A thread-local pointer names the map in use on the thread. The
 * scope class sets and clears that pointer without owning the map, so the map must outlive the
 * scope.
 */
#include "base/threading/sequence_local_storage_map.h"

#include <algorithm>
#include <utility>

#include "base/threading/thread_local.h"

namespace base {
namespace internal {

namespace {

// Allocated on first use and never deleted, so no destructor runs for it at process exit.
ThreadLocalPointer<SequenceLocalStorageMap>& CurrentMapSlot() {
  static auto* const slot = new ThreadLocalPointer<SequenceLocalStorageMap>();
  return *slot;
}

}  // namespace

SequenceLocalStorageMap::ValueDestructorPair::ValueDestructorPair(
    void* value,
    DestructorFunc* destructor)
    : value_(value), destructor_(destructor) {}

SequenceLocalStorageMap::ValueDestructorPair::ValueDestructorPair(
    ValueDestructorPair&& other) noexcept
    : value_(other.value_), destructor_(other.destructor_) {
  // Null marks the pair as empty. Without it both pairs would destroy the same value.
  other.value_ = nullptr;
}

SequenceLocalStorageMap::ValueDestructorPair&
SequenceLocalStorageMap::ValueDestructorPair::operator=(
    ValueDestructorPair&& other) noexcept {
  // Without this check a self-move would destroy the value the pair is meant to keep.
  if (this == &other)
    return *this;
  // The old value goes now, so that a slot holds one value at a time.
  if (value_)
    destructor_(value_);
  value_ = other.value_;
  destructor_ = other.destructor_;
  other.value_ = nullptr;
  return *this;
}

SequenceLocalStorageMap::ValueDestructorPair::~ValueDestructorPair() {
  if (value_)
    destructor_(value_);
}

SequenceLocalStorageMap::SequenceLocalStorageMap() = default;

SequenceLocalStorageMap::~SequenceLocalStorageMap() {
  // Last slot first: a later value may refer to an earlier one.
  while (!entries_.empty())
    entries_.pop_back();
}

// static
SequenceLocalStorageMap* SequenceLocalStorageMap::GetForCurrentThread() {
  return CurrentMapSlot().Get();
}

void* SequenceLocalStorageMap::Get(int slot_id) {
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), slot_id,
      [](const Entry& entry, int id) { return entry.slot_id < id; });
  // The search yields the first id not below the one asked for, which may be a different one: with
  // ids 1, 3 and 5, asking for 2 lands on 3.
  if (it == entries_.end() || it->slot_id != slot_id)
    return nullptr;
  return it->pair.value();
}

void SequenceLocalStorageMap::Set(int slot_id,
                                  ValueDestructorPair value_destructor_pair) {
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), slot_id,
      [](const Entry& entry, int id) { return entry.slot_id < id; });
  if (it != entries_.end() && it->slot_id == slot_id) {
    it->pair = std::move(value_destructor_pair);
    return;
  }
  // Inserting at the search position keeps the order that Get relies on: adding 3 to ids 1 and 5
  // puts it before 5. Later entries are moved, but the values they point to stay where they are.
  entries_.insert(it, Entry{slot_id, std::move(value_destructor_pair)});
}

ScopedSetSequenceLocalStorageMapForCurrentThread::
    ScopedSetSequenceLocalStorageMapForCurrentThread(
        SequenceLocalStorageMap* sequence_local_storage) {
  CurrentMapSlot().Set(sequence_local_storage);
}

ScopedSetSequenceLocalStorageMapForCurrentThread::
    ~ScopedSetSequenceLocalStorageMapForCurrentThread() {
  CurrentMapSlot().Set(nullptr);
}

}  // namespace internal
}  // namespace base
