/*
 * Reports the process's malloc heap as two allocator dumps built from a single reading of the zone
 * statistics. A dump request checks the metrics switch first, then reads the totals and writes
 * them into the caller's ProcessMemoryDump. The switch is the one piece of state that changes
 * between dumps, and its lock lets it be flipped while dumps are being requested.
 */
#include "base/trace_event/malloc_dump_provider.h"

#include <malloc/malloc.h>

#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/process_memory_dump.h"

namespace base {
namespace trace_event {

// static
MallocDumpProvider* MallocDumpProvider::GetInstance() {
  // Never destroyed: the manager keeps it registered for the process's life.
  static MallocDumpProvider* const instance = new MallocDumpProvider();
  return instance;
}

MallocDumpProvider::MallocDumpProvider() = default;
MallocDumpProvider::~MallocDumpProvider() = default;

bool MallocDumpProvider::OnMemoryDump(const MemoryDumpArgs& args,
                                      ProcessMemoryDump* pmd) {
  {
    // The lock is released before the statistics are read, so a toggle never waits for them. A
    // dump already past this check still reports after DisableMetrics() returns.
    AutoLock lock(emit_metrics_on_memory_dump_lock_);
    if (!emit_metrics_on_memory_dump_)
      return true;
  }

  // A null zone sums every zone of the process.
  malloc_statistics_t stats = {};
  malloc_zone_statistics(nullptr, &stats);
  // size_allocated counts memory the zones hold, including free space; size_in_use counts only
  // what callers have been given.
  const size_t total_virtual_size = stats.size_allocated;
  const size_t allocated_objects_size = stats.size_in_use;

  MemoryAllocatorDump* outer_dump = pmd->CreateAllocatorDump("malloc");
  outer_dump->AddScalar("virtual_size", MemoryAllocatorDump::kUnitsBytes,
                        total_virtual_size);
  outer_dump->AddScalar(MemoryAllocatorDump::kNameSize,
                        MemoryAllocatorDump::kUnitsBytes,
                        allocated_objects_size);

  MemoryAllocatorDump* inner_dump =
      pmd->CreateAllocatorDump("malloc/allocated_objects");
  inner_dump->AddScalar(MemoryAllocatorDump::kNameSize,
                        MemoryAllocatorDump::kUnitsBytes,
                        allocated_objects_size);
  return true;
}

void MallocDumpProvider::EnableMetrics() {
  AutoLock lock(emit_metrics_on_memory_dump_lock_);
  emit_metrics_on_memory_dump_ = true;
}

void MallocDumpProvider::DisableMetrics() {
  AutoLock lock(emit_metrics_on_memory_dump_lock_);
  emit_metrics_on_memory_dump_ = false;
}

}  // namespace trace_event
}  // namespace base
