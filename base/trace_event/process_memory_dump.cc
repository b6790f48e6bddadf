/*
 * Collects the allocator dumps of one process and the ownership edges between them, and writes
 * both out as trace values. New dumps pass through AddAllocatorDumpInternal, which applies the
 * background allowlist and keeps the first dump of a name; the container owns the dumps and
 * callers get raw pointers. Edges are stored by their source guid, so a source has one edge at a
 * time. Guids are derived from the process token and a name, which lets an edge refer to a dump
 * that has not been created yet. Two static helpers measure resident memory through the kernel.
 */
#include "base/trace_event/process_memory_dump.h"

#include <mach/mach.h>
#include <mach/mach_vm.h>
#include <sys/mman.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "base/logging.h"
#include "base/memory/shared_memory_tracker.h"
#include "base/process/process_metrics.h"
#include "base/strings/stringprintf.h"
#include "base/token.h"
#include "base/trace_event/memory_infra_background_allowlist.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace trace_event {

namespace {

// Kept in a plain static: it must never be destroyed while dumps may run.
static_assert(std::is_trivially_destructible_v<UnguessableToken>);

// One token serves the whole life of the process, and the language runs the initialization once
// even when threads race for the first call. A second token would give the same dump name a
// different guid.
const UnguessableToken& GetProcessToken() {
  static const UnguessableToken token = UnguessableToken::Create();
  return token;
}

std::string GetSharedGlobalAllocatorDumpName(
    const MemoryAllocatorDumpGuid& guid) {
  return "global/" + guid.ToString();
}

// Residency is asked of the kernel in chunks of this size, so that the
// status vector stays small whatever the range.
constexpr size_t kMaxResidencyChunkSize = 8 * 1024 * 1024;

// The page size in which the kernel reports a region's resident pages.
constexpr size_t kRegionPageSize = 4096;

}  // namespace

// static
size_t ProcessMemoryDump::GetSystemPageSize() {
  return GetPageSize();
}

// static
size_t ProcessMemoryDump::CountResidentBytes(void* start_address,
                                             size_t mapped_size) {
  if (!mapped_size)
    return 0;
  const size_t page_size = GetSystemPageSize();
  const uintptr_t start_pointer = reinterpret_cast<uintptr_t>(start_address);
  // One status byte per page, rounded up: 10000 bytes with 4096-byte pages need 3. Later chunks
  // are never larger than the first, so the one vector serves them all. The count starts at
  // start_address, so it holds for a start on a page boundary.
  const size_t max_vec_size =
      (std::min(mapped_size, kMaxResidencyChunkSize) + page_size - 1) /
      page_size;
  std::vector<char> vec(max_vec_size);

  size_t total_resident_bytes = 0;
  bool failure = false;
  // A range of 20 MiB is asked for in chunks of 8, 8 and 4 MiB.
  for (size_t offset = 0; offset < mapped_size;) {
    const size_t chunk_size =
        std::min(mapped_size - offset, kMaxResidencyChunkSize);
    const size_t page_count = (chunk_size + page_size - 1) / page_size;
    if (mincore(reinterpret_cast<void*>(start_pointer + offset), chunk_size,
                vec.data()) != 0) {
      failure = true;
      break;
    }
    size_t resident_pages = 0;
    // Only the lowest bit says that the page is resident; mincore uses the others for further
    // flags, such as referenced or modified.
    for (size_t i = 0; i < page_count; ++i)
      resident_pages += vec[i] & 1;
    // Counts whole pages, so the result can exceed mapped_size: 5000 resident bytes on 4096-byte
    // pages give 8192.
    total_resident_bytes += resident_pages * page_size;
    offset += chunk_size;
  }

  // A partial sum is thrown away. The caller sees the same 0 as for a range with nothing resident;
  // only the log tells them apart.
  if (failure) {
    LOG(ERROR) << "CountResidentBytes failed. The resident size is invalid";
    return 0;
  }
  return total_resident_bytes;
}

