/*
 * Records what the threads of a process are doing in a memory segment that other processes can
 * read, also after the process has ended. A scope pushes an Activity onto its thread's record, may
 * attach named values, and pops it at its end. The global tracker owns the segment, hands out
 * thread, user-data and process-data records, and turns those of ended threads and processes into
 * free ones. An owner header whose data_id is stored last publishes such a record; readers copy
 * first and then check that identity and version have not moved.
 */
#include "base/debug/activity_tracker.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/files/internal/eintr.h"
#include "base/files/memory_mapped_file.h"
#include "base/location.h"
#include "base/memory/shared_memory_mapping.h"
#include "base/pending_task.h"
#include "base/pickle.h"
#include "base/process/process.h"
#include "base/process/process_handle.h"
#include "base/strings/string_util.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/platform_thread.h"

namespace base {
namespace debug {

namespace {

using Reference = PersistentMemoryAllocator::Reference;

// Records live in a segment that other threads and processes read (and, for
// a damaged or reused record, write) at any time: every field is read and
// written with a single atomic access. Relaxed unless noted; on x86 these
// are plain moves.
template <typename T>
T Load(const T& field, std::memory_order order = std::memory_order_relaxed) {
  return base::internal::LoadFromSegment(field, order);
}

// std::atomic_ref needs a field aligned for its type, which is one reason why records that are not
// 8-aligned are refused before anything is stored in them.
template <typename T>
void Store(T& field,
           T value,
           std::memory_order order = std::memory_order_relaxed) {
  std::atomic_ref<T>(field).store(value, order);
}

// Each byte is read atomically but the copy as a whole is not: it can mix bytes from before and
// after a concurrent write. A caller that needs one consistent state checks a version or an
// identity afterwards.
void CopyBytesFromSegment(char* to, const char* from, size_t size) {
  for (size_t i = 0; i < size; ++i)
    to[i] = Load(from[i]);
}

// The bytes are stored relaxed and publish nothing themselves. The caller follows them with a
// release store, of a type, a length or a data_id, that tells readers they are there.
void CopyBytesToSegment(char* to, const char* from, size_t size) {
  for (size_t i = 0; i < size; ++i)
    Store(to[i], from[i]);
}

bool IsAligned8(const void* memory) {
  return reinterpret_cast<uintptr_t>(memory) % 8 == 0;
}

// Rounds 9 up to 16 and leaves 8 at 8. Sizes within 7 of the largest size_t would wrap, so callers
// bound the size first.
constexpr size_t RoundUp8(size_t size) {
  return (size + 7) & ~size_t{7};
}

uint64_t NativeHandleValue(PlatformThreadHandle::Handle handle) {
  static_assert(sizeof(handle) == sizeof(uint64_t));
  return std::bit_cast<uint64_t>(handle);
}

// start_time + (ticks - start_ticks), clamped to the 64-bit range. The
// values come from a segment, so the clock's own saturating sum (which
// ends the process on opposite infinities) is not used.
int64_t WallTimeOfTicks(int64_t ticks,
                        int64_t start_ticks,
                        int64_t start_time) {
  // With start_ticks 100 and start_time 1000, ticks of 150 give a delta of 50 and the result 1050.
  // Ticks before the start give a negative delta and an earlier time.
  const int64_t delta = time_internal::ClampedSubtract(ticks, start_ticks);
  int64_t result = 0;
  // A sum can overflow only when both operands have the same sign, so the sign of delta alone
  // tells which end of the range to return.
  if (__builtin_add_overflow(start_time, delta, &result)) {
    return delta < 0 ? std::numeric_limits<int64_t>::min()
                     : std::numeric_limits<int64_t>::max();
  }
  return result;
}

// Inlined: it is most of a push, which every tracked scope makes.
inline __attribute__((always_inline)) void FillActivity(
    Activity* activity,
    const void* program_counter,
    const void* origin,
    Activity::Type type,
    const ActivityData& data) {
  // The slot's user-data fields are not written here: CreateUserDataForActivity sets them and
  // ReleaseUserData puts the reference back to 0.
  Store(activity->time_internal, TimeTicks::Now().ToInternalValue());
  Store(activity->calling_address,
        uint64_t{reinterpret_cast<uintptr_t>(program_counter)});
  Store(activity->origin_address,
        uint64_t{reinterpret_cast<uintptr_t>(origin)});
  // Only the first entry is written; those after it keep whatever the memory held before.
  Store(activity->call_stack[0], uint64_t{0});
  Store(activity->activity_type, static_cast<uint8_t>(type));
  Store(activity->data.raw, data.raw);
}

// Copies field by field because each field needs its own atomic load; a memcpy would race with the
// writer. The fields may still come from two different activities, which CreateSnapshot finds out
// through data_version. The padding is zeroed so that no segment bytes reach the copy unread.
void CopyActivity(const Activity& from, Activity* to) {
  to->time_internal = Load(from.time_internal);
  to->calling_address = Load(from.calling_address);
  to->origin_address = Load(from.origin_address);
  for (int i = 0; i < kActivityCallStackSize; ++i)
    to->call_stack[i] = Load(from.call_stack[i]);
  to->user_data_ref = Load(from.user_data_ref);
  to->user_data_id = Load(from.user_data_id);
  to->activity_type = Load(from.activity_type);
  memset(to->padding, 0, sizeof(to->padding));
  to->data.raw = Load(from.data.raw);
}

// Never 0, so that 0 can mean "not claimed".
uint32_t NextDataId() {
  static constinit std::atomic<uint32_t> next_data_id{0};
  uint32_t id;
  do {
    // fetch_add returns the old value, so the first id is 1. When the counter wraps, the old value
    // 4294967295 plus 1 is 0 and the loop draws again, giving 1. The counter belongs to one
    // process, so two processes can hand out equal ids; identity checks therefore also compare the
    // process id and the creation stamp.
    id = next_data_id.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (id == 0);
  return id;
}

// The sizes and offsets asserted here and below are a format shared between processes: a writer
// and a reader built with different layouts would misread each other's records.
static_assert(sizeof(OwningProcess) == 24);
static_assert(offsetof(OwningProcess, process_id) == 8);
static_assert(offsetof(OwningProcess, create_stamp) == 16);

static_assert(sizeof(Activity) == 128);
static_assert(offsetof(Activity, calling_address) == 8);
static_assert(offsetof(Activity, origin_address) == 16);
// The call stack fills the 80 bytes from 24 up to user_data_ref at 104.
static_assert(offsetof(Activity, call_stack) == 24);
static_assert(offsetof(Activity, user_data_ref) == 104);
static_assert(offsetof(Activity, user_data_id) == 108);
static_assert(offsetof(Activity, activity_type) == 112);
static_assert(offsetof(Activity, data) == 120);

static_assert(sizeof(ModuleInfoRecord) == 80);
static_assert(offsetof(ModuleInfoRecord, address) == 24);
static_assert(offsetof(ModuleInfoRecord, load_time) == 32);
static_assert(offsetof(ModuleInfoRecord, size) == 40);
static_assert(offsetof(ModuleInfoRecord, timestamp) == 48);
static_assert(offsetof(ModuleInfoRecord, age) == 52);
static_assert(offsetof(ModuleInfoRecord, identifier) == 56);
static_assert(offsetof(ModuleInfoRecord, changes) == 72);
static_assert(offsetof(ModuleInfoRecord, pickle_size) == 76);
static_assert(offsetof(ModuleInfoRecord, loaded) == 78);
// The pickle starts in the last byte of the 80-byte struct, so the size of a whole record is 79
// plus the pickle's length and not sizeof plus that length.
static_assert(offsetof(ModuleInfoRecord, pickle) == 79);

// The name the check of a second installation reads in.
std::atomic<GlobalActivityTracker*>& g_tracker_ =
    internal::g_global_activity_tracker;

}  // namespace

namespace subtle {
namespace {
// Relaxed order is enough here because SetForTesting only tests the pointer for null and does not
// follow it.
GlobalActivityTracker* NoBarrier_Load(
    std::atomic<GlobalActivityTracker*>* pointer) {
  return pointer->load(std::memory_order_relaxed);
}
}  // namespace
}  // namespace subtle

// ChangeActivity recognises this object by its address, not by its value. Another ActivityData
// that is all zero is stored like any other data.
const ActivityData kNoActivityData = {0};

// OwningProcess ---------------------------------------------------------------

void OwningProcess::Release_Initialize(int64_t pid) {
  // A pid of 0 stands for this process, under the id the global tracker was given if there is one.
  // While the global tracker is being constructed Get() does not return it yet, so its constructor
  // passes its id explicitly.
  if (!pid) {
    GlobalActivityTracker* global = GlobalActivityTracker::Get();
    pid = global ? global->process_id() : GetCurrentProcId();
  }
  Store(process_id, pid);
  Store(create_stamp, Time::Now().ToInternalValue());
  // Stored last and with release order: a reader that loads a nonzero id with acquire order also
  // sees the process id and the stamp written above.
  Store(data_id, NextDataId(), std::memory_order_release);
}

// Leaves data_id alone, so the record still counts as claimed. An ActivityUserData already
// attached to it notices the changed pid or stamp at its next import and lets go of the memory.
void OwningProcess::SetOwningProcessIdForTesting(int64_t pid, int64_t stamp) {
  Store(process_id, pid);
  Store(create_stamp, stamp);
}

// static
bool OwningProcess::GetOwningProcessId(const void* memory,
                                       int64_t* out_id,
                                       int64_t* out_stamp) {
  const OwningProcess* info = static_cast<const OwningProcess*>(memory);
  // The id is read on both sides of the two fields. If the record was given back or claimed again
  // in between, the ids differ and the result is false, although the outputs have been written;
  // callers must not use them then.
  const uint32_t id = Load(info->data_id, std::memory_order_acquire);
  if (id == 0)
    return false;
  *out_id = Load(info->process_id);
  *out_stamp = Load(info->create_stamp);
  // Keeps the two field loads ahead of the second load of the id, without which the comparison
  // would prove nothing about them.
  std::atomic_thread_fence(std::memory_order_acquire);
  return id == Load(info->data_id);
}

// ActivityUserData ------------------------------------------------------------

// In front of every named value. The name follows directly (at offset 6),
// without a NUL.
struct ActivityUserData::FieldHeader {
  uint8_t type;  // written last; 0 ends the list
  uint8_t name_size;
  uint16_t value_size;  // 0 while the value is being written
  // The distance from this header to the next one: a multiple of 8 that covers the header, the
  // name, the padding and the room for the value.
  uint16_t record_size;
};

namespace {
constexpr size_t kFieldHeaderSize = 6;
static_assert(kFieldHeaderSize == 6 && alignof(uint16_t) == 2);
// The largest multiple of 8 a 16-bit record size holds.
constexpr size_t kMaxFieldRecordSize = 0xFFF8;

// The space taken by the header and the name, rounded up so that the value after it is 8-aligned.
// The 13 characters of "process-phase" need 6 + 13 = 19 bytes and so take 24.
constexpr size_t NameExtent(size_t name_size) {
  return RoundUp8(kFieldHeaderSize + name_size);
}

// The size is rounded down to a multiple of 8 before the test, as Initialize does with it. Exactly
// 24 bytes pass and leave no room for values.
bool IsUsableUserDataRecord(const void* memory, size_t size) {
  return memory && IsAligned8(memory) &&
         (size & ~size_t{7}) >= sizeof(OwningProcess);
}
}  // namespace

ActivityUserData::TypedValue::TypedValue() = default;
ActivityUserData::TypedValue::TypedValue(const TypedValue&) = default;
ActivityUserData::TypedValue& ActivityUserData::TypedValue::operator=(
    const TypedValue&) = default;
ActivityUserData::TypedValue::~TypedValue() = default;

// An object without memory: header_ stays null, so Set stores nothing and returns null and
// CreateSnapshot returns false. Callers get such an object instead of a null pointer when no
// record can be had.
ActivityUserData::ActivityUserData() = default;

ActivityUserData::ActivityUserData(void* memory, size_t size, int64_t pid) {
  if (!IsUsableUserDataRecord(memory, size))
    return;
  OwningProcess* owner = static_cast<OwningProcess*>(memory);
  // Only a record with data_id 0 is claimed. One that already has an owner keeps its pid and
  // stamp, whatever `pid` says, and Initialize imports the values it holds.
  if (Load(owner->data_id, std::memory_order_acquire) == 0)
    owner->Release_Initialize(pid);
  Initialize(memory, size);
}

// A reader must not claim a record, so one that nobody has initialised is left alone and the
// object stays without memory. The const_cast below relies on read_only_, which makes Set return
// before it writes.
ActivityUserData::ActivityUserData(const void* memory,
                                   size_t size,
                                   ReadOnlyRecord)
    : read_only_(true) {
  if (!IsUsableUserDataRecord(memory, size))
    return;
  if (Load(static_cast<const OwningProcess*>(memory)->data_id,
           std::memory_order_acquire) == 0) {
    return;
  }
  Initialize(const_cast<void*>(memory), size);
}

ActivityUserData::~ActivityUserData() = default;

void ActivityUserData::Initialize(void* memory, size_t size) {
  header_ = static_cast<OwningProcess*>(memory);
  memory_ = static_cast<char*>(memory) + sizeof(OwningProcess);
  // A size of 100 is used as 96, which leaves 72 bytes for values after the 24-byte owner header.
  available_ = (size & ~size_t{7}) - sizeof(OwningProcess);
  // The identity is taken before the first import, so that each import can compare the header with
  // it and detect a record that has changed hands.
  orig_data_id_ = Load(header_->data_id, std::memory_order_acquire);
  orig_process_id_ = Load(header_->process_id);
  orig_create_stamp_ = Load(header_->create_stamp);
  ImportExistingData();
}

// The entries of values_ point into the segment, so they go together with the header. From then on
// Set and CreateSnapshot stop at their test of header_.
void ActivityUserData::BecomeMemoryLess() const {
  header_ = nullptr;
  memory_ = nullptr;
  available_ = 0;
  values_.clear();
}

// The first use of a name appends a record; later calls overwrite the value in place. The room
// reserved the first time therefore limits later values, which are cut to fit, and the type stays
// the one first given. Returns the value's address in the segment, or null when there is no
// memory, the object is read-only or no room is left.
void* ActivityUserData::Set(StringPiece name,
                            ValueType type,
                            const void* memory,
                            size_t size) {
  size = std::min(size, kMaxValueSize);
  if (!header_ || read_only_)
    return nullptr;
  name = name.substr(0, kMaxNameSize);

  ValueInfo* info = nullptr;
  auto found = values_.find(name);
  if (found != values_.end()) {
    info = &found->second;
  } else {
    const size_t name_extent = NameExtent(name.size());
    if (name_extent > available_)
      return nullptr;
    // A 3-character name with a 10-byte value has a name extent of 16 and reserves 32 bytes, so
    // the value can later grow to 16. If less than that is available, the record takes what is
    // left and the value is cut.
    const size_t reserved = std::min(
        {RoundUp8(name_extent + size), available_, kMaxFieldRecordSize});
    // A one-byte value fits in the padding after a short name.
    const bool packed =
        size == 1 && name.size() < name_extent - kFieldHeaderSize;
    // With a 1-character name the name extent is 8 and byte 7 is unused, so a one-byte value goes
    // there and the record is 8 bytes. A 2-character name fills all 8, so its value starts at
    // offset 8 of a 16-byte record.
    const size_t value_offset = packed ? name_extent - 1 : name_extent;
    const size_t record_size = packed ? name_extent : reserved;
    // The name would fit but not a single byte of the value. Only an empty value may have a record
    // that ends where the value would start.
    if (size != 0 && record_size == value_offset)
      return nullptr;

    FieldHeader* field = reinterpret_cast<FieldHeader*>(memory_);
    Store(field->name_size, static_cast<uint8_t>(name.size()));
    Store(field->value_size, uint16_t{0});
    Store(field->record_size, static_cast<uint16_t>(record_size));
    CopyBytesToSegment(memory_ + kFieldHeaderSize, name.data(), name.size());
    // Last: a reader that sees the type sees the record.
    Store(field->type, static_cast<uint8_t>(type), std::memory_order_release);
    info =
        &values_
             .emplace(std::string(name),
                      ValueInfo{type, memory_ + value_offset,
                                &field->value_size, record_size - value_offset})
             .first->second;
    memory_ += record_size;
    available_ -= record_size;
  }

  // A reader that finds the length 0 knows the value is being written.
  Store(*info->size_ptr, uint16_t{0});
  // Orders the zero length before the new bytes, for a reader that sees any of them.
  std::atomic_thread_fence(std::memory_order_release);
  const size_t stored = std::min(info->extent, size);
  CopyBytesToSegment(info->memory, static_cast<const char*>(memory), stored);
  // Release order publishes the bytes copied above: a reader that acquires this length sees them.
  Store(*info->size_ptr, static_cast<uint16_t>(stored),
        std::memory_order_release);
  return info->memory;
}

void ActivityUserData::SetReference(StringPiece name,
                                    ValueType type,
                                    const void* memory,
                                    size_t size) {
  // Stores the address and the size, 16 bytes in all, and not what they point at. The address has
  // a meaning only in the address space of the process that wrote it.
  const uint64_t reference[2] = {reinterpret_cast<uintptr_t>(memory), size};
  Set(name, type, reference, sizeof(reference));
}

// Continues where the last import or Set stopped, since memory_ and available_ move past each
// record taken in. A reader can therefore call it repeatedly to pick up records that the writer
// has appended meanwhile.
void ActivityUserData::ImportExistingData() const {
  if (!header_)
    return;
  // Nothing read here is trusted: each record must fit what is left, be
  // at least as long as its name and a multiple of 8 (as every record Set
  // writes is; a size of 0 would also never advance), and hold its value.
  while (available_ > kFieldHeaderSize) {
    FieldHeader* field = reinterpret_cast<FieldHeader*>(memory_);
    const ValueType type =
        static_cast<ValueType>(Load(field->type, std::memory_order_acquire));
    if (type == USER_VALUE_END)
      break;
    // The size comes from the segment, so it is tested against what is left before anything beyond
    // the header is read.
    const size_t record_size = Load(field->record_size);
    if (record_size > available_)
      break;
    const size_t name_size = Load(field->name_size);
    const size_t name_extent = NameExtent(name_size);
    if (record_size < name_extent || record_size % 8 != 0)
      break;
    const size_t value_size = Load(field->value_size);
    // Mirrors the choice made in Set: a record that ends with its name extent and holds one byte
    // keeps that byte in the last position of the padding. Both places must change together.
    const bool packed = record_size == name_extent && value_size == 1 &&
                        name_size < name_extent - kFieldHeaderSize;
    const size_t value_offset = packed ? name_extent - 1 : name_extent;
    if (value_offset + value_size > record_size)
      break;

    std::string name(name_size, '\0');
    CopyBytesFromSegment(name.data(), memory_ + kFieldHeaderSize, name_size);
    // try_emplace keeps the entry already there, so if a name occurs twice the first record
    // counts.
    values_.try_emplace(std::move(name), ValueInfo{type, memory_ + value_offset,
                                                   &field->value_size,
                                                   record_size - value_offset});
    memory_ += record_size;
    available_ -= record_size;
  }

  // The record may have been cleared or claimed by another owner while it was read. The pid and
  // the stamp are compared as well as the id, because ids are unique only within one process.
  if (Load(header_->data_id, std::memory_order_acquire) != orig_data_id_ ||
      Load(header_->process_id) != orig_process_id_ ||
      Load(header_->create_stamp) != orig_create_stamp_) {
    BecomeMemoryLess();
  }
}

// Imports, copies the values out, then imports again only to learn whether the owner is still the
// same. With no record to begin with, false leaves the output as it was; if the owner changed, the
// output is cleared. Entries already in the output are not replaced, so callers pass an empty
// snapshot.
bool ActivityUserData::CreateSnapshot(Snapshot* output_snapshot) const {
  if (!header_)
    return false;
  ImportExistingData();
  if (!header_) {
    // Reused since the last call.
    output_snapshot->clear();
    return false;
  }

  for (const auto& [name, info] : values_) {
    TypedValue value;
    value.type_ = info.type;
    // Every read stays inside the value's extent, whatever the segment's
    // length field says; a value too short for its type is left out.
    const size_t size = std::min<size_t>(
        Load(*info.size_ptr, std::memory_order_acquire), info.extent);
    switch (info.type) {
      case USER_VALUE_RAW:
      case USER_VALUE_STRING:
        value.long_value_.resize(size);
        CopyBytesFromSegment(value.long_value_.data(), info.memory, size);
        break;
      case USER_VALUE_RAW_REFERENCE:
      case USER_VALUE_STRING_REFERENCE: {
        // Two 64-bit words are read below, so a shorter extent must be skipped or the read would
        // run into the next record.
        if (info.extent < 2 * sizeof(uint64_t))
          continue;
        const uint64_t* reference = reinterpret_cast<uint64_t*>(info.memory);
        value.reference_.address = Load(reference[0]);
        value.reference_.size = Load(reference[1]);
        break;
      }
      case USER_VALUE_CHAR:
      case USER_VALUE_BOOL:
        if (info.extent < 1)
          continue;
        // The byte is sign-extended to 64 bits: 0xFF becomes -1, stored as all one bits, and a
        // true value of 1 stays 1.
        value.short_value_ = static_cast<uint64_t>(
            static_cast<int64_t>(static_cast<int8_t>(Load(*info.memory))));
        break;
      case USER_VALUE_SIGNED:
      case USER_VALUE_UNSIGNED:
        if (info.extent < sizeof(uint64_t))
          continue;
        value.short_value_ = Load(*reinterpret_cast<uint64_t*>(info.memory));
        break;
      // A type not listed above still yields an entry, with its type set and no value.
      default:
        break;
    }
    output_snapshot->emplace(name, std::move(value));
  }

  // The record changed owner while it was read: what was read is not its.
  ImportExistingData();
  if (!header_) {
    output_snapshot->clear();
    return false;
  }
  return true;
}

void ActivityUserData::SetOwningProcessIdForTesting(int64_t pid,
                                                    int64_t stamp) {
  if (header_)
    header_->SetOwningProcessIdForTesting(pid, stamp);
}

// static
bool ActivityUserData::GetOwningProcessId(const void* memory,
                                          int64_t* out_id,
                                          int64_t* out_stamp) {
  return OwningProcess::GetOwningProcessId(memory, out_id, out_stamp);
}

// ThreadSafeUserData ----------------------------------------------------------

ThreadSafeUserData::ThreadSafeUserData(void* memory, size_t size, int64_t pid)
    : ActivityUserData(memory, size, pid) {}

ThreadSafeUserData::~ThreadSafeUserData() = default;

void* ThreadSafeUserData::Set(StringPiece name,
                              ValueType type,
                              const void* memory,
                              size_t size) {
  // The lock covers the lookup, the append and the rewrite of the value. Two threads adding names
  // at once would otherwise take the same free space and change the map together.
  AutoLock lock(data_lock_);
  return ActivityUserData::Set(name, type, memory, size);
}

// ActivityTrackerMemoryAllocator ---------------------------------------------

ActivityTrackerMemoryAllocator::ActivityTrackerMemoryAllocator(
    PersistentMemoryAllocator* allocator,
    uint32_t object_type,
    uint32_t object_free_type,
    size_t object_size,
    size_t cache_size,
    bool make_iterable)
    : allocator_(allocator),
      object_type_(object_type),
      object_free_type_(object_free_type),
      object_size_(object_size),
      cache_size_(cache_size),
      make_iterable_(make_iterable),
      iterator_(allocator),
      cache_values_(new Reference[cache_size]) {}

ActivityTrackerMemoryAllocator::~ActivityTrackerMemoryAllocator() = default;

// Looks for a record in three places: the cache, the free records in the segment, and new memory.
// Returns 0 when all three fail. The caller must hold the lock that belongs to this allocator,
// because the cache and the iterator are plain members.
Reference ActivityTrackerMemoryAllocator::GetObjectReference() {
  // Given back most recently first: the likeliest to be in the cache.
  while (cache_used_ > 0) {
    const Reference cached = cache_values_[--cache_used_];
    // The type change decides who gets the record. Another process can have found the same free
    // record by walking the segment; then the change fails here, the cached reference is dropped
    // and the next one is tried.
    if (allocator_->ChangeType(cached, object_type_, object_free_type_,
                               false)) {
      return cached;
    }
  }

  // Free records in the segment (a dead process's, or given back beyond
  // the cache), resuming where the last search stopped and going once
  // round. The walk restarts from the head at most once: a damaged queue
  // that never leads back to the starting record must not keep this
  // search, and the lock its caller holds, going for ever.
  const Reference last = iterator_.GetLast();
  bool restarted = false;
  for (;;) {
    uint32_t type = 0;
    const Reference found = iterator_.GetNext(&type);
    if (found && type == object_free_type_ &&
        allocator_->ChangeType(found, object_type_, object_free_type_, false)) {
      return found;
    }
    // Tested after the attempt to take the record, so that the record where the last search
    // stopped gets its chance too.
    if (found == last)
      break;
    if (!found) {
      if (last == 0 || restarted)
        break;
      iterator_.Reset();
      restarted = true;
    }
  }

  const Reference allocated = allocator_->Allocate(object_size_, object_type_);
  if (!allocated)
    return 0;
  // Only new memory needs this step; a record taken from the cache or found by the walk went
  // through it when it was allocated.
  if (make_iterable_)
    allocator_->MakeIterable(allocated);
  return allocated;
}

void ActivityTrackerMemoryAllocator::ReleaseObjectReference(Reference ref) {
  // The last argument asks for the contents to be cleared. The next user then reads a data_id of 0
  // and sets the record up as its own instead of taking over the old values.
  allocator_->ChangeType(ref, object_free_type_, object_type_, true);
  // A full cache loses nothing: the record has its free type by now, and the walk in
  // GetObjectReference finds records by that type.
  if (cache_used_ < cache_size_)
    cache_values_[cache_used_++] = ref;
}

// ThreadActivityTracker -------------------------------------------------------

struct ThreadActivityTracker::Header {
  OwningProcess owner;
  uint64_t thread_ref;  // the native handle
  int64_t start_time;   // Time internal value
  int64_t start_ticks;  // TimeTicks internal value, at the same moment
  // A second statement of the number of slots. HeaderLooksValid compares it with the number
  // computed from the record's size and rejects the record if they differ.
  uint32_t stack_slots;
  uint32_t padding;
  // Written only by the owning thread; may exceed the slots.
  uint32_t current_depth;
  // Moves on every pop and every exception record, so that a reader knows
  // a slot it copied may have been rewritten.
  uint32_t data_version;
  // Kept apart from the stack, so an exception can be recorded at whatever depth the thread is,
  // even when the slots are used up. The next exception overwrites it.
  Activity last_exception;
  char thread_name[32];
};

namespace {
// The header and two slots.
constexpr size_t kMinThreadRecordSize = 480;

// Returns 0 for memory that cannot serve as a record. 480 bytes give (480 - 224) / 128 = 2 slots,
// and so do 500, as a remainder too small for an Activity is left unused.
uint32_t StackSlotsFor(const void* base, size_t size) {
  if (!base || !IsAligned8(base) || size < kMinThreadRecordSize)
    return 0;
  const size_t slots =
      (size - ThreadActivityTracker::kHeaderSize) / sizeof(Activity);
  if (slots > std::numeric_limits<uint32_t>::max())
    return 0;
  return static_cast<uint32_t>(slots);
}
}  // namespace

ThreadActivityTracker::ScopedActivity::ScopedActivity(
    ThreadActivityTracker* tracker,
    const void* program_counter,
    const void* origin,
    Activity::Type type,
    const ActivityData& data)
    : tracker_(tracker) {
  // A null tracker is allowed and turns the whole scope into a no-op, so the other methods test
  // for it as well.
  if (tracker_)
    activity_id_ = tracker_->PushActivity(program_counter, origin, type, data);
}

// Pops by lowering the depth, so scopes on one thread must end in the reverse order of their
// creation, as nested local objects do.
ThreadActivityTracker::ScopedActivity::~ScopedActivity() {
  if (tracker_)
    tracker_->PopActivity(activity_id_);
}

void ThreadActivityTracker::ScopedActivity::Update(Activity::Type type,
                                                   const ActivityData& data) {
  if (tracker_)
    tracker_->ChangeActivity(activity_id_, type, data);
}

ThreadActivityTracker::Snapshot::Snapshot() = default;
ThreadActivityTracker::Snapshot::~Snapshot() = default;

// Sets up the pointers without touching the memory. stack_ is computed even for an unusable
// record, so stack_slots_, which is 0 then, must be tested before either pointer is used.
ThreadActivityTracker::ThreadActivityTracker(Header* header,
                                             size_t size,
                                             OverMemory)
    : header_(header),
      stack_(header ? reinterpret_cast<Activity*>(
                          reinterpret_cast<char*>(header) + kHeaderSize)
                    : nullptr),
      stack_slots_(StackSlotsFor(header, size)) {
  static_assert(sizeof(Header) == kHeaderSize);
  static_assert(offsetof(Header, thread_ref) == 24);
  static_assert(offsetof(Header, start_time) == 32);
  static_assert(offsetof(Header, start_ticks) == 40);
  static_assert(offsetof(Header, stack_slots) == 48);
  static_assert(offsetof(Header, current_depth) == 56);
  static_assert(offsetof(Header, data_version) == 60);
  static_assert(offsetof(Header, last_exception) == 64);
  static_assert(offsetof(Header, thread_name) == 192);
}

ThreadActivityTracker::ThreadActivityTracker(void* base, size_t size)
    : ThreadActivityTracker(static_cast<Header*>(base), size, OverMemory()) {
  if (stack_slots_ == 0)
    return;
  // A record that already has an owner is not rewritten. It is only checked, and its thread, start
  // times and name stay as they were.
  if (Load(header_->owner.data_id, std::memory_order_acquire) != 0) {
    valid_ = HeaderLooksValid();
    return;
  }

  // A fresh or cleared record: this thread's from now on.
  Store(header_->thread_ref,
        NativeHandleValue(PlatformThread::CurrentHandle().platform_handle()));
  // Both clocks are read one right after the other. Activities carry tick values only, and
  // CreateSnapshot uses this pair to turn them into wall time.
  Store(header_->start_time, Time::Now().ToInternalValue());
  Store(header_->start_ticks, TimeTicks::Now().ToInternalValue());
  Store(header_->stack_slots, stack_slots_);
  char name[sizeof(header_->thread_name)];
  strlcpy(name, PlatformThread::GetName(), sizeof(name));
  CopyBytesToSegment(header_->thread_name, name, sizeof(name));
  // Comes after the other fields because it stores data_id with release order: a reader that finds
  // the id nonzero sees the complete header.
  header_->owner.Release_Initialize();
  valid_ = true;
}

ThreadActivityTracker::ThreadActivityTracker(const void* base,
                                             size_t size,
                                             ReadOnlyRecord)
    : ThreadActivityTracker(static_cast<Header*>(const_cast<void*>(base)),
                            size,
                            OverMemory()) {
  // Unlike the constructor for a writer, this one does not set up a blank record; without an owner
  // the header fails the test and the object is not valid.
  valid_ = stack_slots_ != 0 && HeaderLooksValid();
}

ThreadActivityTracker::~ThreadActivityTracker() = default;

// The owner is the only writer of the depth and the version, so a load and
// a store update them; readers need no more than to see each store whole.
ThreadActivityTracker::ActivityId ThreadActivityTracker::PushActivity(
    const void* program_counter,
    const void* origin,
    Activity::Type type,
    const ActivityData& data) {
  const uint32_t depth = Load(header_->current_depth);
  // Beyond the last slot the activity is counted but not stored. With 2 slots a third push returns
  // id 2 and sets the depth to 3, and its pop brings the depth back to 2, so pushes and pops stay
  // balanced.
  if (depth < stack_slots_) {
    // Orders the last pop's version change before this slot's rewrite, for
    // a reader that sees the rewrite.
    std::atomic_thread_fence(std::memory_order_release);
    FillActivity(&stack_[depth], program_counter, origin, type, data);
  }
  // Published after the slot is filled and with release order: a reader that acquires the new
  // depth sees the slot's contents.
  Store(header_->current_depth, depth + 1, std::memory_order_release);
  return depth;
}

void ThreadActivityTracker::ChangeActivity(ActivityId id,
                                           Activity::Type type,
                                           const ActivityData& data) {
  // Ids at or beyond the number of slots were counted by PushActivity but have no slot to change.
  if (!IsRecorded(id))
    return;
  Activity* activity = &stack_[id];
  // Type and data are changed independently: ACTIVITY_NONE keeps the present type, and passing the
  // object kNoActivityData keeps the present data.
  if (type != Activity::ACTIVITY_NONE)
    Store(activity->activity_type, static_cast<uint8_t>(type));
  if (&data != &kNoActivityData)
    Store(activity->data.raw, data.raw);
}

void ThreadActivityTracker::PopActivity(ActivityId id) {
  // Each pop must match a push, as at depth 0 the subtraction would wrap to 4294967295.
  Store(header_->current_depth, Load(header_->current_depth) - 1,
        std::memory_order_release);
  // Moves before the next push can rewrite the freed slot. A reader that copied rewritten fields
  // then finds another version than the one it started with and tries again.
  Store(header_->data_version, Load(header_->data_version) + 1,
        std::memory_order_release);
}

// The result is not null: where no record can be attached the caller gets an object without
// memory, and values set on it are dropped.
std::unique_ptr<ActivityUserData> ThreadActivityTracker::GetUserData(
    ActivityId id,
    ActivityTrackerMemoryAllocator* allocator) {
  // The id is tested before the slot is read: beyond the stack there is no
  // slot.
  if (!IsRecorded(id))
    return std::make_unique<ActivityUserData>();
  // Recording a lock acquisition must take no lock, and the user-data
  // allocator needs one.
  Activity* activity = &stack_[id];
  if (Load(activity->activity_type) == Activity::ACTIVITY_LOCK_ACQUIRE)
    return std::make_unique<ActivityUserData>();
  return CreateUserDataForActivity(activity, allocator);
}

std::unique_ptr<ActivityUserData>
ThreadActivityTracker::CreateUserDataForActivity(
    Activity* activity,
    ActivityTrackerMemoryAllocator* allocator) {
  // The allocator's lock must be held by the caller; ScopedActivityBase::user_data takes it before
  // the call that leads here.
  const Reference ref = allocator->GetObjectReference();
  void* memory = allocator->GetAsData(ref);
  if (!memory)
    return std::make_unique<ActivityUserData>();
  auto user_data = std::make_unique<ActivityUserData>(
      memory, GlobalActivityTracker::kUserDataSize);
  // The reference leads a reader of the activity to the values. The id stored next lets it tell
  // whether that record still belongs to this activity or has been reused.
  Store(activity->user_data_ref, ref);
  Store(activity->user_data_id, user_data->id());
  return user_data;
}

bool ThreadActivityTracker::HasUserData(ActivityId id) const {
  return IsRecorded(id) && Load(stack_[id].user_data_ref) != 0;
}

// Must run before the activity is popped, while the slot is still its own. Does nothing for an
// activity without user data.
void ThreadActivityTracker::ReleaseUserData(
    ActivityId id,
    ActivityTrackerMemoryAllocator* allocator) {
  if (!HasUserData(id))
    return;
  allocator->ReleaseObjectReference(Load(stack_[id].user_data_ref));
  // Makes HasUserData false, so the same record cannot be given back a second time through this
  // slot.
  Store(stack_[id].user_data_ref, Reference{0});
}

// Writes outside the stack and leaves the depth alone. Moving the version makes a snapshot that
// was copying last_exception meanwhile start again.
void ThreadActivityTracker::RecordExceptionActivity(const void* program_counter,
                                                    const void* origin,
                                                    Activity::Type type,
                                                    const ActivityData& data) {
  std::atomic_thread_fence(std::memory_order_release);
  FillActivity(&header_->last_exception, program_counter, origin, type, data);
  Store(header_->data_version, Load(header_->data_version) + 1,
        std::memory_order_release);
}

// A 0 in an identity or start field means the header was not filled in or has been cleared. The
// slot count must equal the one computed from the record's size, so a header written for another
// size is refused.
bool ThreadActivityTracker::HeaderLooksValid() const {
  return Load(header_->owner.data_id, std::memory_order_acquire) != 0 &&
         Load(header_->owner.process_id) != 0 &&
         Load(header_->thread_ref) != 0 && Load(header_->start_time) != 0 &&
         Load(header_->start_ticks) != 0 &&
         Load(header_->stack_slots) == stack_slots_ &&
         Load(header_->thread_name[sizeof(header_->thread_name) - 1]) == '\0';
}

bool ThreadActivityTracker::IsValid() const {
  // The verdict of construction (a record this object may use), and the
  // header still as it was (not cleared or claimed by someone else since).
  return valid_ && HeaderLooksValid();
}

// Takes a copy without stopping the thread: identity and version are read, the data is copied, and
// both are read again. A difference starts another attempt, and after ten disturbed attempts the
// result is false. The output may have been partly written then, so callers use it only on true.
bool ThreadActivityTracker::CreateSnapshot(Snapshot* output_snapshot) const {
  if (!IsValid())
    return false;

  constexpr int kMaxAttempts = 10;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const uint32_t starting_id =
        Load(header_->owner.data_id, std::memory_order_acquire);
    const int64_t starting_process_id = Load(header_->owner.process_id);
    const int64_t starting_create_stamp = Load(header_->owner.create_stamp);
    const uint64_t starting_thread_ref = Load(header_->thread_ref);
    const int64_t start_time = Load(header_->start_time);
    const int64_t start_ticks = Load(header_->start_ticks);
    // Acquire order puts this load ahead of the copying below. The same field is loaded again
    // after the copies, and an equal value means that no pop or exception was published in
    // between.
    const uint32_t starting_version =
        Load(header_->data_version, std::memory_order_acquire);
    const uint32_t depth =
        Load(header_->current_depth, std::memory_order_acquire);

    // Slots at and beyond the depth read now may be being written; those
    // below it change only after a pop, which moves the version.
    const uint32_t count = std::min(depth, stack_slots_);
    // Only stored activities can be copied, while activity_stack_depth reports the full depth. A
    // thread 5 deep on a record with 2 slots gives 2 activities and a depth of 5.
    output_snapshot->activity_stack.resize(count);
    for (uint32_t i = 0; i < count; ++i)
      CopyActivity(stack_[i], &output_snapshot->activity_stack[i]);
    CopyActivity(header_->last_exception, &output_snapshot->last_exception);

    // Keeps the copies above ahead of the second load of the version; without it the comparison
    // could pass for data rewritten meanwhile.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (Load(header_->data_version) != starting_version)
      continue;

    output_snapshot->activity_stack_depth = depth;
    char name[sizeof(header_->thread_name)];
    CopyBytesFromSegment(name, header_->thread_name, sizeof(name));
    // The search for the NUL is limited to 31 characters, so a name without one is still bounded.
    output_snapshot->thread_name.assign(name, strnlen(name, sizeof(name) - 1));
    output_snapshot->create_stamp = starting_create_stamp;
    output_snapshot->thread_id = static_cast<int64_t>(starting_thread_ref);
    output_snapshot->process_id = starting_process_id;

    // Reused meanwhile (given back and claimed again): not this record's
    // owner any more.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (Load(header_->owner.data_id) != starting_id ||
        Load(header_->owner.create_stamp) != starting_create_stamp ||
        Load(header_->owner.process_id) != starting_process_id ||
        Load(header_->thread_ref) != starting_thread_ref) {
      continue;
    }

