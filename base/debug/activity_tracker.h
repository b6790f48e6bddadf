// The activity tracker: what each thread of a process is doing (running a
// task, acquiring a lock, waiting on an event, joining a thread, waiting
// for a process, or an action the caller names), plus process-wide facts
// (the process phase, fatal log messages, loaded modules, exceptions,
// launched children), kept in records of a persistent memory segment so
// that another process, or a crash reporter after the process died, can
// read them.
//
// Nothing creates the tracker on its own. A program that wants tracking
// creates it once, early:
//
//   GlobalActivityTracker::CreateWithFile(path, 1 << 20, id, "Activity", 4);
//
// From then on every scope below records onto its thread's stack:
//
//   void Lock::AcquireWithTracker() {
//     debug::ScopedLockAcquireActivity activity(GetProgramCounter(), this);
//     pthread_mutex_lock(...);
//   }
//
// While no tracker exists (the normal state) a scope reads one process-wide
// pointer, finds it null and is inert.
//
// Records are read by other processes: every layout below is fixed,
// little-endian, and checked with static_asserts in the .cc. Readers
// validate everything they read from a segment and never write to it.
#ifndef BASE_DEBUG_ACTIVITY_TRACKER_H_
#define BASE_DEBUG_ACTIVITY_TRACKER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/debug/activity_tracker_internal.h"
#include "base/memory/scoped_refptr.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/strings/string_piece.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"
#include "base/threading/thread_local_storage.h"
#include "base/time/time.h"

namespace base {

class FilePath;
class PlatformThreadHandle;
class Process;
class SequencedTaskRunner;
class WaitableEvent;
class WritableSharedMemoryMapping;
struct PendingTask;

namespace debug {

class ActivityUserData;
class GlobalActivityTracker;

// Selects the constructors that read a record another thread or process
// owns. A reader never writes: it leaves a fresh record alone (and reads it
// as empty) instead of initialising it, which on a read-only mapping would
// crash and on a writable one would corrupt the owner's record.
struct ReadOnlyRecord {
  explicit ReadOnlyRecord() = default;
};
inline constexpr ReadOnlyRecord kReadOnlyRecord{};

// The owner header, 24 bytes at the start of every thread, user-data and
// module record: who made the record and when. A record is reused by
// clearing it, so a changed data id, process id or stamp tells a reader
// that the record it was reading now belongs to someone else.
struct OwningProcess {
  // Claims the record for `process_id` (0: the global tracker's process,
  // else this one). The data id is stored last, so a reader that sees it
  // non-zero sees the rest.
  void Release_Initialize(int64_t process_id = 0);

  void SetOwningProcessIdForTesting(int64_t process_id, int64_t stamp);

  // The owner of the record at `memory` (8-aligned, at least 24 bytes):
  // false when the record was never claimed or changed owner while read.
  static bool GetOwningProcessId(const void* memory,
                                 int64_t* out_id,
                                 int64_t* out_stamp);

  uint32_t data_id;  // atomic; never 0 once claimed
  uint32_t padding;
  int64_t process_id;
  int64_t create_stamp;  // Time internal value
};

// What an activity is about: 64 bits whose meaning follows the activity's
// type.
struct ActivityData {
  static ActivityData ForGeneric(uint32_t id, int32_t info) {
    return {uint64_t{id} | (uint64_t{static_cast<uint32_t>(info)} << 32)};
  }
  static ActivityData ForTask(int64_t sequence_id) {
    return {static_cast<uint64_t>(sequence_id)};
  }
  static ActivityData ForLock(const void* lock) {
    return {reinterpret_cast<uintptr_t>(lock)};
  }
  static ActivityData ForEvent(const void* event) {
    return {reinterpret_cast<uintptr_t>(event)};
  }
  static ActivityData ForThread(uint64_t handle) { return {handle}; }
  static ActivityData ForProcess(int64_t process_id) {
    return {static_cast<uint64_t>(process_id)};
  }
  static ActivityData ForException(uint32_t code) { return {code}; }

