// PersistentMemoryAllocator: a lock-free allocator of typed records in one
// contiguous segment whose whole state, the allocator's own bookkeeping
// included, lives inside the segment. The segment may be process memory,
// shared memory mapped by several processes, or a mapped file that
// outlives the process; any number of allocator objects, in one process or
// several, may work on one segment at once.
//
// Records are addressed by references (32-bit offsets from the segment's
// start), never freed, only retyped; records made iterable join a
// lock-free queue that any reader can walk:
//
//   PersistentMemoryAllocator allocator(base, size, 0, id, "Name", false);
//   Reference ref = allocator.Allocate(sizeof(Record), kRecordType);
//   auto* record = static_cast<Record*>(
//       allocator.GetBlockData(ref, kRecordType, sizeof(Record)));
//   if (!record) return;           // segment full or corrupt
//   ...fill it...
//   allocator.MakeIterable(ref);   // visible to every iterator from now on
//
//   PersistentMemoryAllocator::Iterator iter(&other_allocator);
//   uint32_t type;
//   while (Reference r = iter.GetNext(&type)) ...
//
// Nothing in the segment is trusted: every reference read from it is
// validated before use, and an inconsistency marks the segment corrupt
// (after which allocation, queueing and iteration fail) instead of
// crashing. The segment format is fixed (little-endian, laid out below in
// internal::SegmentHeader and internal::BlockHeader): other processes and
// stored files depend on it.
//
// Below it: the backings that own their segment (local memory, shared
// memory, a mapped file), and DelayedPersistentAllocation, which makes a
// record the first time one of the objects sharing a reference cell needs
// it.
#ifndef BASE_METRICS_PERSISTENT_MEMORY_ALLOCATOR_H_
#define BASE_METRICS_PERSISTENT_MEMORY_ALLOCATOR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/files/memory_mapped_file.h"
#include "base/memory/shared_memory_mapping.h"

namespace base {

class HistogramBase;

namespace internal {

// In front of every record; the record's data follows directly.
struct BlockHeader {
  uint32_t size;     // of the block, this header included; a multiple of 8
  uint32_t cookie;   // kBlockCookie, or kWastedCookie for padding
  uint32_t type_id;  // atomic
  uint32_t next;     // atomic: 0 while not iterable, else the next in queue
};

// At offset 0 of the segment.
struct SegmentHeader {
  uint32_t cookie;  // kSegmentCookie once the header is complete
  uint32_t size;    // of the segment
  uint32_t page_size;
  uint32_t version;
  uint64_t id;
  uint32_t name;  // reference of the name's record, 0 when unnamed
  uint32_t padding1;
  uint8_t memory_state;  // atomic
  uint8_t padding2[3];
  uint32_t flags;     // atomic
  uint32_t freeptr;   // atomic: the first unallocated byte
  uint32_t tailptr;   // atomic: the last block of the queue
  BlockHeader queue;  // the queue's head
};

// A field of a segment, which other threads and processes may change at any
// time, read with a single load: a value is checked and used as read, never
// read again after its check.
template <typename T>
T LoadFromSegment(const T& field,
                  std::memory_order order = std::memory_order_relaxed) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(order);
}

// Whether the calling thread is making an allocator's tracking histograms,
// which the global histogram allocator then leaves on the heap: an
// allocator's reports about its own segment must not live in that segment,
// where recording that the segment is corrupt would re-enter the segment's
// code (and its locks) from inside it.
bool IsMakingTrackingHistograms();

static_assert(sizeof(BlockHeader) == 16);
static_assert(sizeof(SegmentHeader) == 64);
static_assert(offsetof(SegmentHeader, id) == 16);
static_assert(offsetof(SegmentHeader, memory_state) == 32);
static_assert(offsetof(SegmentHeader, flags) == 36);
static_assert(offsetof(SegmentHeader, queue) == 48);

}  // namespace internal

class PersistentMemoryAllocator {
 public:
  using Reference = uint32_t;

  static constexpr Reference kNullReference = 0;
  // The queue's head; a reference to it only ever starts an iteration.
  static constexpr Reference kQueueReference = 48;

  static constexpr uint32_t kSegmentCookie = 0x408305DC;
  static constexpr uint32_t kSegmentVersion = 2;
  static constexpr uint32_t kBlockCookie = 0xC8799269;
  static constexpr uint32_t kWastedCookie = 0xFFFFFFFF;
  static constexpr uint32_t kQueueCookie = 1;

