#include "base/metrics/persistent_memory_allocator.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/check.h"
#include "base/debug/alias.h"
#include "base/logging.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/linear_histogram.h"
#include "base/metrics/sparse_histogram.h"
#include "base/system/sys_info.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

namespace {

using internal::BlockHeader;
using internal::SegmentHeader;
using Reference = PersistentMemoryAllocator::Reference;

constexpr uint32_t kAllocAlignment = 8;
// The smallest block: a header and one aligned unit of data.
constexpr uint32_t kMinBlockSize = sizeof(BlockHeader) + kAllocAlignment;
constexpr uint64_t kSegmentMaxSize = 1 << 30;
constexpr size_t kMaxRequestSize = kSegmentMaxSize - sizeof(BlockHeader);

// The segment is shared with other threads and processes, and its fields
// are read and written through these and LoadFromSegment, each access a
// single load or store.
template <typename T>
T Load(const T& field, std::memory_order order = std::memory_order_relaxed) {
  return internal::LoadFromSegment(field, order);
}

template <typename T>
void Store(T& field,
           T value,
           std::memory_order order = std::memory_order_relaxed) {
  std::atomic_ref<T>(field).store(value, order);
}

template <typename T>
bool CompareAndSwap(T& field, T& expected, T desired) {
  return std::atomic_ref<T>(field).compare_exchange_strong(
      expected, desired, std::memory_order_acq_rel, std::memory_order_acquire);
}

// What a segment that refuses everything reads as: complete, empty and
// full. A local allocator that gets no memory sits on it, read-only.
alignas(8) constinit SegmentHeader g_null_segment = {
    PersistentMemoryAllocator::kSegmentCookie,
    sizeof(SegmentHeader),
    sizeof(SegmentHeader),
    PersistentMemoryAllocator::kSegmentVersion,
    0,
    0,
    0,
    PersistentMemoryAllocator::SEGMENT_INITIALIZED,
    {0, 0, 0},
    PersistentMemoryAllocator::kFlagFull,
    sizeof(SegmentHeader),
    PersistentMemoryAllocator::kQueueReference,
    {sizeof(BlockHeader), PersistentMemoryAllocator::kQueueCookie, 0,
     PersistentMemoryAllocator::kQueueReference},
};

thread_local constinit bool g_making_tracking_histograms = false;

}  // namespace

bool internal::IsMakingTrackingHistograms() {
  return g_making_tracking_histograms;
}

// Iterator ------------------------------------------------------------------

PersistentMemoryAllocator::Iterator::Iterator(
    const PersistentMemoryAllocator* allocator)
    : allocator_(allocator), last_record_(kQueueReference), record_count_(0) {}

PersistentMemoryAllocator::Iterator::Iterator(
    const PersistentMemoryAllocator* allocator,
    Reference starting_after)
    : allocator_(allocator), last_record_(0), record_count_(0) {
  Reset(starting_after);
}

void PersistentMemoryAllocator::Iterator::Reset() {
  last_record_.store(kQueueReference, std::memory_order_relaxed);
  record_count_.store(0, std::memory_order_relaxed);
}

void PersistentMemoryAllocator::Iterator::Reset(Reference starting_after) {
  if (starting_after == kNullReference) {
    Reset();
    return;
  }
  // Only a record in the queue (next not 0) is a place to go on from.
  const BlockHeader* block =
      allocator_->GetBlock(starting_after, kTypeIdAny, 0, false);
  if (!block || Load(block->next, std::memory_order_acquire) == 0) {
    Reset();
    return;
  }
  last_record_.store(starting_after, std::memory_order_relaxed);
  record_count_.store(0, std::memory_order_relaxed);
}

Reference PersistentMemoryAllocator::Iterator::GetLast() {
  Reference last = last_record_.load(std::memory_order_acquire);
  return last == kQueueReference ? kNullReference : last;
}