  uint32_t generic_id() const { return static_cast<uint32_t>(raw); }
  int32_t generic_info() const { return static_cast<int32_t>(raw >> 32); }
  int64_t task_sequence_id() const { return static_cast<int64_t>(raw); }
  uint64_t address() const { return raw; }
  uint64_t thread_handle() const { return raw; }
  int64_t process_id() const { return static_cast<int64_t>(raw); }
  uint32_t exception_code() const { return static_cast<uint32_t>(raw); }

  uint64_t raw;
};

// Passed by address to an update, it leaves the data as it is.
extern const ActivityData kNoActivityData;

inline constexpr int kActivityCallStackSize = 10;

// One slot of a thread's activity stack (and the thread's last exception),
// 128 bytes.
struct Activity {
  // The high four bits name the category, the low four an action in it.
  enum Type : uint8_t {
    ACTIVITY_NONE = 0x00,  // empty slot; in an update: type unchanged
    ACTIVITY_TASK_RUN = 0x10,
    ACTIVITY_LOCK_ACQUIRE = 0x20,
    ACTIVITY_EVENT_WAIT = 0x30,
    ACTIVITY_THREAD_JOIN = 0x41,
    ACTIVITY_PROCESS_WAIT = 0x51,
    ACTIVITY_EXCEPTION = 0xE0,
    ACTIVITY_GENERIC = 0xF0,  // or-ed with a caller's action

    ACTIVITY_CATEGORY_MASK = 0xF0,
    ACTIVITY_ACTION_MASK = 0x0F,
  };

  int64_t time_internal;  // TimeTicks when begun; wall time in a snapshot
  uint64_t calling_address;
  uint64_t origin_address;
  // The first entry is 0; the others are not written.
  uint64_t call_stack[kActivityCallStackSize];
  uint32_t user_data_ref;  // 0 when none
  uint32_t user_data_id;   // the data id of that record's owner header
  uint8_t activity_type;
  uint8_t padding[7];
  ActivityData data;
};

// Named, typed values in one record of a segment, readable by another
// process with the tracker's other records: an activity's 1024-byte user
// data and the tracker's 4096-byte process data. One without memory (the
// default-constructed one, or one whose record could not be had) accepts
// every call and stores nothing.
//
//   uint64_t now = ...;
//   activity.user_data().Set("timestamp_us", ActivityUserData::
//                            USER_VALUE_UNSIGNED, &now, sizeof(now));
class ActivityUserData {
 public:
  enum ValueType : uint8_t {
    USER_VALUE_END = 0,  // ends the field records
    USER_VALUE_RAW = 1,
    USER_VALUE_RAW_REFERENCE = 2,  // {u64 address, u64 size} elsewhere
    USER_VALUE_STRING = 3,
    USER_VALUE_STRING_REFERENCE = 4,
    USER_VALUE_CHAR = 5,
    USER_VALUE_BOOL = 6,
    USER_VALUE_SIGNED = 7,
    USER_VALUE_UNSIGNED = 8,
  };

  // Longest value and name stored; longer ones are cut.
  static constexpr size_t kMaxValueSize = 0xFFF8;
  static constexpr size_t kMaxNameSize = 0xFF;

  // Bytes that live outside the record: an address in the writer's
  // process, never to be read through in another.
  struct ValueReference {
    uint64_t address = 0;
    uint64_t size = 0;
  };

  // One entry of a snapshot.
  class TypedValue {
   public:
    TypedValue();
    TypedValue(const TypedValue&);
    TypedValue& operator=(const TypedValue&);
    ~TypedValue();

    ValueType type() const { return type_; }
    // Copied bytes or text.
    const std::string& Get() const { return long_value_; }
    const std::string& GetString() const { return long_value_; }
    int64_t GetInt() const { return static_cast<int64_t>(short_value_); }
    uint64_t GetUint() const { return short_value_; }
    bool GetBool() const { return short_value_ != 0; }
    char GetChar() const { return static_cast<char>(short_value_); }
    ValueReference GetReference() const { return reference_; }
    ValueReference GetStringReference() const { return reference_; }