    if (!IsValid())
      return false;

    // Done once, after the copy has been accepted, with the start values read in the same attempt.
    // Until here time_internal holds ticks.
    for (Activity& activity : output_snapshot->activity_stack) {
      activity.time_internal =
          WallTimeOfTicks(activity.time_internal, start_ticks, start_time);
    }
    output_snapshot->last_exception.time_internal = WallTimeOfTicks(
        output_snapshot->last_exception.time_internal, start_ticks, start_time);
    return true;
  }
  // The owner kept changing the record through all attempts.
  return false;
}

uint32_t ThreadActivityTracker::GetDataVersionForTesting() const {
  return Load(header_->data_version);
}

void ThreadActivityTracker::SetOwningProcessIdForTesting(int64_t pid,
                                                         int64_t stamp) {
  header_->owner.SetOwningProcessIdForTesting(pid, stamp);
}

// static
bool ThreadActivityTracker::GetOwningProcessId(const void* memory,
                                               int64_t* out_id,
                                               int64_t* out_stamp) {
  return OwningProcess::GetOwningProcessId(memory, out_id, out_stamp);
}

// static
size_t ThreadActivityTracker::SizeForStackDepth(int stack_depth) {
  return kHeaderSize +
         sizeof(Activity) * static_cast<size_t>(std::max(stack_depth, 0));
}

// ModuleInfoRecord ------------------------------------------------------------

ModuleInfo::ModuleInfo() = default;
ModuleInfo::ModuleInfo(const ModuleInfo&) = default;
ModuleInfo& ModuleInfo::operator=(const ModuleInfo&) = default;
ModuleInfo::~ModuleInfo() = default;

// static
ModuleInfoRecord* ModuleInfoRecord::CreateFrom(
    const ModuleInfo& info,
    PersistentMemoryAllocator* allocator) {
  Pickle pickler;
  pickler.WriteString(info.file);
  pickler.WriteString(info.debug_file);
  // The record keeps the pickle's size in 16 bits: a longer one could not
  // be read back.
  if (pickler.size() > std::numeric_limits<uint16_t>::max())
    return nullptr;
  // The pickle begins inside the struct's last byte: 40 bytes of pickle need 79 + 40 = 119. The
  // maximum keeps the record at least as large as the struct itself.
  const size_t required =
      std::max(offsetof(ModuleInfoRecord, pickle) + pickler.size(),
               sizeof(ModuleInfoRecord));
  const Reference ref = allocator->Allocate(required, kPersistentTypeId);
  ModuleInfoRecord* record = static_cast<ModuleInfoRecord*>(
      allocator->GetBlockData(ref, kPersistentTypeId, required));
  if (!record)
    return nullptr;

  // Nobody sees the record before it is made iterable: plain writes.
  record->size = info.size;
  record->timestamp = info.timestamp;
  record->age = info.age;
  memcpy(record->identifier, info.identifier, sizeof(record->identifier));
  memcpy(record->pickle, pickler.data(), pickler.size());
  record->pickle_size = static_cast<uint16_t>(pickler.size());
  // The counter must hold its starting value before UpdateFrom, which refuses to work on a record
  // whose busy bit is set.
  Store(record->changes, uint32_t{0});
  record->owner.Release_Initialize();
  // Fills in the loaded flag, the address and the load time, which are the fields that later
  // updates change too. It leaves the counter at 1.
  record->UpdateFrom(info);
  return record;
}

// Uses the top bit of `changes` as a lock that is tried and not waited for: if another writer
// holds it, the update is dropped and the result is false. The size, the identifier and the names
// stay as CreateFrom wrote them.
bool ModuleInfoRecord::UpdateFrom(const ModuleInfo& info) {
  std::atomic_ref<uint32_t> counter(changes);
  uint32_t current = counter.load(std::memory_order_acquire);
  if (current & kModuleInformationChanging)
    return false;
  // Fails if another writer took the bit or finished an update since the load above.
  if (!counter.compare_exchange_strong(current,
                                       current | kModuleInformationChanging,
                                       std::memory_order_acq_rel)) {
    return false;
  }

  Store(loaded, static_cast<uint8_t>(info.is_loaded ? 1 : 0));
  Store(address, uint64_t{info.address});
  Store(load_time, Time::Now().ToInternalValue());

  // The count wraps within the low 31 bits: reaching the busy bit would
  // make the record look busy for ever.
  uint32_t busy = current | kModuleInformationChanging;
  // A count of 5 became 5 with the busy bit and now becomes 6; 0x7FFFFFFF goes back to 0. The
  // exchange, unlike a store, leaves the counter alone if something else, such as a clearing of
  // the record, changed it meanwhile.
  counter.compare_exchange_strong(busy,
                                  (current + 1) & ~kModuleInformationChanging,
                                  std::memory_order_acq_rel);
  return true;
}

// record_size must be the number of bytes that can really be read at this record, as the lengths
// found inside are tested against it. When the result is false, some fields of `info` may already
// be set.
bool ModuleInfoRecord::DecodeTo(ModuleInfo* info, size_t record_size) const {
  if (record_size < offsetof(ModuleInfoRecord, pickle))
    return false;

  const uint32_t current = Load(changes, std::memory_order_acquire);
  info->is_loaded = Load(loaded) != 0;
  info->address = static_cast<uintptr_t>(Load(address));
  info->load_time = Load(load_time);
  std::atomic_thread_fence(std::memory_order_acquire);
  // An update was under way or finished during the three loads, so they may not belong together.
  // The module is then reported as not loaded, and the rest of the record, which updates do not
  // touch, is still decoded.
  if ((current & kModuleInformationChanging) || Load(changes) != current)
    info->is_loaded = false;

  info->size = static_cast<size_t>(Load(size));
  info->timestamp = Load(timestamp);
  info->age = Load(age);
  CopyBytesFromSegment(reinterpret_cast<char*>(info->identifier),
                       reinterpret_cast<const char*>(identifier),
                       sizeof(info->identifier));

  const size_t stored_pickle_size = Load(pickle_size);
  // The length comes from the segment and is tested before the copy, which would otherwise read
  // past the record's end.
  if (record_size < offsetof(ModuleInfoRecord, pickle) + stored_pickle_size)
    return false;
  // A copy, so that a writer elsewhere cannot change it while it is parsed.
  std::string pickle_copy(stored_pickle_size, '\0');
  CopyBytesFromSegment(pickle_copy.data(), pickle, stored_pickle_size);
  Pickle pickler(pickle_copy.data(), pickle_copy.size());
  PickleIterator iter(pickler);
  // The two strings must be read in the order in which CreateFrom wrote them.
  return iter.ReadString(&info->file) && iter.ReadString(&info->debug_file);
}

// GlobalActivityTracker -------------------------------------------------------

// The calling thread's tracker, made by a global tracker, which gets its
// record back when the thread ends.
class GlobalActivityTracker::ManagedActivityTracker
    : public ThreadActivityTracker {
 public:
  ManagedActivityTracker(GlobalActivityTracker* owner,
                         Reference mem_reference,
                         void* base,
                         size_t size)
      : ThreadActivityTracker(base, size),
        owner_(owner),
        mem_reference_(mem_reference),
        mem_base_(base) {
    owner_->thread_tracker_count_.fetch_add(1, std::memory_order_relaxed);
  }

  // Gives the record back whichever way the tracker ends: at thread exit, on replacement, on
  // release in tests, or right after construction when the record was refused. The owner must
  // still exist, as its lock and allocator are used here.
  ~ManagedActivityTracker() override {
    owner_->thread_tracker_count_.fetch_sub(1, std::memory_order_relaxed);
    AutoLock lock(owner_->thread_tracker_allocator_lock_);
    owner_->thread_tracker_allocator_.ReleaseObjectReference(mem_reference_);
  }

 private:
  GlobalActivityTracker* const owner_;
  const Reference mem_reference_;
  void* const mem_base_;
};

namespace {

// A free process-data record (one a dead process left), else a new one.
void* TakeProcessDataRecord(PersistentMemoryAllocator* allocator) {
  PersistentMemoryAllocator::Iterator iter(allocator);
  Reference ref = 0;
  while ((ref = iter.GetNextOfType(
              GlobalActivityTracker::kTypeIdProcessDataRecordFree)) != 0) {
    // Several processes may walk the same segment, so the type change decides who gets the record.
    // On failure the walk goes on; if it ends without success, ref is 0 and a new record is
    // allocated.
    if (allocator->ChangeType(
            ref, GlobalActivityTracker::kTypeIdProcessDataRecord,
            GlobalActivityTracker::kTypeIdProcessDataRecordFree, false)) {
      break;
    }
  }
  if (!ref) {
    ref = allocator->Allocate(GlobalActivityTracker::kProcessDataSize,
                              GlobalActivityTracker::kTypeIdProcessDataRecord);
  }
  return allocator->GetBlockData(
      ref, GlobalActivityTracker::kTypeIdProcessDataRecord,
      GlobalActivityTracker::kProcessDataSize);
}

// Written by SetProcessPhase and looked up in an ended process's data by CleanupAfterProcess, so
// both ends have to use the same key.
constexpr char kProcessPhaseDataKey[] = "process-phase";

// Opens `path` for a new segment, discarding what the file held, without
// following a symbolic link there: a planted link would otherwise make the
// tracker truncate and map whatever it names.
File CreateTruncatedFileNoFollow(const FilePath& path) {
  // O_NOFOLLOW makes open fail if the last part of the path is a symbolic link; links in the
  // directories before it are still followed. The mode lets only the owner read and write a newly
  // created file.
  const int fd = base::internal::RetryOnEintr([&] {
    return open(path.value().c_str(),
                O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                S_IRUSR | S_IWUSR);
  });
  if (fd < 0)
    return File(File::GetLastFileError());
  return File(ScopedFD(fd));
}

}  // namespace

GlobalActivityTracker::GlobalActivityTracker(
    std::unique_ptr<PersistentMemoryAllocator> allocator,
    int stack_depth,
    int64_t process_id)
    : allocator_(std::move(allocator)),
      stack_memory_size_(ThreadActivityTracker::SizeForStackDepth(stack_depth)),
      process_id_(process_id ? process_id : GetCurrentProcId()),
      this_thread_tracker_(&OnTLSDestroy),
      thread_tracker_allocator_(allocator_.get(),
                                kTypeIdActivityTracker,
                                kTypeIdActivityTrackerFree,
                                stack_memory_size_,
                                kCachedThreadMemories,
                                /*make_iterable=*/true),
      user_data_allocator_(allocator_.get(),
                           kTypeIdUserDataRecord,
                           kTypeIdUserDataRecordFree,
                           kUserDataSize,
                           kCachedUserDataMemories,
                           /*make_iterable=*/true),
      process_data_(TakeProcessDataRecord(allocator_.get()),
                    kProcessDataSize,
                    process_id_) {
  // Done in the constructor body, when the members exist, and with release order so that a thread
  // that finds the pointer also sees them. This also means that merely constructing a tracker
  // installs it.
  internal::g_global_activity_tracker.store(this, std::memory_order_release);

  // The address is null if no process-data record could be had. Otherwise the record already has
  // its owner header here, so whoever finds it by iterating sees an initialised record.
  if (const void* base = process_data_.GetBaseAddress()) {
    allocator_->MakeIterable(
        allocator_->GetAsReference(base, kTypeIdProcessDataRecord));
  }
  // Gives each tracked process a phase from the start. CleanupAfterProcess reports 0 when it finds
  // no phase, which thus stays distinct from 1.
  SetProcessPhase(1);
}

GlobalActivityTracker::~GlobalActivityTracker() {
  // Its record goes back while the record allocator and its lock exist.
  ReleaseTrackerForCurrentThreadForTesting();
  // Clears the pointer only if it still names this tracker, as it no longer does after
  // ReleaseForTesting. Trackers of other threads use this object in their destructors, so they
  // have to be gone already.
  GlobalActivityTracker* self = this;
  internal::g_global_activity_tracker.compare_exchange_strong(
      self, nullptr, std::memory_order_acq_rel);
}

// static
void GlobalActivityTracker::CreateWithAllocator(
    std::unique_ptr<PersistentMemoryAllocator> allocator,
    int stack_depth,
    int64_t process_id) {
  // Owned through the process-wide pointer from here on.
  GlobalActivityTracker* global =
      new GlobalActivityTracker(std::move(allocator), stack_depth, process_id);
  // The result may be null, for instance when the segment is too small. The tracker stays
  // installed, and scopes that are allowed to will try again to create one.
  global->CreateTrackerForCurrentThread();
}

// static
bool GlobalActivityTracker::CreateWithLocalMemory(size_t size,
                                                  uint64_t id,
                                                  StringPiece name,
                                                  int stack_depth,
                                                  int64_t process_id) {
  CreateWithAllocator(
      std::make_unique<LocalPersistentMemoryAllocator>(size, id, name),
      stack_depth, process_id);
  return true;
}

// static
bool GlobalActivityTracker::CreateWithFile(const FilePath& file_path,
                                           size_t size,
                                           uint64_t id,
                                           StringPiece name,
                                           int stack_depth) {
  File file = CreateTruncatedFileNoFollow(file_path);
  if (!file.IsValid())
    return false;
  auto mapped_file = std::make_unique<MemoryMappedFile>();
  // The file was just truncated, so it has to be extended to `size` before it can be mapped in
  // full.
  if (!mapped_file->Initialize(std::move(file), {0, size},
                               MemoryMappedFile::READ_WRITE_EXTEND)) {
    return false;
  }
  // Tested before the allocator is built on the mapping, so that an unsuitable file ends in false
  // and nothing is installed.
  if (!FilePersistentMemoryAllocator::IsFileAcceptable(*mapped_file, false))
    return false;
  CreateWithAllocator(std::make_unique<FilePersistentMemoryAllocator>(
                          std::move(mapped_file), size, id, name, false),
                      stack_depth, 0);
  return true;
}

// static
bool GlobalActivityTracker::CreateWithSharedMemory(
    WritableSharedMemoryMapping mapping,
    uint64_t id,
    StringPiece name,
    int stack_depth) {
  if (!mapping.IsValid() ||
      !WritableSharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
          mapping)) {
    return false;
  }
  CreateWithAllocator(std::make_unique<WritableSharedPersistentMemoryAllocator>(
                          std::move(mapping), id, name),
                      stack_depth, 0);
  return true;
}

