// SharedMemoryTracker: the process-wide record of every live shared-memory
// mapping, by address, with its mapped size and the guid of its region, so
// that a memory dump can report each region once with its resident size.
//
// Mappings register themselves (shared_memory_mapping.h); nothing else
// needs to call IncrementMemoryUsage or DecrementMemoryUsage. The tracker
// is created on first use and never destroyed.
//
// The dump side (being a memory-dump provider named "SharedMemoryTracker"
// and filling one "shared_memory/<guid>" allocator dump per region) sits on
// the memory-dump manager and the process memory dump, which are not part
// of this build yet: GetInstance is where the tracker registers with the
// manager once it exists, and the entries below are what it reads.
#ifndef BASE_MEMORY_SHARED_MEMORY_TRACKER_H_
#define BASE_MEMORY_SHARED_MEMORY_TRACKER_H_

#include <stddef.h>

#include <map>
#include <string>

#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"
#include "base/unguessable_token.h"

namespace base {

class SharedMemoryMapping;

class SharedMemoryTracker {
 public:
  // What the tracker knows of one mapping.
  struct UsageEntry {
    size_t mapped_size;
    UnguessableToken mapped_id;
  };

  static SharedMemoryTracker* GetInstance();

  // "shared_memory/" followed by the guid's 32 upper-case hexadecimal
  // digits, high half first: the dump name that every mapping of one
  // region shares.
  static std::string GetDumpNameForTracing(const UnguessableToken& id);

  // Records a mapping by its address; an address already known is left as
  // it is.
  void IncrementMemoryUsage(const SharedMemoryMapping& mapping);
  // Forgets the mapping at the mapping's address, when known.
  void DecrementMemoryUsage(const SharedMemoryMapping& mapping);

  // The entries, in address order.
  std::map<void*, UsageEntry> GetUsageForTesting() const;

  SharedMemoryTracker(const SharedMemoryTracker&) = delete;
  SharedMemoryTracker& operator=(const SharedMemoryTracker&) = delete;

 private:
  SharedMemoryTracker();
  ~SharedMemoryTracker() = delete;

  mutable Lock usages_lock_;
  std::map<void*, UsageEntry> usages_ GUARDED_BY(usages_lock_);
};

}  // namespace base

#endif  // BASE_MEMORY_SHARED_MEMORY_TRACKER_H_