// static
std::optional<size_t> ProcessMemoryDump::CountResidentBytesInSharedMemory(
    void* start_address,
    size_t mapped_size) {
  // Read and written by the call: it goes in as the address asked about and comes back as the
  // start of the region found.
  mach_vm_address_t region_address =
      reinterpret_cast<mach_vm_address_t>(start_address);
  mach_vm_size_t region_size = 0;
  vm_region_top_info_data_t info;
  // Tells the kernel how much room `info` has; the call overwrites it with the amount filled in.
  mach_msg_type_number_t info_count = VM_REGION_TOP_INFO_COUNT;
  mach_port_t object_name = MACH_PORT_NULL;
  const kern_return_t kr = mach_vm_region(
      mach_task_self(), &region_address, &region_size, VM_REGION_TOP_INFO,
      reinterpret_cast<vm_region_info_t>(&info), &info_count, &object_name);
  // The kernel answers with the next region up when none holds the
  // address; its pages say nothing of this range, and the reads below
  // would fault.
  if (kr != KERN_SUCCESS ||
      region_address > reinterpret_cast<mach_vm_address_t>(start_address)) {
    LOG(ERROR) << "CountResidentBytesInSharedMemory failed. The resident size "
                  "is invalid";
    return std::nullopt;
  }

  // The cast makes the addition run in size_t, so two large 32-bit counts cannot wrap. Both counts
  // describe the region found, not just mapped_size bytes of it.
  const size_t resident_pages =
      static_cast<size_t>(info.private_pages_resident) +
      info.shared_pages_resident;
  // Each counted page is read once, so that it is mapped into this
  // process when the figure is reported.
  const size_t pages_to_touch = std::min(
      resident_pages, (mapped_size + kRegionPageSize - 1) / kRegionPageSize);
  // Without volatile the compiler could drop reads whose value is never used. They go from the
  // front and stay within mapped_size rounded up to pages: with 10 resident pages and 20000 mapped
  // bytes, 5 pages are read.
  const volatile char* pages = static_cast<const volatile char*>(start_address);
  for (size_t i = 0; i < pages_to_touch; ++i) {
    const char unused = pages[i * kRegionPageSize];
    (void)unused;
  }
  return resident_pages * kRegionPageSize;
}

ProcessMemoryDump::ProcessMemoryDump(const MemoryDumpArgs& dump_args)
    : process_token_(GetProcessToken()), dump_args_(dump_args) {}

// Dumps are held by pointer, so moving the container does not move them, and pointers handed out
// earlier stay valid in the new owner.
ProcessMemoryDump::ProcessMemoryDump(ProcessMemoryDump&& other) = default;
ProcessMemoryDump& ProcessMemoryDump::operator=(ProcessMemoryDump&& other) =
    default;
ProcessMemoryDump::~ProcessMemoryDump() = default;

// The same name gives the same guid in every dump of this process, while the token in front keeps
// equal names of different processes apart.
MemoryAllocatorDumpGuid ProcessMemoryDump::GetDumpId(
    const std::string& absolute_name) {
  return MemoryAllocatorDumpGuid(Token(process_token_.GetHighForSerialization(),
                                       process_token_.GetLowForSerialization())
                                     .ToString() +
                                 ":" + absolute_name);
}

MemoryAllocatorDump* ProcessMemoryDump::CreateAllocatorDump(
    const std::string& absolute_name) {
  return AddAllocatorDumpInternal(std::make_unique<MemoryAllocatorDump>(
      absolute_name, dump_args_.level_of_detail, GetDumpId(absolute_name)));
}

MemoryAllocatorDump* ProcessMemoryDump::CreateAllocatorDumpWithGuid(
    const std::string& absolute_name,
    const MemoryAllocatorDumpGuid& guid) {
  return AddAllocatorDumpInternal(std::make_unique<MemoryAllocatorDump>(
      absolute_name, dump_args_.level_of_detail, guid));
}

MemoryAllocatorDump* ProcessMemoryDump::AddAllocatorDumpInternal(
    std::unique_ptr<MemoryAllocatorDump> dump) {
  if (dump_args_.level_of_detail == MemoryDumpLevelOfDetail::BACKGROUND &&
      !IsMemoryAllocatorDumpNameInAllowlist(dump->absolute_name())) {
    return GetDiscardedDump();
  }
  // A name already taken keeps its dump; the new one is dropped.
  auto inserted = allocator_dumps_.emplace(dump->absolute_name(), nullptr);
  // The entry is made with a null pointer first, so `dump` still owns its object while the name is
  // read and is moved only when the name was free. On a duplicate the caller gets the earlier dump
  // with its contents.
  if (inserted.second)
    inserted.first->second = std::move(dump);
  return inserted.first->second.get();
}

// Made on first use and shared by all refused names. It is not put into allocator_dumps_, so it is
// neither found by name nor serialized.
MemoryAllocatorDump* ProcessMemoryDump::GetDiscardedDump() {
  if (!discarded_dump_) {
    discarded_dump_ = std::make_unique<MemoryAllocatorDump>(
        "discarded", dump_args_.level_of_detail, GetDumpId("discarded"));
  }
  return discarded_dump_.get();
}