   private:
    friend class ActivityUserData;

    ValueType type_ = USER_VALUE_END;
    uint64_t short_value_ = 0;
    std::string long_value_;
    ValueReference reference_;
  };

  using Snapshot = std::map<std::string, TypedValue>;

  // Memory-less.
  ActivityUserData();
  // Over the record of `size` bytes at `memory` (8-aligned), claiming it
  // for `process_id` (0: as OwningProcess) when it is fresh; memory-less
  // when `memory` is null, unaligned or smaller than the owner header.
  ActivityUserData(void* memory, size_t size, int64_t process_id = 0);
  // A reader of someone else's record: never writes, and is memory-less
  // when the record was never claimed. Set stores nothing.
  ActivityUserData(const void* memory, size_t size, ReadOnlyRecord);
  ActivityUserData(const ActivityUserData&) = delete;
  ActivityUserData& operator=(const ActivityUserData&) = delete;
  virtual ~ActivityUserData();

  // Stores or overwrites the value of `name` (at most 255 bytes; a value at
  // most kMaxValueSize bytes). An overwrite keeps the entry's first type
  // and room: a longer value is cut to it. Returns where the value lives in
  // the record, or null when nothing was stored (memory-less, or full).
  virtual void* Set(StringPiece name,
                    ValueType type,
                    const void* memory,
                    size_t size);
  // Set with the 16-byte record {address, size} of bytes that stay where
  // they are.
  void SetReference(StringPiece name,
                    ValueType type,
                    const void* memory,
                    size_t size);

  // Every value in the record, also those other writers added. False, and
  // an empty map, when memory-less or the record was found reused (the
  // object is memory-less from then on).
  bool CreateSnapshot(Snapshot* output_snapshot) const;

  // The record (its owner header); null when memory-less.
  const void* GetBaseAddress() const { return header_; }
  // The owner's data id as seen at construction; 0 when memory-less.
  uint32_t id() const { return orig_data_id_; }

  void SetOwningProcessIdForTesting(int64_t process_id, int64_t stamp);
  static bool GetOwningProcessId(const void* memory,
                                 int64_t* out_id,
                                 int64_t* out_stamp);

 private:
  struct FieldHeader;

  // Where one named value lives. `extent` is the most the value may hold;
  // every read and write of the value stays inside it.
  struct ValueInfo {
    ValueType type;
    char* memory;
    uint16_t* size_ptr;
    size_t extent;
  };

  void Initialize(void* memory, size_t size);
  // Indexes the field records written since the last call (by any
  // writer); becomes memory-less when the record changed owner.
  void ImportExistingData() const;
  void BecomeMemoryLess() const;

  mutable std::map<std::string, ValueInfo, std::less<>> values_;
  // The next free byte for a field record, and how many are left.
  mutable char* memory_ = nullptr;
  mutable size_t available_ = 0;
  mutable OwningProcess* header_ = nullptr;
  uint32_t orig_data_id_ = 0;
  int64_t orig_process_id_ = 0;
  int64_t orig_create_stamp_ = 0;
  const bool read_only_ = false;
};

// ActivityUserData whose writers may be on several threads: the process
// data, which any thread may set.
class ThreadSafeUserData : public ActivityUserData {
 public:
  ThreadSafeUserData(void* memory, size_t size, int64_t process_id = 0);
  ~ThreadSafeUserData() override;

  void* Set(StringPiece name,
            ValueType type,
            const void* memory,
            size_t size) override;

 private:
  Lock data_lock_;
};

// Hands out records of one type, reusing those given back: first from a
// small cache of references, then by finding records of the free type in
// the segment (also those a dead process left), and last by allocating.
// Not thread-safe: the global tracker uses each one under a lock of its
// own.
class ActivityTrackerMemoryAllocator {
 public:
  using Reference = PersistentMemoryAllocator::Reference;