  // A record's type while it is being cleared.
  static constexpr uint32_t kTypeBeingCleared = 0xFFFFFFFF;
  // Matches every type where a type is asked for.
  static constexpr uint32_t kTypeIdAny = 0;

  // Segment flags.
  static constexpr uint32_t kFlagCorrupt = 1 << 0;
  static constexpr uint32_t kFlagFull = 1 << 1;

  // The segment's memory state byte.
  enum MemoryState : uint8_t {
    SEGMENT_UNINITIALIZED = 0,
    SEGMENT_INITIALIZED = 1,
    SEGMENT_DELETED = 2,
  };

  // The only error code recorded: the segment was found corrupt.
  static constexpr int kMemoryIsCorrupt = 1;

  // Walks the iterable records in queue order. One iterator may be shared
  // by threads: each step claims its record, so no two threads get the
  // same one. Records queued while it walks are found when it reaches them.
  class Iterator {
   public:
    explicit Iterator(const PersistentMemoryAllocator* allocator);
    // Starts after `starting_after` when that is a queued record, else at
    // the head.
    Iterator(const PersistentMemoryAllocator* allocator,
             Reference starting_after);
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    void Reset();
    void Reset(Reference starting_after);

    // The record returned last; 0 at the start.
    Reference GetLast();

    // The next record and its type, or 0 at the end (also when the queue
    // is found damaged, which marks the segment corrupt).
    Reference GetNext(uint32_t* type_return);
    // The next record of `type_match`, or 0.
    Reference GetNextOfType(uint32_t type_match);

   private:
    const PersistentMemoryAllocator* const allocator_;
    std::atomic<Reference> last_record_;
    std::atomic<uint32_t> record_count_;
  };

  struct MemoryInfo {
    size_t total;
    size_t free;
  };

  // Attaches to the segment of `size` bytes at `base`, or initialises it
  // when it is all zero; the segment stays the caller's. No block will
  // cross a multiple of `page_size` (0: the segment is one page). The id
  // and name are written only into a new segment. A read-only allocator
  // never writes the segment. The memory must pass IsMemoryAcceptable
  // (fatal otherwise).
  PersistentMemoryAllocator(void* base,
                            size_t size,
                            size_t page_size,
                            uint64_t id,
                            std::string_view name,
                            bool readonly);
  PersistentMemoryAllocator(const PersistentMemoryAllocator&) = delete;
  PersistentMemoryAllocator& operator=(const PersistentMemoryAllocator&) =
      delete;
  virtual ~PersistentMemoryAllocator();

  // `base` not null and 8-aligned; 64 bytes to 1 GiB; unless read-only, a
  // multiple of 8 and of `page_size` when that is given.
  static bool IsMemoryAcceptable(const void* base,
                                 size_t size,
                                 size_t page_size,
                                 bool readonly);

  uint64_t Id() const;
  // The segment's name; empty when it has none or it is damaged.
  const char* Name() const;
  bool IsReadonly() const { return readonly_; }

  uint8_t GetMemoryState() const;
  // Stores the state and flushes the header (without waiting).
  void SetMemoryState(uint8_t memory_state);

  // Creates "ZID.PersistentAllocator.<name>.UsedPct" and ".Errors" for
  // UpdateTrackingHistograms and RecordError; nothing for an empty name
  // or a read-only allocator.
  void CreateTrackingHistograms(std::string_view name);
  void UpdateTrackingHistograms();
  void RecordError(int error) const;

  // Writes the used part of the segment back to its storage, when it has
  // any (a file); waits for it when `sync`.
  void Flush(bool sync);

  // The segment's first byte; the segment is size() bytes long.
  const void* data() const { return mem_base_; }
  // The usable size of this view of the segment, and the part of it in
  // use (min(free offset, size)).
  size_t size() const { return mem_size_; }
  size_t used() const;
  void GetMemoryInfo(MemoryInfo* meminfo) const;

  // A new zero-filled record of at least `size` bytes, or 0 when it does
  // not fit (the segment is then marked full), the request is 0 bytes,
  // above 0x3FFFFFF0 bytes or above a page, or the segment is corrupt.
  Reference Allocate(size_t size, uint32_t type_id);

  // The data of the record `ref`, when it is a valid record of `type_id`
  // (kTypeIdAny: of any type) holding at least `size` bytes; else null.
  void* GetBlockData(Reference ref, uint32_t type_id, size_t size);
  const void* GetBlockData(Reference ref, uint32_t type_id, size_t size) const;