MemoryAllocatorDump* ProcessMemoryDump::GetAllocatorDump(
    const std::string& absolute_name) const {
  auto it = allocator_dumps_.find(absolute_name);
  return it == allocator_dumps_.end() ? nullptr : it->second.get();
}

// A name refused in a background dump is never stored, so each call for it goes through creation
// again and returns the discarded dump.
MemoryAllocatorDump* ProcessMemoryDump::GetOrCreateAllocatorDump(
    const std::string& absolute_name) {
  MemoryAllocatorDump* dump = GetAllocatorDump(absolute_name);
  return dump ? dump : CreateAllocatorDump(absolute_name);
}

MemoryAllocatorDump* ProcessMemoryDump::CreateSharedGlobalAllocatorDump(
    const MemoryAllocatorDumpGuid& guid) {
  // One side's weak dump becomes strong when another side claims it.
  MemoryAllocatorDump* dump = GetSharedGlobalAllocatorDump(guid);
  if (dump && dump != discarded_dump_.get()) {
    // With the early return in CreateWeakSharedGlobalAllocatorDump, this makes the order
    // irrelevant: once one side has asked for a strong dump, it is strong.
    dump->clear_flags(MemoryAllocatorDump::kWeak);
    return dump;
  }
  return CreateAllocatorDumpWithGuid(GetSharedGlobalAllocatorDumpName(guid),
                                     guid);
}

MemoryAllocatorDump* ProcessMemoryDump::CreateWeakSharedGlobalAllocatorDump(
    const MemoryAllocatorDumpGuid& guid) {
  MemoryAllocatorDump* dump = GetSharedGlobalAllocatorDump(guid);
  if (dump && dump != discarded_dump_.get())
    return dump;
  dump =
      CreateAllocatorDumpWithGuid(GetSharedGlobalAllocatorDumpName(guid), guid);
  // Reached only for a dump that was not there before; an existing one keeps its flags, so a
  // strong dump is not weakened.
  dump->set_flags(MemoryAllocatorDump::kWeak);
  return dump;
}

MemoryAllocatorDump* ProcessMemoryDump::GetSharedGlobalAllocatorDump(
    const MemoryAllocatorDumpGuid& guid) const {
  return GetAllocatorDump(GetSharedGlobalAllocatorDumpName(guid));
}

void ProcessMemoryDump::AddAllocatorDumps(
    std::vector<std::unique_ptr<MemoryAllocatorDump>> dumps) {
  for (std::unique_ptr<MemoryAllocatorDump>& dump : dumps)
    AddAllocatorDumpInternal(std::move(dump));
}

void ProcessMemoryDump::DumpHeapUsage(const TraceEventMemoryOverhead& overhead,
                                      const char* allocator_name) {
  const std::string base_name =
      StringPrintf("tracing/heap_profiler_%s", allocator_name);
  overhead.DumpInto(base_name.c_str(), this);
}

void ProcessMemoryDump::AddOwnershipEdge(const MemoryAllocatorDumpGuid& source,
                                         const MemoryAllocatorDumpGuid& target,
                                         int importance) {
  // The importance only ever rises: a weaker owner added later must not
  // lower what an earlier one asked for.
  auto it = allocator_dumps_edges_.find(source);
  if (it != allocator_dumps_edges_.end())
    importance = std::max(importance, it->second.importance);
  // Replaces the target as well and marks the edge as not overridable. After an edge with
  // importance 5, a second call for the same source with a new target and importance 2 stores the
  // new target with importance 5.
  allocator_dumps_edges_[source] = {source, target, importance, false};
}

void ProcessMemoryDump::AddOwnershipEdge(
    const MemoryAllocatorDumpGuid& source,
    const MemoryAllocatorDumpGuid& target) {
  AddOwnershipEdge(source, target, 0);
}

void ProcessMemoryDump::AddOverridableOwnershipEdge(
    const MemoryAllocatorDumpGuid& source,
    const MemoryAllocatorDumpGuid& target,
    int importance) {
  // emplace leaves an existing edge of the source alone, so this one only fills a gap. A later
  // AddOwnershipEdge replaces it but carries over its importance if that is higher.
  allocator_dumps_edges_.emplace(
      source, MemoryAllocatorDumpEdge{source, target, importance, true});
}

void ProcessMemoryDump::CreateSharedMemoryOwnershipEdge(
    const MemoryAllocatorDumpGuid& client_local_dump_guid,
    const UnguessableToken& shared_memory_guid,
    int importance) {
  CreateSharedMemoryOwnershipEdgeInternal(client_local_dump_guid,
                                          shared_memory_guid, importance);
}