// static
void GlobalActivityTracker::SetForTesting(
    std::unique_ptr<GlobalActivityTracker> tracker) {
  // The constructor installs the tracker by itself, so a newly constructed one fails this check.
  // It has to be a tracker that ReleaseForTesting took out before.
  CHECK(!subtle::NoBarrier_Load(&g_tracker_));
  g_tracker_.store(tracker.release(), std::memory_order_release);
}

// static
std::unique_ptr<GlobalActivityTracker>
GlobalActivityTracker::ReleaseForTesting() {
  GlobalActivityTracker* tracker = Get();
  if (!tracker)
    return nullptr;
  // Only the calling thread's record goes back here, and it goes while the tracker is still
  // installed.
  tracker->ReleaseTrackerForCurrentThreadForTesting();
  g_tracker_.store(nullptr, std::memory_order_release);
  return std::unique_ptr<GlobalActivityTracker>(tracker);
}

ThreadActivityTracker*
GlobalActivityTracker::GetOrCreateTrackerForCurrentThread() {
  if (ThreadActivityTracker* tracker = GetTrackerForCurrentThread())
    return tracker;
  return CreateTrackerForCurrentThread();
}

// Returns null if the thread's storage is gone, the segment has no room or the record is not
// usable. On success the thread's local storage owns the tracker, and OnTLSDestroy deletes it.
ThreadActivityTracker* GlobalActivityTracker::CreateTrackerForCurrentThread() {
  if (ThreadLocalStorage::HasBeenDestroyed())
    return nullptr;

  Reference mem_reference = 0;
  {
    // The lock is held only while the reference is fetched. If the record is refused further down,
    // the tracker's destructor takes the same lock, which would deadlock if it were still held.
    AutoLock lock(thread_tracker_allocator_lock_);
    mem_reference = thread_tracker_allocator_.GetObjectReference();
  }
  if (!mem_reference)
    return nullptr;
  void* mem_base = allocator_->GetBlockData(
      mem_reference, kTypeIdActivityTracker, stack_memory_size_);
  if (!mem_base)
    return nullptr;

  auto tracker = std::make_unique<ManagedActivityTracker>(
      this, mem_reference, mem_base, stack_memory_size_);
  // A record that is not this thread's to use (it held someone's data):
  // given back, which clears it, and the thread goes untracked for now.
  if (!tracker->IsValid())
    return nullptr;

  // The slot names the new tracker before an old one goes: giving the old
  // record back takes a lock, whose activity would go onto the thread's
  // current tracker.
  ManagedActivityTracker* previous =
      static_cast<ManagedActivityTracker*>(this_thread_tracker_.Get());
  this_thread_tracker_.Set(tracker.get());
  delete previous;
  return tracker.release();
}