  ActivityTrackerMemoryAllocator(PersistentMemoryAllocator* allocator,
                                 uint32_t object_type,
                                 uint32_t object_free_type,
                                 size_t object_size,
                                 size_t cache_size,
                                 bool make_iterable);
  ActivityTrackerMemoryAllocator(const ActivityTrackerMemoryAllocator&) =
      delete;
  ActivityTrackerMemoryAllocator& operator=(
      const ActivityTrackerMemoryAllocator&) = delete;
  ~ActivityTrackerMemoryAllocator();

  // A record of the object type (reused ones as they were given back,
  // that is zeroed), or 0 when the segment has none left.
  Reference GetObjectReference();
  // Retypes the record to the free type, zeroing it, and caches it.
  void ReleaseObjectReference(Reference ref);

  // The data of `ref` when it is a record of the object type and size.
  void* GetAsData(Reference ref) {
    return allocator_->GetBlockData(ref, object_type_, object_size_);
  }

  size_t cache_used() const { return cache_used_; }

 private:
  PersistentMemoryAllocator* const allocator_;
  const uint32_t object_type_;
  const uint32_t object_free_type_;
  const size_t object_size_;
  const size_t cache_size_;
  const bool make_iterable_;
  // Persists between calls, so that each search resumes where the last
  // stopped.
  PersistentMemoryAllocator::Iterator iterator_;
  std::unique_ptr<Reference[]> cache_values_;
  size_t cache_used_ = 0;
};

// One thread's record: a 224-byte header and a stack of Activity slots.
// Only the owning thread pushes, pops and changes activities; any thread
// or process may copy the record with CreateSnapshot, which retries while
// the owner changes it.
class ThreadActivityTracker {
 public:
  using ActivityId = uint32_t;

  static constexpr size_t kHeaderSize = 224;

  // Pushes on a tracker the caller supplies (nothing when it is null) for
  // the life of the scope.
  class ScopedActivity {
   public:
    ScopedActivity(ThreadActivityTracker* tracker,
                   const void* program_counter,
                   const void* origin,
                   Activity::Type type,
                   const ActivityData& data);
    ScopedActivity(const ScopedActivity&) = delete;
    ScopedActivity& operator=(const ScopedActivity&) = delete;
    ~ScopedActivity();

    // A type other than ACTIVITY_NONE replaces the type; data other than
    // kNoActivityData (by address) replaces the data.
    void Update(Activity::Type type, const ActivityData& data);

   private:
    ThreadActivityTracker* const tracker_;
    ActivityId activity_id_ = 0;
  };

  // A copy of a thread's record; times are wall times.
  struct Snapshot {
    Snapshot();
    ~Snapshot();

    std::string thread_name;
    int64_t create_stamp = 0;
    int64_t process_id = 0;
    int64_t thread_id = 0;
    // At most one per slot.
    std::vector<Activity> activity_stack;
    // May be larger than the list: activities beyond the slots are counted
    // only.
    uint32_t activity_stack_depth = 0;
    Activity last_exception = {};
  };

  // The owner's form, over the record of `size` bytes at `base`: a fresh
  // (zero) record is claimed for the calling thread; an existing one is
  // checked. Invalid when the memory is null, unaligned or below 480 bytes
  // (the header and two slots), or the record does not match.
  ThreadActivityTracker(void* base, size_t size);
  // A reader of another thread's record; never writes it. A fresh record
  // reads as invalid.
  ThreadActivityTracker(const void* base, size_t size, ReadOnlyRecord);
  ThreadActivityTracker(const ThreadActivityTracker&) = delete;
  ThreadActivityTracker& operator=(const ThreadActivityTracker&) = delete;
  // Leaves the record as it is.
  virtual ~ThreadActivityTracker();

  // The owner's stack operations. The id is the depth the activity was
  // pushed at; pops must come in reverse order of the pushes.
  ActivityId PushActivity(const void* program_counter,
                          const void* origin,
                          Activity::Type type,
                          const ActivityData& data);
  void ChangeActivity(ActivityId id,
                      Activity::Type type,
                      const ActivityData& data);
  void PopActivity(ActivityId id);
  bool IsRecorded(ActivityId id) const { return id < stack_slots_; }

