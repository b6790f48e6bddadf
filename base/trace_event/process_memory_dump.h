// ProcessMemoryDump: the result of one memory dump of this process, a set
// of allocator dumps by name and the ownership edges between them, filled
// by the memory-dump providers and written out as JSON.
//
//   bool CacheProvider::OnMemoryDump(const MemoryDumpArgs& args,
//                                    ProcessMemoryDump* pmd) {
//     MemoryAllocatorDump* dump = pmd->CreateAllocatorDump("cache");
//     dump->AddScalar(MemoryAllocatorDump::kNameSize,
//                     MemoryAllocatorDump::kUnitsBytes, bytes_);
//     pmd->AddSuballocation(dump->guid(), "malloc");
//     return true;
//   }
//
// Guids come from a random token made once per process and the dump's
// name, so they are stable within a process and differ between processes;
// shared dumps ("global/<guid>") carry guids that both sides derive alike.
// In a background dump every name off the allow-list gets one discarded
// dump that absorbs writes and is never written out. A dump has no lock: the
// manager hands it from one provider to the next.
#ifndef BASE_TRACE_EVENT_PROCESS_MEMORY_DUMP_H_
#define BASE_TRACE_EVENT_PROCESS_MEMORY_DUMP_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/memory_allocator_dump_guid.h"
#include "base/trace_event/memory_dump_request_args.h"
#include "base/unguessable_token.h"

namespace base {
namespace trace_event {

class TraceEventMemoryOverhead;
class TracedValue;

class ProcessMemoryDump {
 public:
  // "A owns B": A's memory is accounted to B, with the larger importance
  // winning between owners of the same memory.
  struct MemoryAllocatorDumpEdge {
    bool operator==(const MemoryAllocatorDumpEdge&) const = default;

    MemoryAllocatorDumpGuid source;
    MemoryAllocatorDumpGuid target;
    int importance = 0;
    // A later ordinary edge from the same source replaces it.
    bool overridable = false;
  };

  using AllocatorDumpsMap =
      std::map<std::string, std::unique_ptr<MemoryAllocatorDump>>;
  // At most one edge leaves each dump.
  using AllocatorDumpEdgesMap =
      std::map<MemoryAllocatorDumpGuid, MemoryAllocatorDumpEdge>;

  static size_t GetSystemPageSize();

  // The resident bytes of [start_address, start_address + mapped_size),
  // which must begin on a page; 0 (and an ERROR line) when the kernel
  // cannot tell.
  static size_t CountResidentBytes(void* start_address, size_t mapped_size);
  // The resident bytes of the shared-memory region that holds
  // `start_address`, counted in 4096-byte pages; none (and an ERROR line)
  // when the kernel cannot tell.
  static std::optional<size_t> CountResidentBytesInSharedMemory(
      void* start_address,
      size_t mapped_size);

  explicit ProcessMemoryDump(const MemoryDumpArgs& dump_args);
  ProcessMemoryDump(ProcessMemoryDump&& other);
  ProcessMemoryDump& operator=(ProcessMemoryDump&& other);
  ProcessMemoryDump(const ProcessMemoryDump&) = delete;
  ProcessMemoryDump& operator=(const ProcessMemoryDump&) = delete;
  ~ProcessMemoryDump();

  // The guid of the dump named `absolute_name` in this process.
  MemoryAllocatorDumpGuid GetDumpId(const std::string& absolute_name);

  // A new dump (or the existing one of that name, or in a background dump
  // the discarded one). Never null.
  MemoryAllocatorDump* CreateAllocatorDump(const std::string& absolute_name);
  MemoryAllocatorDump* CreateAllocatorDumpWithGuid(
      const std::string& absolute_name,
      const MemoryAllocatorDumpGuid& guid);
  // Null when there is none.
  MemoryAllocatorDump* GetAllocatorDump(const std::string& absolute_name) const;
  MemoryAllocatorDump* GetOrCreateAllocatorDump(
      const std::string& absolute_name);

