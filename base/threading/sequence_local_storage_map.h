// SequenceLocalStorageMap: values that belong to a sequence rather than to
// a thread. The scheduler running a sequence keeps one map for it and
// installs it on the thread while that sequence's tasks run:
//
//   SequenceLocalStorageMap map;
//   ScopedSetSequenceLocalStorageMapForCurrentThread scope(&map);
//   SequenceLocalStorageMap::GetForCurrentThread()->Set(
//       slot_id, SequenceLocalStorageMap::ValueDestructorPair(
//                    new Foo, [](void* p) { delete static_cast<Foo*>(p); }));
//
// Destroying the map destroys its values, last slot first.
#ifndef BASE_THREADING_SEQUENCE_LOCAL_STORAGE_MAP_H_
#define BASE_THREADING_SEQUENCE_LOCAL_STORAGE_MAP_H_

#include <vector>

namespace base {
namespace internal {

class SequenceLocalStorageMap {
 public:
  // A value and the function that destroys it; move-only.
  class ValueDestructorPair {
   public:
    using DestructorFunc = void(void*);

    ValueDestructorPair(void* value, DestructorFunc* destructor);
    ValueDestructorPair(ValueDestructorPair&& other) noexcept;
    ValueDestructorPair& operator=(ValueDestructorPair&& other) noexcept;
    ValueDestructorPair(const ValueDestructorPair&) = delete;
    ValueDestructorPair& operator=(const ValueDestructorPair&) = delete;
    ~ValueDestructorPair();

    void* value() const { return value_; }

   private:
    void* value_;
    DestructorFunc* destructor_;
  };

  SequenceLocalStorageMap();
  SequenceLocalStorageMap(const SequenceLocalStorageMap&) = delete;
  SequenceLocalStorageMap& operator=(const SequenceLocalStorageMap&) = delete;
  ~SequenceLocalStorageMap();

  // The map installed on the calling thread, or null.
  static SequenceLocalStorageMap* GetForCurrentThread();

  // The value in `slot_id`, or null.
  void* Get(int slot_id);
  // Replaces the slot's value, destroying the previous one.
  void Set(int slot_id, ValueDestructorPair value_destructor_pair);

 private:
  struct Entry {
    int slot_id;
    ValueDestructorPair pair;
  };

  // Sorted by slot id.
  std::vector<Entry> entries_;
};

// Installs a map on the calling thread for the scope's life; the slot is
// empty afterwards (an earlier installation is not restored).
class ScopedSetSequenceLocalStorageMapForCurrentThread {
 public:
  explicit ScopedSetSequenceLocalStorageMapForCurrentThread(
      SequenceLocalStorageMap* sequence_local_storage);
  ScopedSetSequenceLocalStorageMapForCurrentThread(
      const ScopedSetSequenceLocalStorageMapForCurrentThread&) = delete;
  ScopedSetSequenceLocalStorageMapForCurrentThread& operator=(
      const ScopedSetSequenceLocalStorageMapForCurrentThread&) = delete;
  ~ScopedSetSequenceLocalStorageMapForCurrentThread();
};

}  // namespace internal
}  // namespace base

#endif  // BASE_THREADING_SEQUENCE_LOCAL_STORAGE_MAP_H_