  // User data for the activity: a 1024-byte record from `allocator`, whose
  // reference goes into the slot; memory-less for an unrecorded activity,
  // a lock acquisition, or when no record can be had.
  std::unique_ptr<ActivityUserData> GetUserData(
      ActivityId id,
      ActivityTrackerMemoryAllocator* allocator);
  bool HasUserData(ActivityId id) const;
  // Gives the activity's user-data record back to `allocator`.
  void ReleaseUserData(ActivityId id,
                       ActivityTrackerMemoryAllocator* allocator);

  // Writes the last-exception slot; the stack is not touched.
  void RecordExceptionActivity(const void* program_counter,
                               const void* origin,
                               Activity::Type type,
                               const ActivityData& data);

  bool IsValid() const;
  [[nodiscard]] bool CreateSnapshot(Snapshot* output_snapshot) const;

  const void* GetBaseAddress() const { return header_; }
  uint32_t stack_slots() const { return stack_slots_; }
  uint32_t GetDataVersionForTesting() const;
  void SetOwningProcessIdForTesting(int64_t process_id, int64_t stamp);
  static bool GetOwningProcessId(const void* memory,
                                 int64_t* out_id,
                                 int64_t* out_stamp);

  // The record size for a stack of `stack_depth` slots: 224 + 128 each.
  static size_t SizeForStackDepth(int stack_depth);

 private:
  struct Header;
  // Picks the constructor that only lays the object over the memory.
  struct OverMemory {};

  ThreadActivityTracker(Header* header, size_t size, OverMemory);

  // The header's own tests, without the construction-time verdict.
  bool HeaderLooksValid() const;
  std::unique_ptr<ActivityUserData> CreateUserDataForActivity(
      Activity* activity,
      ActivityTrackerMemoryAllocator* allocator);

  Header* const header_;
  Activity* const stack_;
  const uint32_t stack_slots_;
  bool valid_ = false;
};

// What a module is, as RecordModuleInfo takes it.
struct ModuleInfo {
  ModuleInfo();
  ModuleInfo(const ModuleInfo&);
  ModuleInfo& operator=(const ModuleInfo&);
  ~ModuleInfo();

  bool is_loaded = false;
  uintptr_t address = 0;
  int64_t load_time = 0;
  size_t size = 0;
  uint32_t timestamp = 0;
  uint32_t age = 0;
  uint8_t identifier[16] = {};
  std::string file;
  std::string debug_file;
};

// A module's record in the segment (type 0x05DB5F42), updated in place
// under its change counter for the life of the segment.
struct ModuleInfoRecord {
  static constexpr uint32_t kPersistentTypeId = 0x05DB5F42;
  // Set in the change counter while an update is in progress.
  static constexpr uint32_t kModuleInformationChanging = 0x80000000;

  // A new record in `allocator`, or null when it cannot be had (also when
  // the names do not fit the record's 16-bit pickle size).
  static ModuleInfoRecord* CreateFrom(const ModuleInfo& info,
                                      PersistentMemoryAllocator* allocator);
  // False, writing nothing, while another update is in progress.
  bool UpdateFrom(const ModuleInfo& info);
  // Reads the record, `record_size` bytes long (a segment's allocation
  // size); a module caught mid-update reads as not loaded.
  [[nodiscard]] bool DecodeTo(ModuleInfo* info, size_t record_size) const;

