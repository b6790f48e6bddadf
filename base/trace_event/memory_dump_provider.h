// MemoryDumpProvider: a named source of memory-dump data. When asked, a
// provider describes the memory it owns by adding allocator dumps to the
// process dump it is given.
//
//   class CacheDumpProvider : public MemoryDumpProvider {
//     bool OnMemoryDump(const MemoryDumpArgs& args,
//                       ProcessMemoryDump* pmd) override { ... }
//   };
#ifndef BASE_TRACE_EVENT_MEMORY_DUMP_PROVIDER_H_
#define BASE_TRACE_EVENT_MEMORY_DUMP_PROVIDER_H_

#include "base/trace_event/memory_dump_request_args.h"

namespace base {
namespace trace_event {

class ProcessMemoryDump;

class MemoryDumpProvider {
 public:
  MemoryDumpProvider(const MemoryDumpProvider&) = delete;
  MemoryDumpProvider& operator=(const MemoryDumpProvider&) = delete;
  virtual ~MemoryDumpProvider() = default;

  // Adds this provider's dumps to `pmd`, which it must not keep; false
  // when it failed.
  virtual bool OnMemoryDump(const MemoryDumpArgs& args,
                            ProcessMemoryDump* pmd) = 0;

 protected:
  MemoryDumpProvider() = default;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_DUMP_PROVIDER_H_