void GlobalActivityTracker::ReleaseTrackerForCurrentThreadForTesting() {
  ManagedActivityTracker* tracker =
      static_cast<ManagedActivityTracker*>(this_thread_tracker_.Get());
  if (!tracker)
    return;
  // Cleared first: giving the record back takes a lock, which must not
  // record onto the tracker being deleted.
  this_thread_tracker_.Set(nullptr);
  delete tracker;
}

// static
void GlobalActivityTracker::OnTLSDestroy(void* value) {
  // The slot holds a void pointer made from a ManagedActivityTracker pointer, so it has to be cast
  // back to exactly that type.
  delete static_cast<ManagedActivityTracker*>(value);
}

void GlobalActivityTracker::SetBackgroundTaskRunner(
    scoped_refptr<SequencedTaskRunner> runner) {
  AutoLock lock(global_tracker_lock_);
  background_task_runner_ = std::move(runner);
}

void GlobalActivityTracker::SetProcessExitCallback(
    ProcessExitCallback callback) {
  AutoLock lock(global_tracker_lock_);
  process_exit_callback_ = std::move(callback);
}

void GlobalActivityTracker::RecordProcessLaunch(int64_t process_id,
                                                StringPiece command_line) {
  AutoLock lock(global_tracker_lock_);
  // emplace keeps an entry that exists. Without the erase, a process that got the id of an earlier
  // one whose exit was not recorded would keep the old command line.
  known_processes_.erase(process_id);
  known_processes_.emplace(process_id, std::string(command_line));
}