  // The reference of the record whose data starts at `memory`, when it is
  // of `type_id`; else 0.
  Reference GetAsReference(const void* memory, uint32_t type_id) const;

  // The record's usable bytes; 0 when `ref` is not a valid record.
  size_t GetAllocSize(Reference ref) const;
  // The record's type; 0 when `ref` is not a valid record.
  uint32_t GetType(Reference ref) const;

  // Retypes the record from `from_type_id` to `to_type_id` (one atomic
  // compare-and-swap); with `clear`, zeroes its data on the way, under the
  // type kTypeBeingCleared. False when the type was not `from_type_id`.
  bool ChangeType(Reference ref,
                  uint32_t to_type_id,
                  uint32_t from_type_id,
                  bool clear);

  // Appends the record to the iterable queue, once.
  void MakeIterable(Reference ref);

  // Whether the segment is marked corrupt (by any allocator on it) or
  // full.
  bool IsCorrupt() const;
  bool IsFull() const;

 protected:
  // Where the segment's memory came from, which says how its owner gives
  // it back.
  enum MemoryType : uint8_t {
    MEM_EXTERNAL = 0,
    MEM_MALLOC = 1,
    MEM_VIRTUAL = 2,
    MEM_SHARED = 3,
    MEM_FILE = 4,
  };

  struct Memory {
    void* base;
    MemoryType type;
  };

  // For the backings: as the public constructor, with the memory's type.
  PersistentMemoryAllocator(Memory memory,
                            size_t size,
                            size_t page_size,
                            uint64_t id,
                            std::string_view name,
                            bool readonly);

  // Writes the first `length` bytes back to storage; nothing here.
  virtual void FlushPartial(size_t length, bool sync);

  char* mem_base() const { return mem_base_; }
  MemoryType mem_type() const { return mem_type_; }
  size_t vm_page_size() const { return vm_page_size_; }

 private:
  internal::SegmentHeader* shared_meta() const {
    return reinterpret_cast<internal::SegmentHeader*>(mem_base_);
  }

  // The header of the valid block `ref` of `type_id` with at least `size`
  // data bytes, or null. The queue's head is accepted only with
  // `queue_ok`.
  const internal::BlockHeader* GetBlock(Reference ref,
                                        uint32_t type_id,
                                        size_t size,
                                        bool queue_ok) const;
  internal::BlockHeader* GetBlock(Reference ref,
                                  uint32_t type_id,
                                  size_t size,
                                  bool queue_ok);

  // `size`: the whole block's, already checked against the page.
  Reference AllocateImpl(uint32_t size, uint32_t type_id);
  void Initialize(uint64_t id, std::string_view name);
  void Attach();

  // Marks the segment corrupt in this object and, when it may write, in
  // the segment; the first to notice logs it.
  void SetCorrupt() const;
  // Neither read-only nor refused (memory that was not a segment and not
  // all zero, which is left as it was).
  bool CanWrite() const { return !readonly_ && !segment_refused_; }
  bool CheckFlag(uint32_t flag) const;
  void SetFlag(uint32_t flag) const;

  char* const mem_base_;
  const MemoryType mem_type_;
  uint32_t mem_size_;
  uint32_t mem_page_;
  const size_t vm_page_size_;
  const bool readonly_;
  bool segment_refused_ = false;
  mutable std::atomic<bool> corrupt_{false};

  // Null until CreateTrackingHistograms; set once.
  std::atomic<HistogramBase*> used_histogram_{nullptr};
  std::atomic<HistogramBase*> errors_histogram_{nullptr};
};

// A segment of this process's own memory: an anonymous mapping, or heap
// memory when the mapping fails (its errno is counted in
// "ZID.LocalPersistentMemoryAllocator.Failures.Posix"). When neither can be
// had the allocator has no segment and refuses every allocation.
class LocalPersistentMemoryAllocator : public PersistentMemoryAllocator {
 public:
  // `size`: 64 bytes to 1 GiB, a multiple of 8.
  LocalPersistentMemoryAllocator(size_t size,
                                 uint64_t id,
                                 std::string_view name);
  ~LocalPersistentMemoryAllocator() override;

 private:
  LocalPersistentMemoryAllocator(Memory memory,
                                 size_t size,
                                 uint64_t id,
                                 std::string_view name);

  // Zero-filled memory of `size` bytes, with its kind; the segment that
  // refuses everything when there is none.
  static Memory AllocateLocalMemory(size_t size);
  static void DeallocateLocalMemory(void* memory, size_t size, MemoryType type);