Reference PersistentMemoryAllocator::Iterator::GetNext(uint32_t* type_return) {
  // Read once: the loop guard below counts the steps of this iterator, so
  // that a queue whose links form a cycle ends, as corrupt, once more
  // records were returned than the segment can hold.
  const uint32_t count = record_count_.load(std::memory_order_relaxed);
  // A corrupt segment stays corrupt: nothing more is read from it.
  if (allocator_->IsCorrupt())
    return kNullReference;

  Reference last = last_record_.load(std::memory_order_acquire);
  for (;;) {
    const BlockHeader* block =
        allocator_->GetBlock(last, kTypeIdAny, 0, /*queue_ok=*/true);
    if (!block)
      return kNullReference;

    // Acquire: the block's header and data were written before it was
    // linked (MakeIterable releases).
    const Reference next = Load(block->next, std::memory_order_acquire);
    if (next == kQueueReference)
      return kNullReference;
    const BlockHeader* next_block =
        allocator_->GetBlock(next, kTypeIdAny, 0, /*queue_ok=*/false);
    if (!next_block) {
      allocator_->SetCorrupt();
      return kNullReference;
    }

    // Another thread sharing this iterator may have taken `next`; then go
    // on from wherever it got to.
    if (!last_record_.compare_exchange_strong(
            last, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
      continue;
    }

    if (count > allocator_->used() / kMinBlockSize) {
      allocator_->SetCorrupt();
      return kNullReference;
    }
    record_count_.fetch_add(1, std::memory_order_relaxed);
    *type_return = Load(next_block->type_id, std::memory_order_acquire);
    return next;
  }
}

Reference PersistentMemoryAllocator::Iterator::GetNextOfType(
    uint32_t type_match) {
  uint32_t type;
  while (Reference ref = GetNext(&type)) {
    if (type == type_match)
      return ref;
  }
  return kNullReference;
}

// PersistentMemoryAllocator -------------------------------------------------

// static
bool PersistentMemoryAllocator::IsMemoryAcceptable(const void* base,
                                                   size_t size,
                                                   size_t page_size,
                                                   bool readonly) {
  if (!base || reinterpret_cast<uintptr_t>(base) % kAllocAlignment != 0)
    return false;
  if (size < sizeof(SegmentHeader) || size > kSegmentMaxSize)
    return false;
  if (readonly)
    return true;
  if (size % kAllocAlignment != 0)
    return false;
  return page_size == 0 || size % page_size == 0;
}

PersistentMemoryAllocator::PersistentMemoryAllocator(void* base,
                                                     size_t size,
                                                     size_t page_size,
                                                     uint64_t id,
                                                     std::string_view name,
                                                     bool readonly)
    : PersistentMemoryAllocator(Memory{base, MEM_EXTERNAL},
                                size,
                                page_size,
                                id,
                                name,
                                readonly) {}

PersistentMemoryAllocator::PersistentMemoryAllocator(Memory memory,
                                                     size_t size,
                                                     size_t page_size,
                                                     uint64_t id,
                                                     std::string_view name,
                                                     bool readonly)
    : mem_base_(static_cast<char*>(memory.base)),
      mem_type_(memory.type),
      mem_size_(static_cast<uint32_t>(size)),
      mem_page_(static_cast<uint32_t>(page_size ? page_size : size)),
      vm_page_size_(SysInfo::VMAllocationGranularity()),
      readonly_(readonly) {
  CHECK(IsMemoryAcceptable(memory.base, size, page_size, readonly));
  if (Load(shared_meta()->cookie, std::memory_order_acquire) ==
      kSegmentCookie) {
    Attach();
  } else {
    Initialize(id, name);
  }
}

PersistentMemoryAllocator::~PersistentMemoryAllocator() = default;

void PersistentMemoryAllocator::Attach() {
  const SegmentHeader* meta = shared_meta();
  const uint32_t segment_size = Load(meta->size);
  const uint32_t segment_page = Load(meta->page_size);
  // A page size of 0 is never written by a creator, and would leave the
  // page arithmetic of Allocate dividing by zero.
  if (segment_size == 0 || segment_page == 0 ||
      Load(meta->version) != kSegmentVersion || Load(meta->freeptr) == 0 ||
      Load(meta->tailptr) == 0 || Load(meta->queue.cookie) == 0 ||
      Load(meta->queue.next) == 0) {
    SetCorrupt();
  }
  if (readonly_)
    return;

  // A segment made smaller than this view, in this process or another,
  // must not be allocated beyond its end.
  if (segment_size < mem_size_)
    mem_size_ = segment_size;
  if (segment_page != 0 && segment_page < mem_page_)
    mem_page_ = segment_page;
  if (!IsMemoryAcceptable(mem_base_, mem_size_, mem_page_, false))
    SetCorrupt();
}

void PersistentMemoryAllocator::Initialize(uint64_t id, std::string_view name) {
  if (readonly_) {
    SetCorrupt();
    return;
  }

  SegmentHeader* meta = shared_meta();
  bool dirty = Load(meta->cookie) != 0 || Load(meta->size) != 0 ||
               Load(meta->version) != 0 || Load(meta->freeptr) != 0 ||
               Load(meta->flags) != 0 || Load(meta->id) != 0 ||
               Load(meta->name) != 0 || Load(meta->tailptr) != 0 ||
               Load(meta->queue.cookie) != 0 || Load(meta->queue.next) != 0;
  // The first block, when the segment has room for one.
  if (mem_size_ >= sizeof(SegmentHeader) + sizeof(BlockHeader)) {
    const BlockHeader* first =
        reinterpret_cast<const BlockHeader*>(mem_base_ + sizeof(SegmentHeader));
    dirty = dirty || Load(first->size) != 0 || Load(first->cookie) != 0 ||
            Load(first->type_id) != 0 || Load(first->next) != 0;
  }
  // Memory that is not all zero is no new segment: whatever it holds is
  // someone's, and a header written over it would corrupt it. It is left
  // exactly as it is.
  if (dirty) {
    segment_refused_ = true;
    SetCorrupt();
    return;
  }

  Store(meta->size, mem_size_);
  Store(meta->page_size, mem_page_);
  Store(meta->version, kSegmentVersion);
  Store(meta->id, id);
  Store(meta->freeptr, static_cast<uint32_t>(sizeof(SegmentHeader)));
  Store(meta->queue.size, static_cast<uint32_t>(sizeof(BlockHeader)));
  Store(meta->queue.cookie, kQueueCookie);
  Store(meta->queue.next, kQueueReference);
  Store(meta->tailptr, kQueueReference);
  // Last, so that an allocator attaching meanwhile finds a complete header
  // or none.
  Store(meta->cookie, kSegmentCookie, std::memory_order_release);

  if (!name.empty()) {
    const size_t name_length = name.size() + 1;
    Reference name_ref = Allocate(name_length, kTypeIdAny);
    if (char* name_cstr = static_cast<char*>(
            GetBlockData(name_ref, kTypeIdAny, name_length))) {
      // The terminating NUL is the block's zero fill.
      memcpy(name_cstr, name.data(), name.size());
      Store(meta->name, name_ref);
    }
  }

  Store(meta->memory_state, static_cast<uint8_t>(SEGMENT_INITIALIZED),
        std::memory_order_release);
}

uint64_t PersistentMemoryAllocator::Id() const {
  return Load(shared_meta()->id);
}

const char* PersistentMemoryAllocator::Name() const {
  const Reference name_ref = Load(shared_meta()->name);
  const BlockHeader* block = GetBlock(name_ref, kTypeIdAny, 1, false);
  if (!block)
    return "";
  const uint32_t length = Load(block->size) - sizeof(BlockHeader);
  const char* name_cstr = reinterpret_cast<const char*>(block + 1);
  if (Load(name_cstr[length - 1]) != '\0') {
    SetCorrupt();
    return "";
  }
  return name_cstr;
}

uint8_t PersistentMemoryAllocator::GetMemoryState() const {
  return Load(shared_meta()->memory_state, std::memory_order_acquire);
}

void PersistentMemoryAllocator::SetMemoryState(uint8_t memory_state) {
  if (!CanWrite())
    return;
  Store(shared_meta()->memory_state, memory_state, std::memory_order_release);
  FlushPartial(sizeof(SegmentHeader), /*sync=*/false);
}

void PersistentMemoryAllocator::CreateTrackingHistograms(
    std::string_view name) {
  if (name.empty() || readonly_)
    return;
  const std::string prefix = "ZID.PersistentAllocator." + std::string(name);
  g_making_tracking_histograms = true;
  used_histogram_.store(
      LinearHistogram::FactoryGet(prefix + ".UsedPct", 1, 101, 21,
                                  HistogramBase::kZidTargeted),
      std::memory_order_release);
  errors_histogram_.store(SparseHistogram::FactoryGet(
                              prefix + ".Errors", HistogramBase::kZidTargeted),
                          std::memory_order_release);
  g_making_tracking_histograms = false;
}

void PersistentMemoryAllocator::UpdateTrackingHistograms() {
  HistogramBase* used = used_histogram_.load(std::memory_order_acquire);
  if (!used)
    return;
  MemoryInfo meminfo;
  GetMemoryInfo(&meminfo);
  const int used_percent =
      static_cast<int>((meminfo.total - meminfo.free) * 100 / meminfo.total);
  used->Add(used_percent);
}

void PersistentMemoryAllocator::RecordError(int error) const {
  if (HistogramBase* errors = errors_histogram_.load(std::memory_order_acquire))
    errors->Add(error);
}

void PersistentMemoryAllocator::Flush(bool sync) {
  FlushPartial(used(), sync);
}

void PersistentMemoryAllocator::FlushPartial(size_t length, bool sync) {}

size_t PersistentMemoryAllocator::used() const {
  return std::min(Load(shared_meta()->freeptr), mem_size_);
}

void PersistentMemoryAllocator::GetMemoryInfo(MemoryInfo* meminfo) const {
  const size_t in_use = used();
  meminfo->total = mem_size_;
  meminfo->free = std::max<size_t>(mem_size_ - in_use, sizeof(BlockHeader)) -
                  sizeof(BlockHeader);
}

Reference PersistentMemoryAllocator::Allocate(size_t req_size,
                                              uint32_t type_id) {
  // Nothing is refused before the size tests: they touch no memory.
  if (req_size > kMaxRequestSize)
    return kNullReference;
  const uint32_t size = static_cast<uint32_t>(
      (req_size + sizeof(BlockHeader) + kAllocAlignment - 1) &
      ~static_cast<size_t>(kAllocAlignment - 1));
  if (req_size == 0 || size > mem_page_)
    return kNullReference;
  if (!CanWrite())
    return kNullReference;
  return AllocateImpl(size, type_id);
}

Reference PersistentMemoryAllocator::AllocateImpl(uint32_t size,
                                                  uint32_t type_id) {
  SegmentHeader* meta = shared_meta();
  uint32_t freeptr = Load(meta->freeptr, std::memory_order_acquire);
  if (corrupt_.load(std::memory_order_relaxed)) {
    SetCorrupt();
    return kNullReference;
  }

  for (;;) {
    if (CheckFlag(kFlagCorrupt)) {
      SetCorrupt();
      return kNullReference;
    }
    if (uint64_t{freeptr} + size > mem_size_) {
      SetFlag(kFlagFull);
      return kNullReference;
    }
    if (freeptr < sizeof(SegmentHeader) || freeptr % kAllocAlignment != 0 ||
        uint64_t{freeptr} + sizeof(BlockHeader) > mem_size_ || !mem_base_) {
      SetCorrupt();
      return kNullReference;
    }

    // No block crosses a page boundary: the rest of a page too small for
    // the request becomes a padding block, and the search goes on at the
    // next page.
    uint32_t page_free = mem_page_ - freeptr % mem_page_;
    if (page_free < size) {
      if (page_free <= sizeof(BlockHeader)) {
        SetCorrupt();
        return kNullReference;
      }
      const uint32_t padded = freeptr + page_free;
      if (CompareAndSwap(meta->freeptr, freeptr, padded)) {
        BlockHeader* padding =
            reinterpret_cast<BlockHeader*>(mem_base_ + freeptr);
        Store(padding->size, page_free);
        Store(padding->cookie, kWastedCookie);
        freeptr = padded;
      }
      continue;
    }

    // A rest too small for any block goes with this one.
    uint32_t block_size = size;
    if (page_free - size < kMinBlockSize)
      block_size = page_free;

    const uint64_t new_freeptr = uint64_t{freeptr} + block_size;
    if (new_freeptr > mem_size_) {
      SetCorrupt();
      return kNullReference;
    }

    if (!CompareAndSwap(meta->freeptr, freeptr,
                        static_cast<uint32_t>(new_freeptr))) {
      // `freeptr` now holds what another allocator moved it to.
      if (corrupt_.load(std::memory_order_relaxed)) {
        SetCorrupt();
        return kNullReference;
      }
      continue;
    }

    // The block is ours. Memory beyond the free offset has never been
    // handed out, so anything but zeros there is damage.
    BlockHeader* block = reinterpret_cast<BlockHeader*>(mem_base_ + freeptr);
    if (Load(block->size) != 0 || Load(block->cookie) != 0 ||
        Load(block->type_id) != 0 || Load(block->next) != 0) {
      SetCorrupt();
      return kNullReference;
    }

    // Each new system page of the block is written once now, before the
    // header, so that a segment that cannot be backed fails here rather
    // than in its user.
    const uintptr_t data_start =
        reinterpret_cast<uintptr_t>(mem_base_) + freeptr + sizeof(BlockHeader);
    const uintptr_t block_end =
        reinterpret_cast<uintptr_t>(mem_base_) + freeptr + block_size;
    for (uintptr_t page =
             (data_start + vm_page_size_ - 1) & ~(vm_page_size_ - 1);
         page < block_end; page += vm_page_size_) {
      *reinterpret_cast<char*>(page) = 0;
    }

    Store(block->size, block_size);
    Store(block->cookie, kBlockCookie);
    Store(block->type_id, type_id, std::memory_order_release);
    return freeptr;
  }
}

const BlockHeader* PersistentMemoryAllocator::GetBlock(Reference ref,
                                                       uint32_t type_id,
                                                       size_t size,
                                                       bool queue_ok) const {
  if (ref == kQueueReference && queue_ok)
    return &shared_meta()->queue;
  if (ref < sizeof(SegmentHeader) || ref % kAllocAlignment != 0)
    return nullptr;
  // All bounds in 64 bits: the reference and the sizes come from the
  // segment, and their 32-bit sums could wrap past the end.
  uint64_t end;
  if (__builtin_add_overflow(uint64_t{ref} + sizeof(BlockHeader), size, &end) ||
      end > mem_size_) {
    return nullptr;
  }
  const BlockHeader* block =
      reinterpret_cast<const BlockHeader*>(mem_base_ + ref);
  const uint32_t block_size = Load(block->size);
  if (Load(block->cookie) != kBlockCookie)
    return nullptr;
  if (block_size < end - ref || uint64_t{ref} + block_size > mem_size_)
    return nullptr;
  if (type_id != kTypeIdAny &&
      Load(block->type_id, std::memory_order_acquire) != type_id) {
    return nullptr;
  }
  return block;
}

BlockHeader* PersistentMemoryAllocator::GetBlock(Reference ref,
                                                 uint32_t type_id,
                                                 size_t size,
                                                 bool queue_ok) {
  return const_cast<BlockHeader*>(
      std::as_const(*this).GetBlock(ref, type_id, size, queue_ok));
}

void* PersistentMemoryAllocator::GetBlockData(Reference ref,
                                              uint32_t type_id,
                                              size_t size) {
  BlockHeader* block = GetBlock(ref, type_id, size, false);
  return block ? block + 1 : nullptr;
}

const void* PersistentMemoryAllocator::GetBlockData(Reference ref,
                                                    uint32_t type_id,
                                                    size_t size) const {
  const BlockHeader* block = GetBlock(ref, type_id, size, false);
  return block ? block + 1 : nullptr;
}

Reference PersistentMemoryAllocator::GetAsReference(const void* memory,
                                                    uint32_t type_id) const {
  const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t base = reinterpret_cast<uintptr_t>(mem_base_);
  if (address < base + sizeof(BlockHeader) || address >= base + mem_size_)
    return kNullReference;
  const Reference ref =
      static_cast<Reference>(address - base - sizeof(BlockHeader));
  if (!GetBlock(ref, type_id, 0, false))
    return kNullReference;
  return ref;
}

size_t PersistentMemoryAllocator::GetAllocSize(Reference ref) const {
  const BlockHeader* block = GetBlock(ref, kTypeIdAny, 0, false);
  if (!block)
    return 0;
  // Read again after GetBlock checked it: another process may have changed
  // it since, so its bounds are checked again on this value.
  const uint32_t size = Load(block->size);
  // No allocation makes a block without data.
  if (size <= sizeof(BlockHeader) || uint64_t{ref} + size > mem_size_) {
    SetCorrupt();
    return 0;
  }
  return size - sizeof(BlockHeader);
}

uint32_t PersistentMemoryAllocator::GetType(Reference ref) const {
  const BlockHeader* block = GetBlock(ref, kTypeIdAny, 0, false);
  if (!block)
    return 0;
  return Load(block->type_id, std::memory_order_acquire);
}

bool PersistentMemoryAllocator::ChangeType(Reference ref,
                                           uint32_t to_type_id,
                                           uint32_t from_type_id,
                                           bool clear) {
  if (!CanWrite())
    return false;
  BlockHeader* block = GetBlock(ref, kTypeIdAny, 0, false);
  if (!block)
    return false;

  if (!clear)
    return CompareAndSwap(block->type_id, from_type_id, to_type_id);

  if (!CompareAndSwap(block->type_id, from_type_id, kTypeBeingCleared))
    return false;
  // Readers that look at the type while it reads kTypeBeingCleared leave
  // the data alone; the words are cleared one atomic store at a time for
  // those that looked before.
  const uint32_t words = (Load(block->size) - sizeof(BlockHeader)) / 4;
  uint32_t* data = reinterpret_cast<uint32_t*>(block + 1);
  for (uint32_t i = 0; i < words; ++i)
    Store(data[i], 0u);
  if (to_type_id == kTypeBeingCleared)
    return true;
  uint32_t expected = kTypeBeingCleared;
  return CompareAndSwap(block->type_id, expected, to_type_id);
}

void PersistentMemoryAllocator::MakeIterable(Reference ref) {
  if (!CanWrite())
    return;
  if (IsCorrupt()) {
    SetCorrupt();
    return;
  }
  BlockHeader* block = GetBlock(ref, kTypeIdAny, 0, false);
  if (!block)
    return;

  // Claimed with a compare-and-swap, not a plain store: two threads
  // queueing one record at once would otherwise both link it, and the
  // queue would loop.
  Reference unqueued = 0;
  if (!CompareAndSwap(block->next, unqueued, kQueueReference))
    return;

  // Appending is Michael and Scott's: link after the tail, then move the
  // tail on; a writer that finds the tail lagging moves it on first. More
  // steps than the segment has blocks mean the links loop.
  SegmentHeader* meta = shared_meta();
  Reference tail = Load(meta->tailptr, std::memory_order_acquire);
  for (uint64_t steps = 0; steps <= mem_size_ / kMinBlockSize + 1; ++steps) {
    BlockHeader* tail_block = GetBlock(tail, kTypeIdAny, 0, /*queue_ok=*/true);
    if (!tail_block) {
      SetCorrupt();
      return;
    }
    Reference next = kQueueReference;
    if (CompareAndSwap(tail_block->next, next, ref)) {
      Reference expected_tail = tail;
      CompareAndSwap(meta->tailptr, expected_tail, ref);
      return;
    }
    // `next` is what another writer linked after the tail.
    Reference expected_tail = tail;
    CompareAndSwap(meta->tailptr, expected_tail, next);
    tail = Load(meta->tailptr, std::memory_order_acquire);
  }
  SetCorrupt();
}

bool PersistentMemoryAllocator::IsCorrupt() const {
  if (corrupt_.load(std::memory_order_relaxed) || CheckFlag(kFlagCorrupt)) {
    SetCorrupt();  // Makes sure both are set.
    return true;
  }
  return false;
}

bool PersistentMemoryAllocator::IsFull() const {
  return CheckFlag(kFlagFull);
}

void PersistentMemoryAllocator::SetCorrupt() const {
  if (!corrupt_.exchange(true, std::memory_order_relaxed) &&
      !CheckFlag(kFlagCorrupt)) {
    LOG(ERROR) << "Corruption detected in shared-memory segment.";
    RecordError(kMemoryIsCorrupt);
  }
  if (CanWrite())
    SetFlag(kFlagCorrupt);
}

bool PersistentMemoryAllocator::CheckFlag(uint32_t flag) const {
  return Load(shared_meta()->flags) & flag;
}

void PersistentMemoryAllocator::SetFlag(uint32_t flag) const {
  std::atomic_ref<uint32_t>(shared_meta()->flags)
      .fetch_or(flag, std::memory_order_relaxed);
}

// LocalPersistentMemoryAllocator --------------------------------------------

LocalPersistentMemoryAllocator::LocalPersistentMemoryAllocator(
    size_t size,
    uint64_t id,
    std::string_view name)
    : LocalPersistentMemoryAllocator(AllocateLocalMemory(size),
                                     size,
                                     id,
                                     name) {}

LocalPersistentMemoryAllocator::LocalPersistentMemoryAllocator(
    Memory memory,
    size_t size,
    uint64_t id,
    std::string_view name)
    : PersistentMemoryAllocator(
          memory,
          memory.base == &g_null_segment ? sizeof(SegmentHeader) : size,
          0,
          id,
          name,
          /*readonly=*/memory.base == &g_null_segment),
      size_(size) {}

LocalPersistentMemoryAllocator::~LocalPersistentMemoryAllocator() {
  DeallocateLocalMemory(mem_base(), size_, mem_type());
}

// static
PersistentMemoryAllocator::Memory
LocalPersistentMemoryAllocator::AllocateLocalMemory(size_t size) {
  void* address =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_ANON | MAP_SHARED, -1, 0);
  if (address != MAP_FAILED)
    return Memory{address, MEM_VIRTUAL};

  ZidHistogramSparse("ZID.LocalPersistentMemoryAllocator.Failures.Posix",
                     errno);
  if (void* heap = calloc(size, 1))
    return Memory{heap, MEM_MALLOC};
  // Neither: a segment that refuses everything, rather than none at all.
  return Memory{&g_null_segment, MEM_EXTERNAL};
}