void GlobalActivityTracker::RecordProcessLaunch(int64_t process_id,
                                                StringPiece executable,
                                                StringPiece arguments) {
  std::string command_line;
  // An executable "/opt/my app/run" with the argument "-v" is recorded with quotes around the
  // path, so that its space is not taken for the end of the program name.
  if (executable.find(' ') != StringPiece::npos) {
    command_line.append("\"").append(executable).append("\" ");
  } else {
    command_line.append(executable).append(" ");
  }
  command_line.append(arguments);
  RecordProcessLaunch(process_id, command_line);
}

// Takes the process off the known list at once and does the rest on the background runner if one
// is set and this is not already its sequence. Otherwise the cleanup runs here, before the call
// returns.
void GlobalActivityTracker::RecordProcessExit(int64_t process_id,
                                              int exit_code) {
  scoped_refptr<SequencedTaskRunner> task_runner;
  std::string command_line;
  {
    // Released before the cleanup, which takes the same lock when it runs directly.
    AutoLock lock(global_tracker_lock_);
    task_runner = background_task_runner_;
    auto found = known_processes_.find(process_id);
    if (found != known_processes_.end()) {
      command_line = std::move(found->second);
      known_processes_.erase(found);
    }
  }

  // Taken now and not in the task: until the task runs, a new process may have got the same id,
  // and its records, created after this stamp, must be left alone.
  const int64_t exit_stamp = Time::Now().ToInternalValue();
  if (task_runner && !task_runner->RunsTasksInCurrentSequence()) {
    // The task holds an unretained pointer, so the tracker has to outlive it.
    task_runner->PostTask(
        FROM_HERE,
        BindOnce(&GlobalActivityTracker::CleanupAfterProcess, Unretained(this),
                 process_id, exit_stamp, exit_code, std::move(command_line)));
    return;
  }
  CleanupAfterProcess(process_id, exit_stamp, exit_code,
                      std::move(command_line));
}

