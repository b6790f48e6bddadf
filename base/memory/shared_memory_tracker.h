// SharedMemoryTracker: the process-wide record of every live shared-memory
// mapping, by address, with its mapped size and the guid of its region, so
// that a memory dump can report each region once with its resident size.
//
// Mappings register themselves (shared_memory_mapping.h); nothing else
// needs to call IncrementMemoryUsage or DecrementMemoryUsage. The tracker
// is created on first use and never destroyed.
//
// As the memory-dump provider "SharedMemoryTracker" (registered on first
// use, called on the "MemoryInfra" thread) it reports each region once, as
// a "shared_memory/<guid>" allocator dump owned by a "global/..." dump that
// every process mapping the region names alike.
#ifndef BASE_MEMORY_SHARED_MEMORY_TRACKER_H_
#define BASE_MEMORY_SHARED_MEMORY_TRACKER_H_

#include <stddef.h>

#include <map>
#include <string>

#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"
#include "base/trace_event/memory_allocator_dump_guid.h"
#include "base/trace_event/memory_dump_provider.h"
#include "base/unguessable_token.h"

namespace base {

class SharedMemoryMapping;

namespace trace_event {
class MemoryAllocatorDump;
class ProcessMemoryDump;
}  // namespace trace_event

class SharedMemoryTracker : public trace_event::MemoryDumpProvider {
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

  // The guid of the region's global dump, derived from its dump name, so
  // that every process gets the same one.
  static trace_event::MemoryAllocatorDumpGuid GetGlobalDumpIdForTracing(
      const UnguessableToken& id);

  // The region's dump in `pmd`, made on first call with the resident size
  // (the mapped size when the kernel cannot tell) and an overridable edge
  // to the region's global dump.
  static const trace_event::MemoryAllocatorDump* GetOrCreateSharedMemoryDump(
      const SharedMemoryMapping& shared_memory,
      trace_event::ProcessMemoryDump* pmd);

  // Records a mapping by its address; an address already known is left as
  // it is.
  void IncrementMemoryUsage(const SharedMemoryMapping& mapping);
  // Forgets the mapping at the mapping's address, when known.
  void DecrementMemoryUsage(const SharedMemoryMapping& mapping);

  // The entries, in address order.
  std::map<void*, UsageEntry> GetUsageForTesting() const;

  // One dump per region mapped now, by address order of its mappings.
  bool OnMemoryDump(const trace_event::MemoryDumpArgs& args,
                    trace_event::ProcessMemoryDump* pmd) override;

  SharedMemoryTracker(const SharedMemoryTracker&) = delete;
  SharedMemoryTracker& operator=(const SharedMemoryTracker&) = delete;

 private:
  SharedMemoryTracker();
  // Never called: the tracker lives until the process ends.
  ~SharedMemoryTracker() override;

  static const trace_event::MemoryAllocatorDump*
  GetOrCreateSharedMemoryDumpInternal(void* mapped_memory,
                                      size_t mapped_size,
                                      const UnguessableToken& mapped_id,
                                      trace_event::ProcessMemoryDump* pmd);

  mutable Lock usages_lock_;
  std::map<void*, UsageEntry> usages_ GUARDED_BY(usages_lock_);
};

}  // namespace base

#endif  // BASE_MEMORY_SHARED_MEMORY_TRACKER_H_