  // The dump "global/<guid>" that every process sharing the memory names
  // alike. The strong form clears the weak flag of an existing one; the
  // weak form sets it only on a dump it makes.
  MemoryAllocatorDump* CreateSharedGlobalAllocatorDump(
      const MemoryAllocatorDumpGuid& guid);
  MemoryAllocatorDump* CreateWeakSharedGlobalAllocatorDump(
      const MemoryAllocatorDumpGuid& guid);
  MemoryAllocatorDump* GetSharedGlobalAllocatorDump(
      const MemoryAllocatorDumpGuid& guid) const;

  // Adds dumps made elsewhere, each as CreateAllocatorDump would.
  void AddAllocatorDumps(
      std::vector<std::unique_ptr<MemoryAllocatorDump>> dumps);

  // `overhead` as dumps below "tracing/heap_profiler_<allocator_name>".
  void DumpHeapUsage(const TraceEventMemoryOverhead& overhead,
                     const char* allocator_name);

  // `source` is owned by `target`. An existing edge from `source` is
  // replaced, keeping the larger of the two importances.
  void AddOwnershipEdge(const MemoryAllocatorDumpGuid& source,
                        const MemoryAllocatorDumpGuid& target,
                        int importance);
  void AddOwnershipEdge(const MemoryAllocatorDumpGuid& source,
                        const MemoryAllocatorDumpGuid& target);
  // Added only when `source` has no edge yet.
  void AddOverridableOwnershipEdge(const MemoryAllocatorDumpGuid& source,
                                   const MemoryAllocatorDumpGuid& target,
                                   int importance);
  // Client -> this process's dump of the region -> the region's global
  // dump; creates no dump.
  void CreateSharedMemoryOwnershipEdge(
      const MemoryAllocatorDumpGuid& client_local_dump_guid,
      const UnguessableToken& shared_memory_guid,
      int importance);
  void CreateWeakSharedMemoryOwnershipEdge(
      const MemoryAllocatorDumpGuid& client_local_dump_guid,
      const UnguessableToken& shared_memory_guid,
      int importance);
  // Marks `source` as carved out of `target_node_name`: a child dump
  // "<target>/__<source guid>" owned by `source`. Nothing in a background
  // dump.
  void AddSuballocation(const MemoryAllocatorDumpGuid& source,
                        const std::string& target_node_name);

  // Every edge, by source guid.
  std::vector<MemoryAllocatorDumpEdge> ListAllocatorDumpEdges() const;
  // Adds each edge whose source has none yet.
  void AddAllocatorDumpEdges(const std::vector<MemoryAllocatorDumpEdge>& edges);

  // Drops every dump and edge (the discarded dump stays).
  void Clear();
  // Moves `other`'s dumps and edges here, leaving it empty.
  void TakeAllDumpsFrom(ProcessMemoryDump* other);

  // "allocators" (when there are dumps) and "allocators_graph".
  void SerializeAllocatorDumpsInto(TracedValue* value) const;

  const AllocatorDumpsMap& allocator_dumps() const { return allocator_dumps_; }
  const AllocatorDumpEdgesMap& allocator_dumps_edges() const {
    return allocator_dumps_edges_;
  }
  const MemoryDumpArgs& dump_args() const { return dump_args_; }

 private:
  MemoryAllocatorDump* AddAllocatorDumpInternal(
      std::unique_ptr<MemoryAllocatorDump> dump);
  MemoryAllocatorDump* GetDiscardedDump();
  void CreateSharedMemoryOwnershipEdgeInternal(
      const MemoryAllocatorDumpGuid& client_local_dump_guid,
      const UnguessableToken& shared_memory_guid,
      int importance);

  UnguessableToken process_token_;
  AllocatorDumpsMap allocator_dumps_;
  AllocatorDumpEdgesMap allocator_dumps_edges_;
  MemoryDumpArgs dump_args_;
  // "discarded": where a background dump sends names off the allow-list.
  std::unique_ptr<MemoryAllocatorDump> discarded_dump_;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_PROCESS_MEMORY_DUMP_H_