namespace {
// Whether the record at `memory` (at least an owner header) was made by
// `process_id` before `exit_stamp`: made by the process that ended, not by
// a later one that got the same id.
bool OwnedByEndedProcess(const void* memory,
                         int64_t process_id,
                         int64_t exit_stamp) {
  int64_t owner_id = 0;
  int64_t create_stamp = 0;
  // The header must be stable while it is read, the id must match, and the record must be older
  // than the exit. A record stamped at the very moment of the exit is not counted as the ended
  // process's.
  return OwningProcess::GetOwningProcessId(memory, &owner_id, &create_stamp) &&
         owner_id == process_id && create_stamp < exit_stamp;
}
}  // namespace

// Works in two passes. The first reads the process data for the callback; the second frees the
// records and clears them, so it has to come last.
void GlobalActivityTracker::CleanupAfterProcess(int64_t process_id,
                                                int64_t exit_stamp,
                                                int exit_code,
                                                std::string command_line) {
  ProcessExitCallback exit_callback;
  {
    // Copied under the lock and run without it, so that the callback may itself call methods that
    // take the lock.
    AutoLock lock(global_tracker_lock_);
    exit_callback = process_exit_callback_;
  }

  if (!exit_callback.is_null()) {
    ActivityUserData::Snapshot process_data;
    PersistentMemoryAllocator::Iterator iter(allocator_.get());
    while (Reference ref = iter.GetNextOfType(kTypeIdProcessDataRecord)) {
      const void* memory = allocator_->GetBlockData(
          ref, kTypeIdProcessDataRecord, sizeof(OwningProcess));
      if (!memory || !OwnedByEndedProcess(memory, process_id, exit_stamp))
        continue;
      // Read as a reader: the record is the dead process's.
      ActivityUserData reader(memory, allocator_->GetAllocSize(ref),
                              kReadOnlyRecord);
      // A failed snapshot is reported as empty data; the callback runs all the same, as it does
      // when no record was found.
      if (!reader.CreateSnapshot(&process_data))
        process_data.clear();
      break;
    }
    int process_phase = 0;
    auto phase = process_data.find(kProcessPhaseDataKey);
    if (phase != process_data.end())
      process_phase = static_cast<int>(phase->second.GetInt());
    exit_callback.Run(process_id, Time::FromInternalValue(exit_stamp),
                      exit_code, process_phase, command_line,
                      std::move(process_data));
  }

  // The ended process's records become free records for reuse.
  PersistentMemoryAllocator::Iterator iter(allocator_.get());
  uint32_t type = 0;
  while (Reference ref = iter.GetNext(&type)) {
    // Only these types begin with an owner header. Reading one from another record, a log message
    // for example, would take its text for an id and a stamp.
    switch (type) {
      case ModuleInfoRecord::kPersistentTypeId:
      case kTypeIdActivityTracker:
      case kTypeIdUserDataRecord:
      case kTypeIdProcessDataRecord:
        break;
      default:
        continue;
    }
    const void* memory =
        allocator_->GetBlockData(ref, type, sizeof(OwningProcess));
    if (!memory || !OwnedByEndedProcess(memory, process_id, exit_stamp))
      continue;
    // The free type is the complement of the live one, so the free-type constants that the record
    // searches use must have that value. The change names the old type, so it does nothing if
    // another process was faster.
    allocator_->ChangeType(ref, ~type, type, /*clear=*/true);
  }
}