  const size_t size_;
};

// A segment in a writable shared-memory mapping, which it owns.
class WritableSharedPersistentMemoryAllocator
    : public PersistentMemoryAllocator {
 public:
  // The mapping must pass IsSharedMemoryAcceptable.
  WritableSharedPersistentMemoryAllocator(WritableSharedMemoryMapping memory,
                                          uint64_t id,
                                          std::string_view name);
  ~WritableSharedPersistentMemoryAllocator() override;

  // Memory not null, address and size multiples of 8, 64 bytes to 1 GiB.
  static bool IsSharedMemoryAcceptable(
      const WritableSharedMemoryMapping& memory);

 private:
  WritableSharedMemoryMapping shared_memory_;
};

// A read-only view of a segment in a read-only shared-memory mapping,
// which it owns.
class ReadOnlySharedPersistentMemoryAllocator
    : public PersistentMemoryAllocator {
 public:
  // The mapping must pass IsSharedMemoryAcceptable.
  ReadOnlySharedPersistentMemoryAllocator(ReadOnlySharedMemoryMapping memory,
                                          uint64_t id,
                                          std::string_view name);
  ~ReadOnlySharedPersistentMemoryAllocator() override;

  // Memory not null, its address a multiple of 8, 64 bytes to 1 GiB.
  static bool IsSharedMemoryAcceptable(
      const ReadOnlySharedMemoryMapping& memory);

 private:
  ReadOnlySharedMemoryMapping shared_memory_;
};

// A segment in a memory-mapped file, which it owns; the only backing whose
// flushes write anything.
class FilePersistentMemoryAllocator : public PersistentMemoryAllocator {
 public:
  // The segment is the file's mapping, or its first `max_size` bytes when
  // that is not 0 and smaller. The file must pass IsFileAcceptable.
  FilePersistentMemoryAllocator(std::unique_ptr<MemoryMappedFile> file,
                                size_t max_size,
                                uint64_t id,
                                std::string_view name,
                                bool read_only);
  ~FilePersistentMemoryAllocator() override;

  // Data not null and 8-aligned, 64 bytes to 1 GiB, and the length a
  // multiple of 8 unless read-only.
  static bool IsFileAcceptable(const MemoryMappedFile& file, bool read_only);

  // Reads one byte of every page in use, so that the segment's pages are
  // in memory before they are needed. May block.
  void Cache();

 protected:
  // msync of the first `length` bytes; waits when `sync`. Nothing when
  // read-only.
  void FlushPartial(size_t length, bool sync) override;

 private:
  std::unique_ptr<MemoryMappedFile> mapped_file_;
};

// A record made the first time it is needed, by whichever of the objects
// sharing a reference cell (a 32-bit cell inside another record, in this
// process or another) asks first; the others find it through the cell.
//
//   DelayedPersistentAllocation counts(allocator, &record->counts_ref,
//                                      kCountsType, 8 * n, false);
//   if (void* memory = counts.Get()) ...   // else use memory of your own
//
// Losers of a race to publish give their record up (its type becomes 0).
class DelayedPersistentAllocation {
 public:
  // `size` bytes of type `type`; Get returns the part from `offset`. Both
  // must fit in 32 bits (fatal otherwise).
  DelayedPersistentAllocation(
      PersistentMemoryAllocator* allocator,
      std::atomic<PersistentMemoryAllocator::Reference>* ref,
      uint32_t type,
      size_t size,
      bool make_iterable);
  DelayedPersistentAllocation(
      PersistentMemoryAllocator* allocator,
      std::atomic<PersistentMemoryAllocator::Reference>* ref,
      uint32_t type,
      size_t size,
      size_t offset,
      bool make_iterable);
  ~DelayedPersistentAllocation();

  // The caller's part of the record, made when the cell holds none yet;
  // null when the segment cannot give one or the cell names an invalid
  // record.
  void* Get() const;

  // The record's reference; 0 while none is published.
  PersistentMemoryAllocator::Reference reference() const {
    return reference_->load(std::memory_order_acquire);
  }

 private:
  PersistentMemoryAllocator* const allocator_;
  const uint32_t type_;
  const uint32_t size_;
  const uint32_t offset_;
  const bool make_iterable_;
  std::atomic<PersistentMemoryAllocator::Reference>* const reference_;
};

}  // namespace base

#endif  // BASE_METRICS_PERSISTENT_MEMORY_ALLOCATOR_H_
