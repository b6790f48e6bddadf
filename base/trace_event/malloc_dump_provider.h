// MallocDumpProvider: the memory-dump provider "Malloc", which reports the
// totals of the process's malloc heap in every dump.
//
//   MallocDumpProvider::GetInstance()->DisableMetrics();  // dumps skip it
//
// The memory-dump manager registers it when it is initialised. Metrics are
// on from the start; turning them off makes each dump add nothing while
// still reporting success.
#ifndef BASE_TRACE_EVENT_MALLOC_DUMP_PROVIDER_H_
#define BASE_TRACE_EVENT_MALLOC_DUMP_PROVIDER_H_

#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"
#include "base/trace_event/memory_dump_provider.h"

namespace base {
namespace trace_event {

class MallocDumpProvider : public MemoryDumpProvider {
 public:
  static MallocDumpProvider* GetInstance();

  MallocDumpProvider(const MallocDumpProvider&) = delete;
  MallocDumpProvider& operator=(const MallocDumpProvider&) = delete;

  // Adds "malloc" (the bytes the heap holds and those in use) and
  // "malloc/allocated_objects" (the bytes in use), whatever the level.
  bool OnMemoryDump(const MemoryDumpArgs& args,
                    ProcessMemoryDump* pmd) override;

  void EnableMetrics();
  void DisableMetrics();

 private:
  MallocDumpProvider();
  ~MallocDumpProvider() override;

  Lock emit_metrics_on_memory_dump_lock_;
  bool emit_metrics_on_memory_dump_
      GUARDED_BY(emit_metrics_on_memory_dump_lock_) = true;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MALLOC_DUMP_PROVIDER_H_