void GlobalActivityTracker::SetProcessPhase(int phase) {
  // Widened to 64 bits because CreateSnapshot leaves out a signed value whose room is less than 8
  // bytes.
  const int64_t value = phase;
  process_data_.Set(kProcessPhaseDataKey, ActivityUserData::USER_VALUE_SIGNED,
                    &value, sizeof(value));
}

void GlobalActivityTracker::RecordLogMessage(StringPiece message) {
  // The NUL after the text is the record's zero fill.
  const Reference ref =
      allocator_->Allocate(message.size() + 1, kTypeIdGlobalLogMessage);
  char* memory = static_cast<char*>(allocator_->GetBlockData(
      ref, kTypeIdGlobalLogMessage, message.size() + 1));
  if (!memory)
    return;
  // The text is in place before the record becomes iterable, so a reader walking the segment does
  // not meet a half-written message. Without room in the segment the message is dropped.
  memcpy(memory, message.data(), message.size());
  allocator_->MakeIterable(ref);
}

void GlobalActivityTracker::RecordModuleInfo(const ModuleInfo& info) {
  AutoLock lock(modules_lock_);
  auto found = modules_.find(info.file);
  if (found != modules_.end()) {
    // A module seen before, say one that is now unloaded, keeps its record and only changes its
    // state. The result is ignored, so an update that meets a busy record is lost.
    found->second->UpdateFrom(info);
    return;
  }
  ModuleInfoRecord* record =
      ModuleInfoRecord::CreateFrom(info, allocator_.get());
  if (!record)
    return;
  allocator_->MakeIterable(
      allocator_->GetAsReference(record, ModuleInfoRecord::kPersistentTypeId));
  // The map keeps a pointer into the segment, which is valid as long as allocator_ exists. A
  // record that could not be created is not entered, so the next call for that file tries again.
  modules_.emplace(info.file, record);
}

