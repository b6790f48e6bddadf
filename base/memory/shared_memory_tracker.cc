/*
 * Records live mappings in a map from address to size and guid, and turns that map into memory
 * dumps. Mappings add and remove their entries from whichever thread they live on, while
 * OnMemoryDump walks the map, so usages_lock_ guards every access. Both the public dump function
 * and OnMemoryDump end in one internal function, which makes a region's dumps the first time its
 * guid is seen in a ProcessMemoryDump and returns the existing one after that.
 */
#include "base/memory/shared_memory_tracker.h"

#include "base/memory/shared_memory_mapping.h"
#include "base/task/single_thread_task_runner.h"
#include "base/token.h"
#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/memory_dump_manager.h"
#include "base/trace_event/process_memory_dump.h"

namespace base {

// static
SharedMemoryTracker* SharedMemoryTracker::GetInstance() {
  // Race-free creation on first use; never destroyed, as mappings may be
  // unmapped while the process exits.
  static SharedMemoryTracker* const instance = [] {
    auto* tracker = new SharedMemoryTracker();
    // Registering inside the initializer makes it happen once, before GetInstance returns the
    // pointer to a caller.
    trace_event::MemoryDumpManager::GetInstance()->RegisterDumpProvider(
        tracker, "SharedMemoryTracker", nullptr);
    return tracker;
  }();
  return instance;
}

// static
std::string SharedMemoryTracker::GetDumpNameForTracing(
    const UnguessableToken& id) {
  return "shared_memory/" +
         Token(id.GetHighForSerialization(), id.GetLowForSerialization())
             .ToString();
}

// static
trace_event::MemoryAllocatorDumpGuid
SharedMemoryTracker::GetGlobalDumpIdForTracing(const UnguessableToken& id) {
  // Built from the name alone, with nothing particular to this process mixed in, so equal region
  // guids give equal dump guids.
  return trace_event::MemoryAllocatorDumpGuid(GetDumpNameForTracing(id));
}

// static
const trace_event::MemoryAllocatorDump*
SharedMemoryTracker::GetOrCreateSharedMemoryDump(
    const SharedMemoryMapping& shared_memory,
    trace_event::ProcessMemoryDump* pmd) {
  return GetOrCreateSharedMemoryDumpInternal(shared_memory.raw_memory_ptr(),
                                             shared_memory.mapped_size(),
                                             shared_memory.guid(), pmd);
}

// static
const trace_event::MemoryAllocatorDump*
SharedMemoryTracker::GetOrCreateSharedMemoryDumpInternal(
    void* mapped_memory,
    size_t mapped_size,
    const UnguessableToken& mapped_id,
    trace_event::ProcessMemoryDump* pmd) {
  using trace_event::MemoryAllocatorDump;
  // Mappings of one region share the name: the first one seen reports it.
  const std::string dump_name = GetDumpNameForTracing(mapped_id);
  if (MemoryAllocatorDump* existing = pmd->GetAllocatorDump(dump_name))
    return existing;

  // The resident count can be lower than the mapped size, as pages that were never touched need
  // not be in memory. The mapped size is therefore reported separately as virtual_size.
  const size_t size =
      trace_event::ProcessMemoryDump::CountResidentBytesInSharedMemory(
          mapped_memory, mapped_size)
          .value_or(mapped_size);

  MemoryAllocatorDump* local_dump = pmd->CreateAllocatorDump(dump_name);
  local_dump->AddScalar(MemoryAllocatorDump::kNameSize,
                        MemoryAllocatorDump::kUnitsBytes, size);
  local_dump->AddScalar("virtual_size", MemoryAllocatorDump::kUnitsBytes,
                        mapped_size);

  // This dump stands for the region itself and the local one for this process's use of it; the
  // edge added below links the two.
  MemoryAllocatorDump* global_dump = pmd->CreateSharedGlobalAllocatorDump(
      GetGlobalDumpIdForTracing(mapped_id));
  global_dump->AddScalar(MemoryAllocatorDump::kNameSize,
                         MemoryAllocatorDump::kUnitsBytes, size);

  // Overridable: a client that knows better adds its own edge later.
  pmd->AddOverridableOwnershipEdge(local_dump->guid(), global_dump->guid(),
                                   0 /* importance */);
  return local_dump;
}

SharedMemoryTracker::SharedMemoryTracker() = default;
SharedMemoryTracker::~SharedMemoryTracker() = default;

bool SharedMemoryTracker::OnMemoryDump(const trace_event::MemoryDumpArgs& args,
                                       trace_event::ProcessMemoryDump* pmd) {
  // Held while the pages are read: a mapping leaves the map before it is
  // unmapped, so every address here stays mapped meanwhile.
  AutoLock hold(usages_lock_);
  // The map is ordered by address, so the lowest mapping of a region supplies its figures. If that
  // one covers 4096 bytes and a higher one 8192, virtual_size is 4096.
  for (const auto& usage : usages_) {
    GetOrCreateSharedMemoryDumpInternal(usage.first, usage.second.mapped_size,
                                        usage.second.mapped_id, pmd);
  }
  return true;
}

void SharedMemoryTracker::IncrementMemoryUsage(
    const SharedMemoryMapping& mapping) {
  // Reached from the constructor that takes a mapped range. Moves do not come here, since the
  // address stays the same.
  AutoLock hold(usages_lock_);
  usages_.emplace(mapping.raw_memory_ptr(),
                  UsageEntry{mapping.mapped_size(), mapping.guid()});
}

void SharedMemoryTracker::DecrementMemoryUsage(
    const SharedMemoryMapping& mapping) {
  // Waits for a running dump to finish, as OnMemoryDump holds this lock throughout. The caller
  // must therefore erase first and unmap afterwards, or the dump could read pages that are gone.
  AutoLock hold(usages_lock_);
  usages_.erase(mapping.raw_memory_ptr());
}

std::map<void*, SharedMemoryTracker::UsageEntry>
SharedMemoryTracker::GetUsageForTesting() const {
  AutoLock hold(usages_lock_);
  // Returns a copy, so the caller can read it without the lock; later mappings do not show up in
  // it.
  return usages_;
}

}  // namespace base