// static
void LocalPersistentMemoryAllocator::DeallocateLocalMemory(void* memory,
                                                           size_t size,
                                                           MemoryType type) {
  if (memory == &g_null_segment)
    return;
  if (type == MEM_MALLOC) {
    free(memory);
    return;
  }
  munmap(memory, size);
}

// Shared memory -------------------------------------------------------------

WritableSharedPersistentMemoryAllocator::
    WritableSharedPersistentMemoryAllocator(WritableSharedMemoryMapping memory,
                                            uint64_t id,
                                            std::string_view name)
    : PersistentMemoryAllocator(Memory{memory.memory(), MEM_SHARED},
                                memory.size(),
                                0,
                                id,
                                name,
                                /*readonly=*/false),
      shared_memory_(std::move(memory)) {}

WritableSharedPersistentMemoryAllocator::
    ~WritableSharedPersistentMemoryAllocator() = default;

// static
bool WritableSharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
    const WritableSharedMemoryMapping& memory) {
  return IsMemoryAcceptable(memory.memory(), memory.size(), 0, false);
}

ReadOnlySharedPersistentMemoryAllocator::
    ReadOnlySharedPersistentMemoryAllocator(ReadOnlySharedMemoryMapping memory,
                                            uint64_t id,
                                            std::string_view name)
    : PersistentMemoryAllocator(
          Memory{const_cast<void*>(memory.memory()), MEM_SHARED},
          memory.size(),
          0,
          id,
          name,
          /*readonly=*/true),
      shared_memory_(std::move(memory)) {}