void GlobalActivityTracker::RecordException(const void* program_counter,
                                            const void* origin,
                                            uint32_t code) {
  if (ThreadLocalStorage::HasBeenDestroyed())
    return;
  // Does not create a tracker: an exception on a thread that has none is not recorded.
  ThreadActivityTracker* tracker = GetTrackerForCurrentThread();
  if (!tracker)
    return;
  tracker->RecordExceptionActivity(program_counter, origin,
                                   Activity::ACTIVITY_EXCEPTION,
                                   ActivityData::ForException(code));
}

void GlobalActivityTracker::MarkDeleted() {
  // Only marks the segment's state for those who read it; the memory stays in use by this tracker.
  allocator_->SetMemoryState(PersistentMemoryAllocator::SEGMENT_DELETED);
}

// Scopes ----------------------------------------------------------------------

void ScopedActivityBase::BeginTracked(GlobalActivityTracker* global,
                                      const void* program_counter,
                                      const void* origin,
                                      Activity::Type type,
                                      const ActivityData& data,
                                      bool may_create_tracker) {
  // While the thread's local storage is torn down, its tracker either is
  // still there (and records), or is gone and reads as null; no new one is
  // made then (CreateTrackerForCurrentThread refuses), as it would never be
  // given back. So the common path needs no test of its own.
  ThreadActivityTracker* tracker = global->GetTrackerForCurrentThread();
  if (!tracker) [[unlikely]] {
    if (!may_create_tracker)
      return;
    tracker = global->CreateTrackerForCurrentThread();
    if (!tracker)
      return;
  }
  // Set only when an activity is really pushed. End follows this pointer without a test, so it may
  // be called only for a scope that has one.
  tracker_ = tracker;
  activity_id_ = tracker->PushActivity(program_counter, origin, type, data);
}

void ScopedActivityBase::End() {
  // The lock is taken only for an activity that has user data. Lock acquisitions get none from
  // GetUserData, so ending such a scope takes no lock here and cannot lead to another tracked
  // acquisition.
  if (tracker_->HasUserData(activity_id_)) {
    if (GlobalActivityTracker* global = GlobalActivityTracker::Get()) {
      AutoLock lock(global->user_data_allocator_lock_);
      tracker_->ReleaseUserData(activity_id_, &global->user_data_allocator_);
    }
  }
  user_data_.reset();
  // Comes last: once popped, the slot belongs to the next push, and the reference to the user data
  // could no longer be read from it.
  tracker_->PopActivity(activity_id_);
}

// Creates the record on the first call and returns the same object afterwards, so scopes that
// attach nothing cost no record. End destroys the object, so the reference must not be kept beyond
// it.
ActivityUserData& ScopedActivityBase::user_data() {
  if (user_data_)
    return *user_data_;
  GlobalActivityTracker* global = GlobalActivityTracker::Get();
  if (tracker_ && global) {
    AutoLock lock(global->user_data_allocator_lock_);
    user_data_ =
        tracker_->GetUserData(activity_id_, &global->user_data_allocator_);
  } else {
    // A scope that is not tracked still gets an object, one without memory, so callers can set
    // values without asking first.
    user_data_ = std::make_unique<ActivityUserData>();
  }
  return *user_data_;
}

void ScopedTaskRunActivity::BeginForTask(const void* program_counter,
                                         const PendingTask& task) {
  // The origin is the place that posted the task and not the one that runs it, so a reader can
  // tell where the work came from.
  Begin(program_counter, task.posted_from.program_counter(),
        Activity::ACTIVITY_TASK_RUN, ActivityData::ForTask(task.sequence_num));
}

void ScopedThreadJoinActivity::BeginForThread(
    const void* program_counter,
    const PlatformThreadHandle* thread) {
  // ThreadActivityTracker stores its own thread's handle in the same form, so a reader can match
  // the joined thread to its record.
  Begin(program_counter, nullptr, Activity::ACTIVITY_THREAD_JOIN,
        ActivityData::ForThread(NativeHandleValue(thread->platform_handle())));
}

void ScopedProcessWaitActivity::BeginForProcess(const void* program_counter,
                                                const Process* process) {
  Begin(program_counter, nullptr, Activity::ACTIVITY_PROCESS_WAIT,
        ActivityData::ForProcess(process->Pid()));
}

}  // namespace debug
}  // namespace base