  OwningProcess owner;
  uint64_t address;
  int64_t load_time;
  uint64_t size;
  uint32_t timestamp;
  uint32_t age;
  uint8_t identifier[16];
  uint32_t changes;  // atomic
  uint16_t pickle_size;
  uint8_t loaded;
  // The file name and the debug file name, as a Pickle of two strings.
  char pickle[1];
};

// The optional process-wide owner of the activity records. It holds the
// segment, hands each thread its record on first need, lends user-data
// records to activities, keeps the process data ("process-phase") and
// records fatal log messages, modules, exceptions, launched children and
// their exits.
class GlobalActivityTracker {
 public:
  // Record types, and the free forms given-back records take.
  static constexpr uint32_t kTypeIdActivityTracker = 0x5D7381B3;
  static constexpr uint32_t kTypeIdUserDataRecord = 0x615EDDDA;
  static constexpr uint32_t kTypeIdProcessDataRecord = 0x615EDEDA;
  static constexpr uint32_t kTypeIdGlobalLogMessage = 0x4CF434FA;
  static constexpr uint32_t kTypeIdActivityTrackerFree =
      ~kTypeIdActivityTracker;
  static constexpr uint32_t kTypeIdUserDataRecordFree = ~kTypeIdUserDataRecord;
  static constexpr uint32_t kTypeIdProcessDataRecordFree =
      ~kTypeIdProcessDataRecord;

  static constexpr size_t kUserDataSize = 1024;
  static constexpr size_t kProcessDataSize = 4096;
  static constexpr size_t kCachedThreadMemories = 10;
  static constexpr size_t kCachedUserDataMemories = 10;

  // Told, on the background runner when there is one, that a recorded
  // child ended: its id, when its exit was recorded, its exit code, its
  // last phase, its command line and its process data.
  using ProcessExitCallback =
      RepeatingCallback<void(int64_t process_id,
                             Time exit_time,
                             int exit_code,
                             int process_phase,
                             const std::string& command_line,
                             ActivityUserData::Snapshot&& process_data)>;

  // Each builds the tracker, which becomes the process-wide one, and the
  // calling thread's record. `process_id` 0 is this process.
  static void CreateWithAllocator(
      std::unique_ptr<PersistentMemoryAllocator> allocator,
      int stack_depth,
      int64_t process_id);
  // `size`: 64 bytes to 1 GiB, a multiple of 8.
  static bool CreateWithLocalMemory(size_t size,
                                    uint64_t id,
                                    StringPiece name,
                                    int stack_depth,
                                    int64_t process_id);
  // A new file at `file_path` (what was there is discarded; a symbolic
  // link there is refused, never followed), `size` bytes long. False, and
  // nothing installed, when it cannot be made or mapped.
  [[nodiscard]] static bool CreateWithFile(const FilePath& file_path,
                                           size_t size,
                                           uint64_t id,
                                           StringPiece name,
                                           int stack_depth);
  [[nodiscard]] static bool CreateWithSharedMemory(
      WritableSharedMemoryMapping mapping,
      uint64_t id,
      StringPiece name,
      int stack_depth);

  // The process-wide tracker or null.
  static GlobalActivityTracker* Get() {
    return internal::GetGlobalActivityTracker();
  }

  // Installs `tracker`; fatal when one is installed.
  static void SetForTesting(std::unique_ptr<GlobalActivityTracker> tracker);
  // Uninstalls the tracker and hands it over, after deleting the calling
  // thread's record; other threads' records, and open scopes, must be
  // gone.
  static std::unique_ptr<GlobalActivityTracker> ReleaseForTesting();

  GlobalActivityTracker(const GlobalActivityTracker&) = delete;
  GlobalActivityTracker& operator=(const GlobalActivityTracker&) = delete;
  ~GlobalActivityTracker();

  PersistentMemoryAllocator* allocator() { return allocator_.get(); }
  int64_t process_id() const { return process_id_; }

  // The calling thread's tracker, or null when it has none yet.
  ThreadActivityTracker* GetTrackerForCurrentThread() {
    return static_cast<ThreadActivityTracker*>(this_thread_tracker_.Get());
  }
  ThreadActivityTracker* GetOrCreateTrackerForCurrentThread();
  // A new tracker for the calling thread, or null when no record is left
  // or the thread's local storage is being torn down.
  ThreadActivityTracker* CreateTrackerForCurrentThread();
  void ReleaseTrackerForCurrentThreadForTesting();
  int thread_tracker_count() const {
    return thread_tracker_count_.load(std::memory_order_relaxed);
  }