void ProcessMemoryDump::CreateWeakSharedMemoryOwnershipEdge(
    const MemoryAllocatorDumpGuid& client_local_dump_guid,
    const UnguessableToken& shared_memory_guid,
    int importance) {
  CreateSharedMemoryOwnershipEdgeInternal(client_local_dump_guid,
                                          shared_memory_guid, importance);
}

void ProcessMemoryDump::CreateSharedMemoryOwnershipEdgeInternal(
    const MemoryAllocatorDumpGuid& client_local_dump_guid,
    const UnguessableToken& shared_memory_guid,
    int importance) {
  // The tracker makes the two dumps these edges point at; the names and
  // guids are derived here exactly as it derives them.
  const MemoryAllocatorDumpGuid local_shm_guid =
      GetDumpId(SharedMemoryTracker::GetDumpNameForTracing(shared_memory_guid));
  const MemoryAllocatorDumpGuid global_shm_guid =
      SharedMemoryTracker::GetGlobalDumpIdForTracing(shared_memory_guid);
  // Two hops: the client's dump owns the local shared-memory dump, which in turn owns the global
  // one. The importance goes on both.
  AddOwnershipEdge(client_local_dump_guid, local_shm_guid, importance);
  AddOwnershipEdge(local_shm_guid, global_shm_guid, importance);
}

void ProcessMemoryDump::AddSuballocation(const MemoryAllocatorDumpGuid& source,
                                         const std::string& target_node_name) {
  // The child's name carries a guid and is not in the built-in list, so the edge below would point
  // at the discarded dump.
  if (dump_args_.level_of_detail == MemoryDumpLevelOfDetail::BACKGROUND)
    return;
  // The source's guid in the name gives each source its own child under the target; a repeated
  // call finds the same child again.
  MemoryAllocatorDump* target_child_dump =
      CreateAllocatorDump(target_node_name + "/__" + source.ToString());
  AddOwnershipEdge(source, target_child_dump->guid());
}

std::vector<ProcessMemoryDump::MemoryAllocatorDumpEdge>
ProcessMemoryDump::ListAllocatorDumpEdges() const {
  std::vector<MemoryAllocatorDumpEdge> edges;
  edges.reserve(allocator_dumps_edges_.size());
  for (const auto& entry : allocator_dumps_edges_)
    edges.push_back(entry.second);
  return edges;
}

void ProcessMemoryDump::AddAllocatorDumpEdges(
    const std::vector<MemoryAllocatorDumpEdge>& edges) {
  // An edge already stored for a source wins, and its importance is not raised, unlike in
  // AddOwnershipEdge.
  for (const MemoryAllocatorDumpEdge& edge : edges)
    allocator_dumps_edges_.emplace(edge.source, edge);
}

void ProcessMemoryDump::Clear() {
  // Frees the dumps, so pointers handed out for them must not be used afterwards. The discarded
  // dump is left in place.
  allocator_dumps_.clear();
  allocator_dumps_edges_.clear();
}

void ProcessMemoryDump::TakeAllDumpsFrom(ProcessMemoryDump* other) {
  // Each dump is judged by the level of this container, not of `other`. When both have a name, the
  // dump already here stays and the other one is freed.
  for (auto& entry : other->allocator_dumps_)
    AddAllocatorDumpInternal(std::move(entry.second));
  // The loop leaves empty pointers behind, which must not stay in a map whose entries are
  // dereferenced elsewhere.
  other->allocator_dumps_.clear();

  for (const auto& entry : other->allocator_dumps_edges_)
    allocator_dumps_edges_.emplace(entry.first, entry.second);
  other->allocator_dumps_edges_.clear();
}

void ProcessMemoryDump::SerializeAllocatorDumpsInto(TracedValue* value) const {
  // "allocators" is left out when there are no dumps, whereas "allocators_graph" is always
  // written, if need be as an empty array.
  if (!allocator_dumps_.empty()) {
    value->BeginDictionary("allocators");
    for (const auto& entry : allocator_dumps_)
      entry.second->AsValueInto(value);
    value->EndDictionary();
  }

  value->BeginArray("allocators_graph");
  // The overridable mark is not written; it matters only while edges are being collected.
  for (const auto& entry : allocator_dumps_edges_) {
    const MemoryAllocatorDumpEdge& edge = entry.second;
    value->BeginDictionary();
    value->SetString("source", edge.source.ToString());
    value->SetString("target", edge.target.ToString());
    value->SetInteger("importance", edge.importance);
    value->SetString("type", "ownership");
    value->EndDictionary();
  }
  value->EndArray();
}

}  // namespace trace_event
}  // namespace base