ReadOnlySharedPersistentMemoryAllocator::
    ~ReadOnlySharedPersistentMemoryAllocator() = default;

// static
bool ReadOnlySharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
    const ReadOnlySharedMemoryMapping& memory) {
  return IsMemoryAcceptable(memory.memory(), memory.size(), 0, true);
}

// Files ---------------------------------------------------------------------

FilePersistentMemoryAllocator::FilePersistentMemoryAllocator(
    std::unique_ptr<MemoryMappedFile> file,
    size_t max_size,
    uint64_t id,
    std::string_view name,
    bool read_only)
    : PersistentMemoryAllocator(
          Memory{file->data(), MEM_FILE},
          // Never beyond the mapping, whatever the caller asks for.
          max_size ? std::min(max_size, file->length()) : file->length(),
          0,
          id,
          name,
          read_only),
      mapped_file_(std::move(file)) {}

FilePersistentMemoryAllocator::~FilePersistentMemoryAllocator() = default;

// static
bool FilePersistentMemoryAllocator::IsFileAcceptable(
    const MemoryMappedFile& file,
    bool read_only) {
  return IsMemoryAcceptable(file.data(), file.length(), 0, read_only);
}

void FilePersistentMemoryAllocator::Cache() {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // One read per page brings the pages in; the sum keeps the reads.
  const volatile char* memory = mem_base();
  const size_t in_use = used();
  int total = 0;
  for (size_t offset = 0; offset < in_use; offset += vm_page_size())
    total += memory[offset];
  debug::Alias(&total);
}