  // Where process-exit clean-ups run; on the calling thread while none is
  // set.
  void SetBackgroundTaskRunner(scoped_refptr<SequencedTaskRunner> runner);
  void SetProcessExitCallback(ProcessExitCallback callback);

  void RecordProcessLaunch(int64_t process_id, StringPiece command_line);
  void RecordProcessLaunch(int64_t process_id,
                           StringPiece executable,
                           StringPiece arguments);
  // Frees the ended process's records in the segment and tells the exit
  // callback, on the background runner when it is another sequence.
  void RecordProcessExit(int64_t process_id, int exit_code);

  void SetProcessPhase(int phase);
  // Keeps the text (a FATAL message) in the segment; nothing when it has
  // no room.
  void RecordLogMessage(StringPiece message);
  void RecordModuleInfo(const ModuleInfo& info);
  // Writes the calling thread's last-exception slot; nothing when the
  // thread has no record (none is made).
  void RecordException(const void* program_counter,
                       const void* origin,
                       uint32_t code);
  void MarkDeleted();

 private:
  friend class ScopedActivityBase;
  class ManagedActivityTracker;

  GlobalActivityTracker(std::unique_ptr<PersistentMemoryAllocator> allocator,
                        int stack_depth,
                        int64_t process_id);

  static void OnTLSDestroy(void* value);
  void CleanupAfterProcess(int64_t process_id,
                           int64_t exit_stamp,
                           int exit_code,
                           std::string command_line);

  const std::unique_ptr<PersistentMemoryAllocator> allocator_;
  const size_t stack_memory_size_;
  const int64_t process_id_;
  ThreadLocalStorage::Slot this_thread_tracker_;
  std::atomic<int> thread_tracker_count_{0};

  ActivityTrackerMemoryAllocator thread_tracker_allocator_
      GUARDED_BY(thread_tracker_allocator_lock_);
  Lock thread_tracker_allocator_lock_;

  ActivityTrackerMemoryAllocator user_data_allocator_
      GUARDED_BY(user_data_allocator_lock_);
  Lock user_data_allocator_lock_;

  ThreadSafeUserData process_data_;

  std::map<std::string, ModuleInfoRecord*, std::less<>> modules_
      GUARDED_BY(modules_lock_);
  Lock modules_lock_;

  Lock global_tracker_lock_;
  std::map<int64_t, std::string> known_processes_
      GUARDED_BY(global_tracker_lock_);
  scoped_refptr<SequencedTaskRunner> background_task_runner_
      GUARDED_BY(global_tracker_lock_);
  ProcessExitCallback process_exit_callback_ GUARDED_BY(global_tracker_lock_);
};

// The state every scope of the family holds, and its opening and closing.
// An untracked scope (the only kind while no tracker exists) has a null
// thread tracker; with no tracker, opening costs one pointer test and
// closing two.
class ScopedActivityBase {
 public:
  ScopedActivityBase(const ScopedActivityBase&) = delete;
  ScopedActivityBase& operator=(const ScopedActivityBase&) = delete;

  // The activity got a slot on the thread's activity stack.
  bool IsRecorded() const {
    return tracker_ && tracker_->IsRecorded(activity_id_);
  }

  // The activity's user data, made on first call: memory-less unless the
  // activity is recorded, is not a lock acquisition, and a record can be
  // had.
  ActivityUserData& user_data();

 protected:
  ScopedActivityBase() = default;
  ~ScopedActivityBase() {
    if (tracker_) [[unlikely]]
      End();
  }

  // Opens the scope; a thread without a record gets one.
  void Begin(const void* program_counter,
             const void* origin,
             Activity::Type type,
             const ActivityData& data) {
    if (GlobalActivityTracker* global = internal::GetGlobalActivityTracker())
        [[unlikely]] {
      BeginTracked(global, program_counter, origin, type, data, true);
    }
  }
  // Opens a lock scope: recording it must take no lock of its own, so a
  // thread without a record stays untracked.
  void BeginWithoutCreating(const void* program_counter,
                            Activity::Type type,
                            const ActivityData& data) {
    if (GlobalActivityTracker* global = internal::GetGlobalActivityTracker())
        [[unlikely]] {
      BeginTracked(global, program_counter, nullptr, type, data, false);
    }
  }