void FilePersistentMemoryAllocator::FlushPartial(size_t length, bool sync) {
  if (IsReadonly())
    return;
  std::optional<ScopedBlockingCall> scoped_blocking_call;
  if (sync)
    scoped_blocking_call.emplace(FROM_HERE, BlockingType::MAY_BLOCK);
  // Nothing to be done about a failure: the operating system writes the
  // pages back on its own in the end.
  (void)msync(mem_base(), length, sync ? MS_SYNC : MS_ASYNC);
}

// DelayedPersistentAllocation -----------------------------------------------

DelayedPersistentAllocation::DelayedPersistentAllocation(
    PersistentMemoryAllocator* allocator,
    std::atomic<Reference>* ref,
    uint32_t type,
    size_t size,
    bool make_iterable)
    : DelayedPersistentAllocation(allocator,
                                  ref,
                                  type,
                                  size,
                                  0,
                                  make_iterable) {}

DelayedPersistentAllocation::DelayedPersistentAllocation(
    PersistentMemoryAllocator* allocator,
    std::atomic<Reference>* ref,
    uint32_t type,
    size_t size,
    size_t offset,
    bool make_iterable)
    : allocator_(allocator),
      type_(type),
      size_(static_cast<uint32_t>(size)),
      offset_(static_cast<uint32_t>(offset)),
      make_iterable_(make_iterable),
      reference_(ref) {
  CHECK_LE(size, UINT32_MAX);
  CHECK_LE(offset, UINT32_MAX);
}

DelayedPersistentAllocation::~DelayedPersistentAllocation() = default;

void* DelayedPersistentAllocation::Get() const {
  Reference ref = reference_->load(std::memory_order_acquire);
  if (!ref) {
    ref = allocator_->Allocate(size_, type_);
    if (!ref)
      return nullptr;
    Reference existing = 0;
    if (reference_->compare_exchange_strong(existing, ref,
                                            std::memory_order_release,
                                            std::memory_order_acquire)) {
      if (make_iterable_)
        allocator_->MakeIterable(ref);
    } else {
      // Another object published its record first: give this one up.
      allocator_->ChangeType(ref, 0, type_, /*clear=*/false);
      ref = existing;
    }
  }
  char* memory =
      static_cast<char*>(allocator_->GetBlockData(ref, type_, size_));
  return memory ? memory + offset_ : nullptr;
}

}  // namespace base