  void ChangeActivity(Activity::Type type, const ActivityData& data) {
    if (tracker_)
      tracker_->ChangeActivity(activity_id_, type, data);
  }

 private:
  void BeginTracked(GlobalActivityTracker* global,
                    const void* program_counter,
                    const void* origin,
                    Activity::Type type,
                    const ActivityData& data,
                    bool may_create_tracker);
  void End();

  ThreadActivityTracker* tracker_ = nullptr;
  // The depth the activity was pushed at; meaningful only with a tracker.
  ThreadActivityTracker::ActivityId activity_id_ = 0;
  std::unique_ptr<ActivityUserData> user_data_;
};

// A caller-named activity: type 0xF0 or-ed with a 4-bit action, with an id
// and an information word.
class ScopedActivity : public ScopedActivityBase {
 public:
  ScopedActivity(const void* program_counter,
                 uint8_t action,
                 uint32_t id,
                 int32_t info)
      : id_(id) {
    Begin(program_counter, nullptr, GenericType(action),
          ActivityData::ForGeneric(id, info));
  }

  void SetAction(uint8_t action) {
    ChangeActivity(GenericType(action), kNoActivityData);
  }
  void SetInfo(int32_t info) {
    ChangeActivity(Activity::ACTIVITY_NONE,
                   ActivityData::ForGeneric(id_, info));
  }
  void SetActionAndInfo(uint8_t action, int32_t info) {
    ChangeActivity(GenericType(action), ActivityData::ForGeneric(id_, info));
  }

 private:
  static Activity::Type GenericType(uint8_t action) {
    return static_cast<Activity::Type>(
        Activity::ACTIVITY_GENERIC | (action & Activity::ACTIVITY_ACTION_MASK));
  }

  const uint32_t id_;
};

// The scopes below take their data from types this header does not
// include: only the pointer test is inline.
class ScopedTaskRunActivity : public ScopedActivityBase {
 public:
  ScopedTaskRunActivity(const void* program_counter, const PendingTask& task) {
    if (internal::GetGlobalActivityTracker()) [[unlikely]]
      BeginForTask(program_counter, task);
  }

 private:
  void BeginForTask(const void* program_counter, const PendingTask& task);
};

class ScopedLockAcquireActivity : public ScopedActivityBase {
 public:
  ScopedLockAcquireActivity(const void* program_counter, const Lock* lock) {
    BeginWithoutCreating(program_counter, Activity::ACTIVITY_LOCK_ACQUIRE,
                         ActivityData::ForLock(lock));
  }
};

class ScopedEventWaitActivity : public ScopedActivityBase {
 public:
  ScopedEventWaitActivity(const void* program_counter,
                          const WaitableEvent* event) {
    Begin(program_counter, nullptr, Activity::ACTIVITY_EVENT_WAIT,
          ActivityData::ForEvent(event));
  }
};

class ScopedThreadJoinActivity : public ScopedActivityBase {
 public:
  ScopedThreadJoinActivity(const void* program_counter,
                           const PlatformThreadHandle* thread) {
    if (internal::GetGlobalActivityTracker()) [[unlikely]]
      BeginForThread(program_counter, thread);
  }

 private:
  void BeginForThread(const void* program_counter,
                      const PlatformThreadHandle* thread);
};

class ScopedProcessWaitActivity : public ScopedActivityBase {
 public:
  ScopedProcessWaitActivity(const void* program_counter,
                            const Process* process) {
    if (internal::GetGlobalActivityTracker()) [[unlikely]]
      BeginForProcess(program_counter, process);
  }

 private:
  void BeginForProcess(const void* program_counter, const Process* process);
};

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_ACTIVITY_TRACKER_H_
