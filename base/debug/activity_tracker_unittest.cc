/*
 * Exercises activity recording from both sides: a writer claims a record and fills it, and a
 * second object opened over the same bytes with kReadOnlyRecord takes snapshots of it. The cases
 * go from single records on the heap, through the allocator that recycles records, to the
 * process-wide tracker with its scopes and its clean-up after another process exits. That tracker
 * is shared state and SetForTesting refuses to install a second one, so a test has to release what
 * it installed before the next begins. The closing test kills a child process whose thread is
 * blocked in a lock and reads the file it left.
 */
#include "base/debug/activity_tracker.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cxxabi.h>
#include <atomic>
#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/files/file_path.h"
#include "base/files/file_test_util_for_testing.h"
#include "base/files/memory_mapped_file.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/memory/writable_shared_memory_region.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/pending_task.h"
#include "base/process/process.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/common/task_annotator.h"
#include "base/test/child_process_for_testing.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/time/time_override.h"

namespace base {
namespace debug {
namespace {

using Reference = PersistentMemoryAllocator::Reference;
using Snapshot = ThreadActivityTracker::Snapshot;

constexpr size_t kSegmentSize = 1 << 20;
// Four slots make a thread record of 736 bytes. Each slot adds 128, so the tests can derive other
// depths from that: two slots take 480 bytes.
constexpr int kStackDepth = 4;

// The global tracker of one test, over local memory; released (with the
// calling thread's record) when the test ends.
class ScopedGlobalTracker {
 public:
  // Uses EXPECT because gtest's ASSERT macros return from the function, which a constructor does
  // not allow. When creation fails the test is marked failed but goes on running.
  explicit ScopedGlobalTracker(int stack_depth = kStackDepth,
                               int64_t process_id = 0) {
    EXPECT_TRUE(GlobalActivityTracker::CreateWithLocalMemory(
        kSegmentSize, 0, "ActivityTrackerTest", stack_depth, process_id));
  }
  // A copy would release the tracker a second time when it was destroyed.
  ScopedGlobalTracker(const ScopedGlobalTracker&) = delete;
  ScopedGlobalTracker& operator=(const ScopedGlobalTracker&) = delete;
  ~ScopedGlobalTracker() { GlobalActivityTracker::ReleaseForTesting(); }

  // Looks the tracker up on each call and keeps no pointer of its own. After ReleaseForTesting it
  // returns null, so allocator() may only be called while a tracker is installed.
  GlobalActivityTracker* get() const { return GlobalActivityTracker::Get(); }
  PersistentMemoryAllocator* allocator() const { return get()->allocator(); }
};

// For states no event can report, such as a thread blocked inside a lock:
// yields until `condition` holds.
template <typename Condition>
void SpinUntil(Condition condition) {
  // There is no time limit: a condition that never comes true hangs the test. The condition is run
  // over and over on the calling thread while other threads change what it looks at, so it has to
  // read atomics or snapshots.
  while (!condition())
    PlatformThread::YieldCurrentThread();
}

// A view of the segment through an allocator object of its own, as another
// process would have.
std::unique_ptr<PersistentMemoryAllocator> ReaderOf(
    const PersistentMemoryAllocator& segment) {
  // The view borrows the memory, so it must not outlive the segment it was made from. The final
  // true opens it read-only; the const_cast is there only because the constructor takes a plain
  // pointer.
  return std::make_unique<PersistentMemoryAllocator>(
      const_cast<void*>(segment.data()), segment.size(), 0, 0, "", true);
}

// Snapshots of every thread record the reader finds that can be read.
std::vector<Snapshot> SnapshotThreads(const PersistentMemoryAllocator& reader) {
  // Records that were given back carry another type id, so the iterator passes them by. A record
  // whose snapshot fails is left out without a word, which is why callers check how many they got.
  std::vector<Snapshot> snapshots;
  PersistentMemoryAllocator::Iterator iter(&reader);
  while (Reference ref = iter.GetNextOfType(
             GlobalActivityTracker::kTypeIdActivityTracker)) {
    // The size comes from the allocation and not from kStackDepth, so records of any depth can be
    // read. The slot count follows from this size and has to match what the record says.
    const size_t size = reader.GetAllocSize(ref);
    const void* memory = reader.GetBlockData(
        ref, GlobalActivityTracker::kTypeIdActivityTracker, size);
    ThreadActivityTracker tracker(memory, size, kReadOnlyRecord);
    Snapshot snapshot;
    if (tracker.CreateSnapshot(&snapshot))
      snapshots.push_back(std::move(snapshot));
  }
  return snapshots;
}

// Uses the tracker only for its address and reads through a new read-only object, the way an
// outside reader does. The size must be the one the record was made with: another slot count makes
// the record invalid. If the snapshot fails the test is marked failed and the snapshot is still
// returned, so callers that index the stack depend on the success.
Snapshot SnapshotOf(const ThreadActivityTracker* tracker, size_t size) {
  ThreadActivityTracker reader(tracker->GetBaseAddress(), size,
                               kReadOnlyRecord);
  Snapshot snapshot;
  EXPECT_TRUE(reader.CreateSnapshot(&snapshot));
  return snapshot;
}

// A zero-filled, 8-aligned record of `size` bytes; ASan sees any read past
// its end.
struct RecordMemory {
  // Rounds up to whole words: 479 bytes take 60 words, which is 480 bytes. The empty parentheses
  // zero the words, and zeroed memory is what a writer takes for a fresh record to claim. In the
  // initialisers `size` is the parameter, so the order of the members does not matter.
  explicit RecordMemory(size_t size)
      : words(new uint64_t[(size + 7) / 8]()), size(size) {}
  void* data() { return words.get(); }
  char* bytes() { return reinterpret_cast<char*>(words.get()); }
  std::unique_ptr<uint64_t[]> words;
  size_t size;
};

// A zero page mapped read-only, as a reader of a file or shared segment
// sees a record.
struct ReadOnlyPage {
  // A failed mmap returns MAP_FAILED and not null, so tests compare with that before they use the
  // page.
  ReadOnlyPage()
      : memory(mmap(nullptr,
                    4096,
                    PROT_READ,
                    MAP_PRIVATE | MAP_ANONYMOUS,
                    -1,
                    0)) {}
  ~ReadOnlyPage() { munmap(memory, 4096); }
  void* memory;
};

// An empty range counts as all zero.
bool AllZero(const void* memory, size_t size) {
  const char* bytes = static_cast<const char*>(memory);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i])
      return false;
  }
  return true;
}

// ActivityUserData -----------------------------------------------------------

// Offsets in the record; field records start after the 24-byte owner.
constexpr size_t kFirstField = 24;

// The six bytes in front of a field's name: type at 0, name size at 1, value size at 2 and record
// size at 4. The members fall on these offsets without padding, so the six bytes can be copied
// whole, and a test can patch the value size alone at offset 2.
struct FieldLayout {
  uint8_t type;
  uint8_t name_size;
  uint16_t value_size;
  uint16_t record_size;
};

// Copies the bytes out, so the record is never accessed through a FieldLayout pointer.
FieldLayout FieldAt(RecordMemory& memory, size_t offset) {
  FieldLayout field;
  memcpy(&field, memory.bytes() + offset, 6);
  return field;
}

// Name and value are each rounded up to 8 bytes. For "timestamp_us" the header and name take 6 +
// 12 = 18, rounded to 24, and the 8-byte value ends the record at 32. For "text" they take 10,
// rounded to 16, and the 9-byte value is rounded to 16, again 32. For "a" they take 7, so a
// one-byte value fits at offset 7 of the same word.
TEST(ActivityUserDataTest, PacksValuesAsTheRecordFormatSays) {
  struct {
    const char* name;
    ActivityUserData::ValueType type;
    size_t value_size;
    size_t record_size;
    size_t value_offset;
  } kCases[] = {
      // A one-byte value in the padding after a short name.
      {"a", ActivityUserData::USER_VALUE_BOOL, 1, 8, 7},
      // No padding byte left: the value gets a word of its own.
      {"ab", ActivityUserData::USER_VALUE_BOOL, 1, 16, 8},
      {"timestamp_us", ActivityUserData::USER_VALUE_UNSIGNED, 8, 32, 24},
      {"text", ActivityUserData::USER_VALUE_STRING, 9, 32, 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordMemory memory(1024);
    ActivityUserData data(memory.data(), memory.size, 42);
    // Sixteen bytes cover the longest value size in the table, 9, so each case copies from inside
    // the array.
    const char value[16] = "0123456789";
    void* stored = data.Set(c.name, c.type, value, c.value_size);
    // Set returns the address of the stored value inside the record, which lets the test check the
    // placement directly. The field itself starts right after the owner header.
    ASSERT_EQ(memory.bytes() + kFirstField + c.value_offset, stored);
    const FieldLayout field = FieldAt(memory, kFirstField);
    EXPECT_EQ(c.type, field.type);
    EXPECT_EQ(strlen(c.name), field.name_size);
    EXPECT_EQ(c.value_size, field.value_size);
    EXPECT_EQ(c.record_size, field.record_size);
    EXPECT_EQ(0,
              memcmp(memory.bytes() + kFirstField + 6, c.name, strlen(c.name)));
    EXPECT_EQ(0, memcmp(stored, value, c.value_size));
  }
}

TEST(ActivityUserDataTest, ClaimsAFreshRecordAndSnapshotsEveryType) {
  RecordMemory memory(1024);
  ActivityUserData data(memory.data(), memory.size, 42);
  int64_t pid = 0;
  int64_t stamp = 0;
  // Constructing the writer over zeroed memory is what claimed the record, so the owner can
  // already be read from the raw bytes before any value is set.
  ASSERT_TRUE(
      ActivityUserData::GetOwningProcessId(memory.data(), &pid, &stamp));
  EXPECT_EQ(42, pid);
  EXPECT_NE(0u, data.id());

  // The zero in the middle shows that values are kept by length. The comparison below builds its
  // string with an explicit size of 3 for the same reason.
  const char raw[3] = {1, 0, 2};
  const char bool_value = 1;
  const char char_value = 'x';
  const int64_t signed_value = -5;
  const uint64_t unsigned_value = 0xFFFFFFFFFFull;
  // The reference stores only this address and the size, not the characters, so the snapshot is
  // compared with the pointer value and not with the text.
  static const char kElsewhere[] = "elsewhere";
  data.Set("raw", ActivityUserData::USER_VALUE_RAW, raw, 3);
  data.Set("text", ActivityUserData::USER_VALUE_STRING, "hello", 5);
  data.Set("b", ActivityUserData::USER_VALUE_BOOL, &bool_value, 1);
  data.Set("c", ActivityUserData::USER_VALUE_CHAR, &char_value, 1);
  data.Set("s", ActivityUserData::USER_VALUE_SIGNED, &signed_value, 8);
  data.Set("u", ActivityUserData::USER_VALUE_UNSIGNED, &unsigned_value, 8);
  data.SetReference("ref", ActivityUserData::USER_VALUE_RAW_REFERENCE,
                    kElsewhere, 9);

  // Read as another process would: an object of its own over the record.
  ActivityUserData reader(memory.data(), memory.size, kReadOnlyRecord);
  ActivityUserData::Snapshot snapshot;
  ASSERT_TRUE(reader.CreateSnapshot(&snapshot));
  ASSERT_EQ(7u, snapshot.size());
  EXPECT_EQ(std::string(raw, 3), snapshot["raw"].Get());
  EXPECT_EQ("hello", snapshot["text"].GetString());
  EXPECT_TRUE(snapshot["b"].GetBool());
  EXPECT_EQ('x', snapshot["c"].GetChar());
  EXPECT_EQ(-5, snapshot["s"].GetInt());
  EXPECT_EQ(unsigned_value, snapshot["u"].GetUint());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kElsewhere),
            snapshot["ref"].GetReference().address);
  EXPECT_EQ(9u, snapshot["ref"].GetReference().size);
  EXPECT_EQ(ActivityUserData::USER_VALUE_RAW_REFERENCE, snapshot["ref"].type());

  // A reader sees values added after it was made.
  data.Set("late", ActivityUserData::USER_VALUE_STRING, "x", 1);
  // Emptied first, so that what is checked next can only come from the second snapshot.
  snapshot.clear();
  ASSERT_TRUE(reader.CreateSnapshot(&snapshot));
  EXPECT_EQ("x", snapshot["late"].GetString());
  // And cannot write.
  EXPECT_EQ(nullptr,
            reader.Set("mine", ActivityUserData::USER_VALUE_STRING, "y", 1));
}

TEST(ActivityUserDataTest, OverwriteKeepsTheFirstTypeAndRoom) {
  RecordMemory memory(1024);
  ActivityUserData data(memory.data(), memory.size);
  data.Set("t", ActivityUserData::USER_VALUE_STRING, "abc", 3);
  // The first record reserved 8 bytes for the value: the rest is cut.
  data.Set("t", ActivityUserData::USER_VALUE_RAW, "0123456789", 10);
  // The second Set passed a raw type and ten bytes, but the name already had a field of string
  // type with 3 bytes rounded up to 8. The field keeps its type, and the first eight characters,
  // "01234567", are stored.
  ActivityUserData::Snapshot snapshot;
  ASSERT_TRUE(data.CreateSnapshot(&snapshot));
  EXPECT_EQ(ActivityUserData::USER_VALUE_STRING, snapshot["t"].type());
  EXPECT_EQ("01234567", snapshot["t"].GetString());
  // A shorter value lowers the stored size but not the room: the reader gets one byte back,
  // without the rest of the longer value that was there before.
  data.Set("t", ActivityUserData::USER_VALUE_STRING, "z", 1);
  snapshot.clear();
  ASSERT_TRUE(data.CreateSnapshot(&snapshot));
  EXPECT_EQ("z", snapshot["t"].GetString());
}

TEST(ActivityUserDataTest, RecordRoomAndSizeLimits) {
  // A 1024-byte record leaves 1000 bytes for field records: a one-letter
  // name takes 8, so a long value is cut to 992, and nothing fits after.
  {
    RecordMemory memory(1024);
    ActivityUserData data(memory.data(), memory.size);
    const std::string big(2000, 'v');
    ASSERT_NE(nullptr, data.Set("x", ActivityUserData::USER_VALUE_RAW,
                                big.data(), big.size()));
    // Even the smallest field needs 8 bytes, and the field for "x" already took 8 + 992 = 1000,
    // all there was. A refused Set returns null and leaves the earlier value readable.
    EXPECT_EQ(nullptr,
              data.Set("y", ActivityUserData::USER_VALUE_BOOL, "\1", 1));
    ActivityUserData::Snapshot snapshot;
    ASSERT_TRUE(data.CreateSnapshot(&snapshot));
    EXPECT_EQ(992u, snapshot["x"].Get().size());
  }
  // Names are cut to 255 bytes.
  {
    RecordMemory memory(1024);
    ActivityUserData data(memory.data(), memory.size);
    // The name's size is kept in a single byte, so 255 is the longest name a field can hold. The
    // shortened name becomes the key in the snapshot.
    const std::string name(300, 'n');
    data.Set(name, ActivityUserData::USER_VALUE_STRING, "v", 1);
    ActivityUserData::Snapshot snapshot;
    ASSERT_TRUE(data.CreateSnapshot(&snapshot));
    ASSERT_EQ(1u, snapshot.size());
    EXPECT_EQ(std::string(255, 'n'), snapshot.begin()->first);
  }
  // A value of 70000 bytes is taken as 65528, and its field record's size
  // must still fit the record's 16 bits: the value gets what that leaves,
  // and a second reader finds the record whole.
  {
    // Large enough that the 16-bit sizes set the limit here and not the end of the record.
    RecordMemory memory(128 << 10);
    ActivityUserData data(memory.data(), memory.size);
    const std::string big(70000, 'v');
    data.Set("x", ActivityUserData::USER_VALUE_RAW, big.data(), big.size());
    data.Set("after", ActivityUserData::USER_VALUE_STRING, "ok", 2);
    // 0xFFF8 is 65528, the largest multiple of 8 that fits in 16 bits. Header and name take 8 of
    // it, which leaves 65520 for the value. A size that wrapped would send a reader to the wrong
    // place for "after".
    EXPECT_EQ(0xFFF8, FieldAt(memory, kFirstField).record_size);
    ActivityUserData reader(memory.data(), memory.size, kReadOnlyRecord);
    ActivityUserData::Snapshot snapshot;
    ASSERT_TRUE(reader.CreateSnapshot(&snapshot));
    EXPECT_EQ(0xFFF8u - 8, snapshot["x"].Get().size());
    EXPECT_EQ("ok", snapshot["after"].GetString());
  }
}

TEST(ActivityUserDataTest, MemoryLessAcceptsEverythingAndStoresNothing) {
  RecordMemory small(16);
  ActivityUserData kinds[] = {
      ActivityUserData(),
      ActivityUserData(nullptr, 1024),
      // Smaller than the owner header.
      ActivityUserData(small.data(), small.size),
  };
  for (ActivityUserData& data : kinds) {
    EXPECT_EQ(nullptr,
              data.Set("a", ActivityUserData::USER_VALUE_STRING, "b", 1));
    ActivityUserData::Snapshot snapshot;
    EXPECT_FALSE(data.CreateSnapshot(&snapshot));
    EXPECT_EQ(nullptr, data.GetBaseAddress());
  }
  // The 16-byte block is too small for the 24-byte owner header, so the constructor must not have
  // written even part of one.
  EXPECT_TRUE(AllZero(small.data(), small.size));
}

TEST(ActivityUserDataTest, AReusedRecordEndsTheObjectsUse) {
  RecordMemory memory(1024);
  ActivityUserData data(memory.data(), memory.size, 42);
  data.Set("a", ActivityUserData::USER_VALUE_STRING, "b", 1);
  ActivityUserData::Snapshot snapshot;
  ASSERT_TRUE(data.CreateSnapshot(&snapshot));
  // Changes the owner header under the object, as a claim by another process would. From here the
  // object must stop both reading and writing, or it would show or overwrite the next owner's
  // values.
  data.SetOwningProcessIdForTesting(43, 1234);
  EXPECT_FALSE(data.CreateSnapshot(&snapshot));
  // The map held "a" from the call before, so a failed snapshot also empties what it was given.
  EXPECT_TRUE(snapshot.empty());
  EXPECT_EQ(nullptr,
            data.Set("c", ActivityUserData::USER_VALUE_STRING, "d", 1));
}

TEST(ActivityUserDataTest, ReaderNeverClaimsARecord) {
  RecordMemory memory(1024);
  ActivityUserData reader(memory.data(), memory.size, kReadOnlyRecord);
  // The memory was never claimed by a writer, so there is no record to show, and a reader reports
  // that as a null base address. Claiming it would write into memory that the reader only looks
  // at.
  EXPECT_EQ(nullptr, reader.GetBaseAddress());
  EXPECT_TRUE(AllZero(memory.data(), memory.size));
  // A fresh record in a read-only mapping: claiming it would fault.
  ReadOnlyPage page;
  ASSERT_NE(MAP_FAILED, page.memory);
  ActivityUserData page_reader(page.memory, 4096, kReadOnlyRecord);
  ActivityUserData::Snapshot snapshot;
  EXPECT_FALSE(page_reader.CreateSnapshot(&snapshot));
}

// Field records written by hand at the end of a record, so that a read
// outside what the record says would cross the record's end.
TEST(ActivityUserDataTest, ReadsStayInsideEachValuesExtent) {
  struct {
    const char* what;
    FieldLayout field;
    // Changed after the reader indexed the field, as another writer could.
    uint16_t later_value_size;
    // Either 0, when the field has to be dropped, or 1, when it can still be shown with its value
    // cut to the room it has.
    size_t expected_entries;
    // Room for field records after the owner header.
    size_t room = 0;
  } kCases[] = {
      // A packed field (1 byte of room) that claims a number or reference
      // type: its 8- or 16-byte read would leave the record.
      {"packed signed", {ActivityUserData::USER_VALUE_SIGNED, 1, 1, 8}, 1, 0},
      {"packed reference",
       {ActivityUserData::USER_VALUE_RAW_REFERENCE, 1, 1, 8},
       1,
       0},
      // Text whose length grows past its room: cut to the room.
      {"grown text",
       {ActivityUserData::USER_VALUE_STRING, 1, 8, 16},
       0xFFFF,
       1},
      // A record size of 0 would never advance.
      {"empty record", {ActivityUserData::USER_VALUE_STRING, 1, 0, 0}, 0, 0},
      // Shorter than its own name.
      {"short record", {ActivityUserData::USER_VALUE_STRING, 20, 0, 8}, 0, 0},
      {"unaligned record",
       {ActivityUserData::USER_VALUE_STRING, 1, 1, 12},
       1,
       0,
       16},
      {"value beyond record",
       {ActivityUserData::USER_VALUE_RAW, 1, 9, 16},
       9,
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The case with a record size of 0 still gets 8 bytes, so that its six-byte header fits. The
    // unaligned case asks for 16, because its claimed size of 12 is not a multiple of 8.
    const size_t record_size =
        c.room ? c.room : std::max<size_t>(c.field.record_size, 8);
    // The field ends exactly where the allocation ends. A packed field takes 24 + 8 = 32 bytes
    // with its value at offset 31, so reading it as an 8-byte number would run 7 bytes past the
    // end.
    RecordMemory memory(24 + record_size);
    // Claims the record so that a reader accepts it. The field is then written over the zeroed
    // bytes by hand, since Set would not produce such headers.
    ActivityUserData owner(memory.data(), memory.size, 42);
    char* field = memory.bytes() + kFirstField;
    // The name is limited to the bytes that exist: the short record claims 20 characters but has
    // room for 8 - 6 = 2.
    memset(field + 6, 'n',
           std::min<size_t>(c.field.name_size, record_size - 6));
    memcpy(field, &c.field, 6);

    // Made between the two writes on purpose. The reader meets the field with its first value
    // size, and the size then changes before the snapshot, so it must not be believed a second
    // time without a check.
    ActivityUserData reader(memory.data(), memory.size, kReadOnlyRecord);
    memcpy(field + 2, &c.later_value_size, 2);
    ActivityUserData::Snapshot snapshot;
    // A damaged field does not fail the snapshot as a whole; the field is left out and the call
    // still succeeds.
    ASSERT_TRUE(reader.CreateSnapshot(&snapshot));
    ASSERT_EQ(c.expected_entries, snapshot.size());
    if (c.expected_entries) {
      // Only the grown text gets here. Its claimed size of 0xFFFF is cut back to the 8 bytes of
      // room, which are still zero.
      EXPECT_EQ(std::string(8, '\0'), snapshot.begin()->second.GetString());
    }
  }
}

TEST(ThreadSafeUserDataTest, WritersOnSeveralThreadsEachStoreTheirValue) {
  // Each name is 4 to 6 characters, so a field takes 16 bytes for header and name and 8 for the
  // value. The 80 fields need 80 * 24 = 1920 bytes, well inside the record, so no Set is refused
  // for lack of room.
  RecordMemory memory(4096);
  ThreadSafeUserData data(memory.data(), memory.size);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&data, t] {
      for (int i = 0; i < 20; ++i) {
        const int64_t value = t * 100 + i;
        const std::string name =
            "t" + std::to_string(t) + "." + std::to_string(i);
        data.Set(name, ActivityUserData::USER_VALUE_SIGNED, &value,
                 sizeof(value));
      }
    });
  }
  for (std::thread& writer : writers)
    writer.join();
  // Read only after the joins, so all 80 values must be there. The last value of the last writer
  // is 3 * 100 + 19 = 319.
  ActivityUserData reader(memory.data(), memory.size, kReadOnlyRecord);
  ActivityUserData::Snapshot snapshot;
  ASSERT_TRUE(reader.CreateSnapshot(&snapshot));
  ASSERT_EQ(80u, snapshot.size());
  EXPECT_EQ(319, snapshot["t3.19"].GetInt());
}

// ThreadActivityTracker -------------------------------------------------------

TEST(ThreadActivityTrackerTest, RecordSizeSetsTheSlots) {
  EXPECT_EQ(736u, ThreadActivityTracker::SizeForStackDepth(4));
  // One byte short of two slots. That still leaves room for one slot, but such a record is
  // refused, so two is the smallest depth that works.
  RecordMemory too_small(479);
  EXPECT_FALSE(ThreadActivityTracker(too_small.data(), 479).IsValid());
  RecordMemory two_slots(480);
  ThreadActivityTracker tracker(two_slots.data(), 480);
  EXPECT_TRUE(tracker.IsValid());
  EXPECT_EQ(2u, tracker.stack_slots());
  EXPECT_FALSE(ThreadActivityTracker(nullptr, 4096).IsValid());
}

TEST(ThreadActivityTrackerTest, AnExistingRecordIsValidOnlyWhenItMatches) {
  RecordMemory memory(ThreadActivityTracker::SizeForStackDepth(4));
  ThreadActivityTracker owner(memory.data(), memory.size);
  ASSERT_TRUE(owner.IsValid());
  // A second object over the same record (as after the owner's process
  // died) checks it and reads it.
  ThreadActivityTracker again(memory.data(), memory.size);
  EXPECT_TRUE(again.IsValid());
  Snapshot snapshot;
  EXPECT_TRUE(again.CreateSnapshot(&snapshot));
  // Over a size that gives other slots than the record says: not its.
  ThreadActivityTracker mismatched(memory.data(), memory.size - 128,
                                   kReadOnlyRecord);
  EXPECT_FALSE(mismatched.IsValid());
  EXPECT_FALSE(mismatched.CreateSnapshot(&snapshot));
}

TEST(ThreadActivityTrackerTest, ReaderNeverClaimsARecord) {
  RecordMemory memory(ThreadActivityTracker::SizeForStackDepth(4));
  ThreadActivityTracker reader(memory.data(), memory.size, kReadOnlyRecord);
  // Zeroed memory holds no record yet, and a reader may not make one, so the object is simply
  // invalid.
  EXPECT_FALSE(reader.IsValid());
  EXPECT_TRUE(AllZero(memory.data(), memory.size));
  ReadOnlyPage page;
  ASSERT_NE(MAP_FAILED, page.memory);
  ThreadActivityTracker page_reader(page.memory, 4096, kReadOnlyRecord);
  Snapshot snapshot;
  EXPECT_FALSE(page_reader.CreateSnapshot(&snapshot));
}

TEST(ThreadActivityTrackerTest, ActivitiesBeyondTheSlotsAreCountedOnly) {
  RecordMemory memory(ThreadActivityTracker::SizeForStackDepth(3));
  ThreadActivityTracker tracker(memory.data(), memory.size);
  // Taken before the first push, so that the difference at the end covers the whole run of pushes
  // and pops.
  const uint32_t version = tracker.GetDataVersionForTesting();
  std::vector<ThreadActivityTracker::ActivityId> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(tracker.PushActivity(reinterpret_cast<void*>(0x100 + i),
                                       nullptr, Activity::ACTIVITY_GENERIC,
                                       ActivityData::ForGeneric(i, 0)));
  }
  // Three slots hold the activities 0 to 2. The ids of the other two are still valid and must be
  // popped like the rest, but no slot stands behind them.
  EXPECT_TRUE(tracker.IsRecorded(ids[2]));
  EXPECT_FALSE(tracker.IsRecorded(ids[3]));
  Snapshot snapshot = SnapshotOf(&tracker, memory.size);
  ASSERT_EQ(3u, snapshot.activity_stack.size());
  EXPECT_EQ(5u, snapshot.activity_stack_depth);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(0x100u + i, snapshot.activity_stack[i].calling_address);
    EXPECT_EQ(i, snapshot.activity_stack[i].data.generic_id());
  }
  // Activities are popped in the reverse order of their pushes, as nested scopes would do it.
  for (int i = 4; i >= 0; --i)
    tracker.PopActivity(ids[i]);
  // Five pushes and five pops raise the version by five: a pair counts once, whether or not its
  // activity had a slot.
  EXPECT_EQ(version + 5, tracker.GetDataVersionForTesting());
  snapshot = SnapshotOf(&tracker, memory.size);
  EXPECT_EQ(0u, snapshot.activity_stack_depth);
  EXPECT_TRUE(snapshot.activity_stack.empty());
}

TEST(ThreadActivityTrackerTest, SnapshotCarriesTheThreadAndWallTimes) {
  // Ticks start at 1000; the activity begins 250 later.
  static std::atomic<int64_t> ticks;
  // Static because the clock overrides take plain functions, and a lambda without captures can
  // reach only static variables. Set here and not in an initialiser, so a repeated run of the test
  // starts at 1000 again.
  ticks = 1000;
  static constexpr int64_t kWallStart = 13000000000000000;
  ScopedTimeClockOverrides clocks(
      [] { return Time::FromInternalValue(kWallStart); },
      [] { return TimeTicks::FromInternalValue(ticks.load()); }, nullptr);
  RecordMemory memory(ThreadActivityTracker::SizeForStackDepth(4));
  Snapshot snapshot;
  // The record takes its thread name and id from the thread that constructs the tracker. A thread
  // of its own keeps the new name from staying on the main thread after the test.
  std::thread([&] {
    PlatformThread::SetName(std::string(40, 'N').c_str());
    ThreadActivityTracker tracker(memory.data(), memory.size);
    ticks = 1250;
    tracker.PushActivity(nullptr, nullptr, Activity::ACTIVITY_TASK_RUN,
                         ActivityData::ForTask(-2));
    ticks = 1300;
    // Recorded beside the stack and not on it, so the stack still holds one entry afterwards.
    tracker.RecordExceptionActivity(reinterpret_cast<void*>(0x10), nullptr,
                                    Activity::ACTIVITY_EXCEPTION,
                                    ActivityData::ForException(7));
    snapshot = SnapshotOf(&tracker, memory.size);
  }).join();
  // The 40 characters are cut to 31.
  EXPECT_EQ(std::string(31, 'N'), snapshot.thread_name);
  EXPECT_EQ(GetCurrentProcId(), snapshot.process_id);
  EXPECT_NE(0, snapshot.thread_id);
  EXPECT_EQ(kWallStart, snapshot.create_stamp);
  ASSERT_EQ(1u, snapshot.activity_stack.size());
  // The overridden wall clock stands still, so the difference can only come from ticks: 1250 -
  // 1000 = 250 after the start for the activity and 1300 - 1000 = 300 for the exception.
  EXPECT_EQ(kWallStart + 250, snapshot.activity_stack[0].time_internal);
  EXPECT_EQ(-2, snapshot.activity_stack[0].data.task_sequence_id());
  EXPECT_EQ(kWallStart + 300, snapshot.last_exception.time_internal);
  EXPECT_EQ(Activity::ACTIVITY_EXCEPTION,
            snapshot.last_exception.activity_type);
  EXPECT_EQ(7u, snapshot.last_exception.data.exception_code());
}

TEST(ThreadActivityTrackerTest, ScopedActivityUpdatesOnlyWhatItIsGiven) {
  RecordMemory memory(ThreadActivityTracker::SizeForStackDepth(4));
  ThreadActivityTracker tracker(memory.data(), memory.size);
  {
    ThreadActivityTracker::ScopedActivity activity(
        &tracker, nullptr, nullptr, Activity::ACTIVITY_GENERIC,
        ActivityData::ForGeneric(1, 2));
    // ACTIVITY_NONE means the type is to stay as it is: only the data changes, from 1 and 2 to 3
    // and 4.
    activity.Update(Activity::ACTIVITY_NONE, ActivityData::ForGeneric(3, 4));
    Snapshot snapshot = SnapshotOf(&tracker, memory.size);
    EXPECT_EQ(Activity::ACTIVITY_GENERIC,
              snapshot.activity_stack[0].activity_type);
    EXPECT_EQ(3u, snapshot.activity_stack[0].data.generic_id());
    // The other way round: kNoActivityData leaves the data alone, so the info is still 4 after the
    // type has changed.
    activity.Update(Activity::ACTIVITY_EVENT_WAIT, kNoActivityData);
    snapshot = SnapshotOf(&tracker, memory.size);
    EXPECT_EQ(Activity::ACTIVITY_EVENT_WAIT,
              snapshot.activity_stack[0].activity_type);
    EXPECT_EQ(4, snapshot.activity_stack[0].data.generic_info());
  }
  EXPECT_EQ(0u, SnapshotOf(&tracker, memory.size).activity_stack_depth);
  // A null tracker makes the scope do nothing.
  ThreadActivityTracker::ScopedActivity none(
      nullptr, nullptr, nullptr, Activity::ACTIVITY_GENERIC, kNoActivityData);
  none.Update(Activity::ACTIVITY_GENERIC, kNoActivityData);
}

// Another thread copies a thread's stack, through an allocator object of
// its own on the segment, while the thread opens and closes scopes: every
// snapshot must be one the thread could have been in.
TEST(ThreadActivityTrackerTest, SnapshotsOfARunningThreadAreConsistent) {
  // At most five scopes are open at once, so with eight slots none goes unrecorded and each depth
  // the reader sees has its data.
  ScopedGlobalTracker global(8);
  std::atomic<Reference> record{0};
  // Set by the reader once it has read enough.
  std::atomic<bool> done{false};
  std::thread owner([&] {
    GlobalActivityTracker* tracker = GlobalActivityTracker::Get();
    // The reference is published before the loop starts. The reader waits for it to become
    // non-zero and then finds the record through its own allocator.
    record = global.allocator()->GetAsReference(
        tracker->GetOrCreateTrackerForCurrentThread()->GetBaseAddress(),
        GlobalActivityTracker::kTypeIdActivityTracker);
    // The round number goes into each scope's info, and the id is the scope's depth. A snapshot
    // that mixes two moments then shows up as two different rounds or as an id in the wrong place.
    for (int round = 0; !done.load(std::memory_order_relaxed); ++round) {
      ScopedActivity a(nullptr, 0, 0, round);
      ScopedActivity b(nullptr, 0, 1, round);
      ScopedActivity c(nullptr, 0, 2, round);
      {
        ScopedActivity d(nullptr, 0, 3, round);
        ScopedActivity e(nullptr, 0, 4, round);
      }
      // Takes the slot that `d` has just left, with the same id 3, so the rule that entry i has id
      // i holds at each moment of the round.
      ScopedActivity f(nullptr, 0, 3, round);
    }
  });
  SpinUntil([&] { return record.load() != 0; });
  auto reader = ReaderOf(*global.allocator());
  const size_t size = reader->GetAllocSize(record);
  ThreadActivityTracker tracker(
      reader->GetBlockData(record,
                           GlobalActivityTracker::kTypeIdActivityTracker, size),
      size, kReadOnlyRecord);
  int consistent = 0;
  // Snapshots that fail are not counted: the thread keeps changing its stack, so a reader may have
  // to try again.
  while (consistent < 1000) {
    Snapshot snapshot;
    if (!tracker.CreateSnapshot(&snapshot))
      continue;
    ++consistent;
    EXPECT_LE(snapshot.activity_stack.size(), 5u);
    for (size_t i = 0; i < snapshot.activity_stack.size(); ++i) {
      const ActivityData& data = snapshot.activity_stack[i].data;
      EXPECT_EQ(i, data.generic_id());
      // One round's scopes, never a mix of two.
      EXPECT_EQ(snapshot.activity_stack[0].data.generic_info(),
                data.generic_info());
    }
    // Breaks out so that the lines below still stop and join the thread. An ASSERT would return at
    // once and destroy a std::thread that is still joinable, which ends the whole process.
    if (HasFailure())
      break;
  }
  done = true;
  owner.join();
}

// ActivityTrackerMemoryAllocator ---------------------------------------------

constexpr uint32_t kObjectType = 0x1234;
// The complement can never equal the type itself, so used and free records stay apart: ~0x1234 is
// 0xFFFFEDCB.
constexpr uint32_t kFreeType = ~kObjectType;

TEST(ActivityTrackerMemoryAllocatorTest, ReusesWhatIsGivenBackZeroed) {
  LocalPersistentMemoryAllocator segment(64 << 10, 0, "");
  // Hands out 64-byte objects and remembers up to two released ones in its cache.
  ActivityTrackerMemoryAllocator records(&segment, kObjectType, kFreeType, 64,
                                         2, true);
  const Reference first = records.GetObjectReference();
  ASSERT_NE(0u, first);
  EXPECT_EQ(kObjectType, segment.GetType(first));
  // Fills the object with non-zero bytes, so the later check proves that they were cleared and not
  // merely never written.
  memset(records.GetAsData(first), 0xAB, 64);
  records.ReleaseObjectReference(first);
  EXPECT_EQ(kFreeType, segment.GetType(first));
  EXPECT_EQ(1u, records.cache_used());
  EXPECT_EQ(first, records.GetObjectReference());
  EXPECT_TRUE(AllZero(records.GetAsData(first), 64));

  // Beyond the cache, the free records are found in the segment.
  const Reference refs[3] = {first, records.GetObjectReference(),
                             records.GetObjectReference()};
  // Three are released but the cache holds two, so one can be found again only by walking the
  // segment. The order in which they come back is therefore not part of the check.
  for (Reference ref : refs)
    records.ReleaseObjectReference(ref);
  EXPECT_EQ(2u, records.cache_used());
  std::vector<Reference> again;
  for (int i = 0; i < 3; ++i)
    again.push_back(records.GetObjectReference());
  EXPECT_THAT(again, testing::UnorderedElementsAreArray(refs));
  // And then new ones are allocated.
  const Reference fresh = records.GetObjectReference();
  // All three records are in use again by now, so handing one of them out a second time would give
  // two owners the same memory.
  EXPECT_THAT(refs, testing::Not(testing::Contains(fresh)));
}

// A queue damaged so that, from its head, the search never comes back to
// where it started: one restart, then a new record, instead of circling
// for ever.
TEST(ActivityTrackerMemoryAllocatorTest, DamagedQueueEndsTheSearch) {
  LocalPersistentMemoryAllocator segment(64 << 10, 0, "");
  // These come before the allocator's own records in the iteration queue, so cutting the link of
  // the first hides everything behind it from a walk that starts at the head.
  Reference others[3];
  for (Reference& ref : others) {
    ref = segment.Allocate(16, 0x77);
    segment.MakeIterable(ref);
  }
  ActivityTrackerMemoryAllocator records(&segment, kObjectType, kFreeType, 64,
                                         2, true);
  const Reference mine = records.GetObjectReference();
  ASSERT_NE(0u, mine);
  // The first record's link now ends the queue.
  auto* header = reinterpret_cast<base::internal::BlockHeader*>(
      const_cast<char*>(static_cast<const char*>(segment.data())) + others[0]);
  header->next = PersistentMemoryAllocator::kQueueReference;

  // The only record is in use, so the search finds nothing free. It starts behind `mine`, and
  // after a restart at the head it sees only the first block and never passes `mine` again.
  const Reference next = records.GetObjectReference();
  EXPECT_NE(0u, next);
  EXPECT_NE(mine, next);
}

// ModuleInfoRecord -----------------------------------------------------------

ModuleInfo TestModule() {
  ModuleInfo info;
  info.is_loaded = true;
  info.address = 0x1000;
  info.size = 0x2000;
  info.timestamp = 77;
  info.age = 3;
  // The first and last bytes are set, so a copy that misses either end of the identifier is
  // noticed.
  info.identifier[0] = 0xAA;
  info.identifier[15] = 0xBB;
  info.file = "/usr/lib/libfoo.dylib";
  info.debug_file = "libfoo.dSYM";
  return info;
}

TEST(ModuleInfoRecordTest, CreatesUpdatesAndDecodes) {
  LocalPersistentMemoryAllocator segment(64 << 10, 0, "");
  ModuleInfoRecord* record =
      ModuleInfoRecord::CreateFrom(TestModule(), &segment);
  ASSERT_NE(nullptr, record);
  const Reference ref =
      segment.GetAsReference(record, ModuleInfoRecord::kPersistentTypeId);
  // The size of the allocation, not of the struct: the two names are kept in a pickle of variable
  // length at the record's end.
  const size_t record_size = segment.GetAllocSize(ref);

  ModuleInfo decoded;
  ASSERT_TRUE(record->DecodeTo(&decoded, record_size));
  EXPECT_TRUE(decoded.is_loaded);
  EXPECT_EQ(0x1000u, decoded.address);
  EXPECT_EQ(0x2000u, decoded.size);
  EXPECT_EQ(77u, decoded.timestamp);
  EXPECT_EQ(3u, decoded.age);
  EXPECT_EQ(0xAA, decoded.identifier[0]);
  EXPECT_EQ(0xBB, decoded.identifier[15]);
  EXPECT_EQ("/usr/lib/libfoo.dylib", decoded.file);
  EXPECT_EQ("libfoo.dSYM", decoded.debug_file);
  EXPECT_EQ(1u, record->changes);

  ModuleInfo unloaded = TestModule();
  unloaded.is_loaded = false;
  unloaded.address = 0x3000;
  EXPECT_TRUE(record->UpdateFrom(unloaded));
  ASSERT_TRUE(record->DecodeTo(&decoded, record_size));
  EXPECT_FALSE(decoded.is_loaded);
  EXPECT_EQ(0x3000u, decoded.address);

  // One byte short of its pickle.
  const size_t needed =
      offsetof(ModuleInfoRecord, pickle) + record->pickle_size;
  // The pickle's size is read from the record itself, so decoding has to check it against the size
  // the caller gives before it reads the names.
  EXPECT_FALSE(record->DecodeTo(&decoded, needed - 1));
  EXPECT_TRUE(record->DecodeTo(&decoded, needed));
}

TEST(ModuleInfoRecordTest, UpdateWhileBusyWritesNothing) {
  LocalPersistentMemoryAllocator segment(64 << 10, 0, "");
  ModuleInfoRecord* record =
      ModuleInfoRecord::CreateFrom(TestModule(), &segment);
  ASSERT_NE(nullptr, record);
  // Sets the busy bit as a writer does that has started an update and not finished it. The count
  // below the bit is kept, so the test can tell that the refused update left the word alone.
  const uint32_t busy =
      record->changes | ModuleInfoRecord::kModuleInformationChanging;
  record->changes = busy;
  ModuleInfo moved = TestModule();
  moved.address = 0x9000;
  EXPECT_FALSE(record->UpdateFrom(moved));
  EXPECT_EQ(0x1000u, record->address);
  EXPECT_EQ(busy, record->changes);
  // A reader catching it busy reports it not loaded.
  ModuleInfo decoded;
  ASSERT_TRUE(record->DecodeTo(
      &decoded, segment.GetAllocSize(segment.GetAsReference(
                    record, ModuleInfoRecord::kPersistentTypeId))));
  EXPECT_FALSE(decoded.is_loaded);

  // The count wraps below the busy bit.
  record->changes = 0x7FFFFFFF;
  EXPECT_TRUE(record->UpdateFrom(moved));
  EXPECT_EQ(0u, record->changes);
  // 0x7FFFFFFF is the largest count; one more would carry into the busy bit and make the record
  // look busy for good. The count went to 0 instead, and this second update shows that the record
  // can still be written.
  EXPECT_TRUE(record->UpdateFrom(moved));
}

TEST(ModuleInfoRecordTest, NamesTooLongForTheRecordAreRefused) {
  // A segment of 1 MiB has ample room for 70000 bytes, so the refusal comes from the record's own
  // limit and not from a lack of memory.
  LocalPersistentMemoryAllocator segment(1 << 20, 0, "");
  ModuleInfo info = TestModule();
  info.file = std::string(70000, 'f');
  EXPECT_EQ(nullptr, ModuleInfoRecord::CreateFrom(info, &segment));
}

// GlobalActivityTracker ------------------------------------------------------

TEST(GlobalActivityTrackerTest, HoldsTheProcessDataAndTheCreatorsRecord) {
  ScopedGlobalTracker global(kStackDepth, 4242);
  EXPECT_EQ(4242, global.get()->process_id());
  EXPECT_NE(nullptr, global.get()->GetTrackerForCurrentThread());
  // Creating the tracker also made a record for the creating thread, so the count starts at one.
  EXPECT_EQ(1, global.get()->thread_tracker_count());

  global.get()->SetProcessPhase(3);
  auto reader = ReaderOf(*global.allocator());
  PersistentMemoryAllocator::Iterator iter(reader.get());
  const Reference ref =
      iter.GetNextOfType(GlobalActivityTracker::kTypeIdProcessDataRecord);
  ASSERT_NE(0u, ref);
  // The size is checked before the record is read with the constant: both sides must agree on it.
  EXPECT_EQ(GlobalActivityTracker::kProcessDataSize, reader->GetAllocSize(ref));
  ActivityUserData process_data(
      reader->GetBlockData(ref, GlobalActivityTracker::kTypeIdProcessDataRecord,
                           GlobalActivityTracker::kProcessDataSize),
      GlobalActivityTracker::kProcessDataSize, kReadOnlyRecord);
  ActivityUserData::Snapshot snapshot;
  ASSERT_TRUE(process_data.CreateSnapshot(&snapshot));
  EXPECT_EQ(3, snapshot["process-phase"].GetInt());
  EXPECT_EQ(ActivityUserData::USER_VALUE_SIGNED,
            snapshot["process-phase"].type());

  const std::vector<Snapshot> threads = SnapshotThreads(*reader);
  ASSERT_EQ(1u, threads.size());
  // The thread record names the process id given at creation and not the id of the process that
  // runs the test.
  EXPECT_EQ(4242, threads[0].process_id);
  EXPECT_EQ(ThreadActivityTracker::SizeForStackDepth(kStackDepth),
            reader->GetAllocSize(reader->GetAsReference(
                global.get()->GetTrackerForCurrentThread()->GetBaseAddress(),
                GlobalActivityTracker::kTypeIdActivityTracker)));
}

TEST(GlobalActivityTrackerTest, AThreadsRecordIsMadeOnFirstNeedAndReused) {
  ScopedGlobalTracker global;
  GlobalActivityTracker* tracker = global.get();
  PersistentMemoryAllocator* segment = global.allocator();

  // Each call runs a new thread from start to end and returns the reference of the record it used,
  // so calling it twice shows whether the record is recycled.
  auto first_use = [&] {
    Reference ref = 0;
    std::thread([&] {
      EXPECT_EQ(nullptr, tracker->GetTrackerForCurrentThread());
      PendingTask task(FROM_HERE, OnceClosure());
      // This scope makes the thread's record when there is none, as the null check two lines above
      // shows. The task is never run; the scope only notes it.
      ScopedTaskRunActivity activity(GetProgramCounter(), task);
      EXPECT_TRUE(activity.IsRecorded());
      ref = segment->GetAsReference(
          tracker->GetTrackerForCurrentThread()->GetBaseAddress(),
          GlobalActivityTracker::kTypeIdActivityTracker);
      EXPECT_EQ(2, tracker->thread_tracker_count());
    }).join();
    return ref;
  };
  const Reference first = first_use();
  ASSERT_NE(0u, first);
  // The thread's end gave it back, cleared.
  EXPECT_EQ(1, tracker->thread_tracker_count());
  EXPECT_EQ(GlobalActivityTracker::kTypeIdActivityTrackerFree,
            segment->GetType(first));
  // The record now has its free type, so it is fetched with type 0, which fits records of
  // different types, and a minimum size of 1. The whole record is then checked, not just that one
  // byte.
  EXPECT_TRUE(AllZero(segment->GetBlockData(first, 0, 1),
                      ThreadActivityTracker::SizeForStackDepth(kStackDepth)));
  EXPECT_EQ(first, first_use());
}

TEST(GlobalActivityTrackerTest, ScopesRecordWhatTheyAreAbout) {
  ScopedGlobalTracker global;
  ThreadActivityTracker* tracker = global.get()->GetTrackerForCurrentThread();
  const size_t size = ThreadActivityTracker::SizeForStackDepth(kStackDepth);
  {
    // The arguments are the calling address, the action, the id and the info. The checks below
    // find each of them in its own part of the recorded activity.
    ScopedActivity generic(reinterpret_cast<void*>(0x42), 3, 7, -1);
    Snapshot snapshot = SnapshotOf(tracker, size);
    ASSERT_EQ(1u, snapshot.activity_stack.size());
    const Activity& activity = snapshot.activity_stack[0];
    // The action goes into the low four bits of the generic type: action 3 gives 0xF3, and action
    // 9 gives 0xF9 further down.
    EXPECT_EQ(0xF3, activity.activity_type);
    EXPECT_EQ(0x42u, activity.calling_address);
    EXPECT_EQ(0u, activity.origin_address);
    // The id fills the lower 32 bits and the info the upper 32: an info of -1 gives FFFFFFFF above
    // 00000007. SetInfo(5) then replaces only the upper half.
    EXPECT_EQ(0xFFFFFFFF00000007u, activity.data.raw);
    generic.SetInfo(5);
    snapshot = SnapshotOf(tracker, size);
    EXPECT_EQ(0x0000000500000007u, snapshot.activity_stack[0].data.raw);
    EXPECT_EQ(0xF3, snapshot.activity_stack[0].activity_type);
    generic.SetAction(9);
    EXPECT_EQ(0xF9, SnapshotOf(tracker, size).activity_stack[0].activity_type);
    generic.SetActionAndInfo(1, -2);
    snapshot = SnapshotOf(tracker, size);
    EXPECT_EQ(0xF1, snapshot.activity_stack[0].activity_type);
    EXPECT_EQ(-2, snapshot.activity_stack[0].data.generic_info());
  }
  {
    PendingTask task(FROM_HERE, OnceClosure());
    task.sequence_num = -2;
    ScopedTaskRunActivity activity(reinterpret_cast<void*>(0x43), task);
    const Activity recorded = SnapshotOf(tracker, size).activity_stack[0];
    EXPECT_EQ(Activity::ACTIVITY_TASK_RUN, recorded.activity_type);
    EXPECT_EQ(-2, recorded.data.task_sequence_id());
    // The origin is the place that posted the task, while the calling address passed to the scope
    // says where it is being run.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(task.posted_from.program_counter()),
              recorded.origin_address);
  }
  EXPECT_EQ(0u, SnapshotOf(tracker, size).activity_stack_depth);
}

TEST(GlobalActivityTrackerTest, ScopesPastTheStackAreTrackedNotRecorded) {
  ScopedGlobalTracker global(2);
  ThreadActivityTracker* tracker = global.get()->GetTrackerForCurrentThread();
  const size_t size = ThreadActivityTracker::SizeForStackDepth(2);
  const uint32_t version = tracker->GetDataVersionForTesting();
  {
    ScopedActivity a(nullptr, 0, 1, 0);
    ScopedActivity b(nullptr, 0, 2, 0);
    ScopedActivity c(nullptr, 0, 3, 0);
    ScopedActivity d(nullptr, 0, 4, 0);
    EXPECT_TRUE(b.IsRecorded());
    EXPECT_FALSE(c.IsRecorded());
    EXPECT_FALSE(d.IsRecorded());
    // Without a slot there is nowhere to note the reference, so an unrecorded scope lends no user
    // data. The object it returns stores nothing.
    EXPECT_EQ(nullptr, d.user_data().GetBaseAddress());
    EXPECT_EQ(4u, SnapshotOf(tracker, size).activity_stack_depth);
  }
  EXPECT_EQ(0u, SnapshotOf(tracker, size).activity_stack_depth);
  // All four scopes count towards the version when they end, also the two that had no slot.
  EXPECT_EQ(version + 4, tracker->GetDataVersionForTesting());
}

TEST(GlobalActivityTrackerTest, UserDataIsLentForTheScopesLife) {
  ScopedGlobalTracker global;
  PersistentMemoryAllocator* segment = global.allocator();
  ThreadActivityTracker* tracker = global.get()->GetTrackerForCurrentThread();
  const size_t size = ThreadActivityTracker::SizeForStackDepth(kStackDepth);
  Reference lent = 0;
  {
    ScopedActivity activity(nullptr, 0, 1, 0);
    ActivityUserData& data = activity.user_data();
    // The first call borrows a record, and later calls return the same object, so one scope never
    // holds two.
    EXPECT_EQ(&data, &activity.user_data());
    ASSERT_NE(nullptr, data.GetBaseAddress());
    data.Set("k", ActivityUserData::USER_VALUE_STRING, "v", 1);
    const Activity recorded = SnapshotOf(tracker, size).activity_stack[0];
    // Kept aside while the scope is open, because the slot no longer names the record once the
    // activity has ended.
    lent = recorded.user_data_ref;
    EXPECT_EQ(GlobalActivityTracker::kTypeIdUserDataRecord,
              segment->GetType(lent));
    // The slot keeps the id next to the reference, so the pair can be matched with the record it
    // was lent.
    EXPECT_EQ(data.id(), recorded.user_data_id);
    EXPECT_EQ(GlobalActivityTracker::kUserDataSize,
              segment->GetAllocSize(lent));
  }
  EXPECT_EQ(GlobalActivityTracker::kTypeIdUserDataRecordFree,
            segment->GetType(lent));
  EXPECT_TRUE(AllZero(segment->GetBlockData(lent, 0, 1),
                      GlobalActivityTracker::kUserDataSize));
  // The slot gave the record up, and the next activity gets it again.
  ScopedActivity next(nullptr, 0, 1, 0);
  EXPECT_EQ(0u, SnapshotOf(tracker, size).activity_stack[0].user_data_ref);
  // Called only for its effect: the next activity borrows a record on this first use and gets the
  // one that was just given back.
  next.user_data();
  EXPECT_EQ(lent, SnapshotOf(tracker, size).activity_stack[0].user_data_ref);
}

TEST(GlobalActivityTrackerTest, LockScopesNeverMakeRecordsOrUserData) {
  Lock lock;
  // Without a tracker nothing is recorded, and user data stores nothing.
  {
    // Has to come before the global tracker is made: here there is no tracker at all, and both
    // calls must still work.
    ScopedActivity generic(nullptr, 3, 7, -1);
    EXPECT_FALSE(generic.IsRecorded());
    EXPECT_EQ(nullptr, generic.user_data().Set(
                           "a", ActivityUserData::USER_VALUE_BOOL, "\1", 1));
  }
  ScopedGlobalTracker global;
  std::thread([&] {
    // Making a record can itself need a lock, so a lock scope on a thread that has none leaves the
    // thread without one and records nothing.
    ScopedLockAcquireActivity activity(GetProgramCounter(), &lock);
    EXPECT_FALSE(activity.IsRecorded());
    EXPECT_EQ(nullptr, global.get()->GetTrackerForCurrentThread());
  }).join();
  ScopedLockAcquireActivity activity(GetProgramCounter(), &lock);
  EXPECT_TRUE(activity.IsRecorded());
  // Recorded this time, because the main thread has its record from the tracker's creation. User
  // data is withheld all the same.
  EXPECT_EQ(nullptr, activity.user_data().GetBaseAddress());
}

TEST(GlobalActivityTrackerTest, LockRecordsOnlyAnAcquisitionThatWaits) {
  ScopedGlobalTracker global;
  const size_t size = ThreadActivityTracker::SizeForStackDepth(kStackDepth);
  Lock lock;
  std::atomic<ThreadActivityTracker*> waiter{nullptr};
  // Held by this thread until the check is done, so that the other thread's Acquire has to wait.
  lock.Acquire();
  std::thread thread([&] {
    // Made up front, because waiting for the lock would not make a record and there would be
    // nothing to watch.
    ThreadActivityTracker* tracker =
        global.get()->GetOrCreateTrackerForCurrentThread();
    // Free: nothing recorded, so nothing popped either.
    const uint32_t version = tracker->GetDataVersionForTesting();
    Lock free_lock;
    free_lock.Acquire();
    free_lock.Release();
    EXPECT_EQ(version, tracker->GetDataVersionForTesting());
    // Published only after the part with the free lock, so the one activity that the main thread
    // waits for can only be the blocked acquisition.
    waiter = tracker;
    lock.Acquire();
    lock.Release();
  });
  SpinUntil([&] {
    ThreadActivityTracker* tracker = waiter.load();
    return tracker && SnapshotOf(tracker, size).activity_stack_depth == 1;
  });
  // Taking another snapshot is fine here: the thread cannot leave the lock before the Release
  // below.
  const Activity blocked = SnapshotOf(waiter, size).activity_stack[0];
  EXPECT_EQ(Activity::ACTIVITY_LOCK_ACQUIRE, blocked.activity_type);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&lock), blocked.data.address());
  EXPECT_NE(0u, blocked.calling_address);
  lock.Release();
  thread.join();
}

TEST(GlobalActivityTrackerTest, WaitsRecordWhatTheyWaitFor) {
  ScopedGlobalTracker global;
  const size_t size = ThreadActivityTracker::SizeForStackDepth(kStackDepth);
  ThreadActivityTracker* main = global.get()->GetTrackerForCurrentThread();
  // The top activity of the main thread once it is `type`.
  auto main_waits_in = [&](uint8_t type) {
    Activity found = {};
    SpinUntil([&] {
      const Snapshot snapshot = SnapshotOf(main, size);
      // The wait need not be the top entry, since scopes opened inside it lie above it. The whole
      // stack is therefore searched by type.
      for (const Activity& activity : snapshot.activity_stack) {
        if (activity.activity_type == type) {
          found = activity;
          return true;
        }
      }
      return false;
    });
    return found;
  };

  WaitableEvent event;
  // Signals only after it has seen the wait in the main thread's record, so the main thread is
  // certain to have been inside Wait. If waits were not recorded, both threads would hang here.
  std::thread signaller([&] {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&event),
              main_waits_in(Activity::ACTIVITY_EVENT_WAIT).data.address());
    event.Signal();
  });
  event.Wait();
  signaller.join();

  // The thread being joined is the one that watches: it ends only after it has seen the main
  // thread waiting for it.
  struct Joined : PlatformThread::Delegate {
    void ThreadMain() override {
      result = wait_for(Activity::ACTIVITY_THREAD_JOIN);
    }
    std::function<Activity(uint8_t)> wait_for;
    Activity result = {};
  } joined;
  // Set before the thread is created, since ThreadMain may call it at once.
  joined.wait_for = main_waits_in;
  PlatformThreadHandle handle;
  ASSERT_TRUE(PlatformThread::Create(0, &joined, &handle));
  PlatformThread::Join(handle);
  EXPECT_EQ(std::bit_cast<uint64_t>(handle.platform_handle()),
            joined.result.data.thread_handle());

  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  const pid_t child = fork();
  if (child == 0) {
    // Ends when the parent closes its end.
    close(pipe_fds[1]);
    char byte;
    // read returns 0 at the end of the pipe, which comes once both processes have closed their
    // write ends. The child calls only async-signal-safe functions after the fork and leaves
    // through _exit, so no destructors or exit handlers of the test run in it.
    _exit(read(pipe_fds[0], &byte, 1) == 0 ? 0 : 1);
  }
  close(pipe_fds[0]);
  // Lets the child go only after the main thread's wait for it has been recorded.
  std::thread releaser([&] {
    EXPECT_EQ(child,
              main_waits_in(Activity::ACTIVITY_PROCESS_WAIT).data.process_id());
    close(pipe_fds[1]);
  });
  Process process(child);
  int exit_code = -1;
  EXPECT_TRUE(process.WaitForExitWithTimeout(TimeDelta::Max(), &exit_code));
  releaser.join();
  EXPECT_EQ(0, exit_code);
}

TEST(GlobalActivityTrackerTest, TaskRunsAreRecordedByTheAnnotator) {
  ScopedGlobalTracker global;
  const size_t size = ThreadActivityTracker::SizeForStackDepth(kStackDepth);
  ThreadActivityTracker* tracker = global.get()->GetTrackerForCurrentThread();
  Activity seen = {};
  // The task takes the snapshot itself, because its activity exists only while RunTask is running
  // it.
  PendingTask task(
      FROM_HERE,
      BindOnce(
          [](ThreadActivityTracker* tracker, size_t size, Activity* seen) {
            *seen = SnapshotOf(tracker, size).activity_stack[0];
          },
          tracker, size, &seen));
  task.sequence_num = 12;
  // Copied beforehand, so the comparison does not depend on what RunTask leaves in the task it is
  // handed.
  const Location posted_from = task.posted_from;
  TaskAnnotator().RunTask("Test", &task);
  EXPECT_EQ(Activity::ACTIVITY_TASK_RUN, seen.activity_type);
  EXPECT_EQ(12, seen.data.task_sequence_id());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(posted_from.program_counter()),
            seen.origin_address);
}

TEST(GlobalActivityTrackerTest, BlockingCallsLeaveTheirTimeAndType) {
  ScopedGlobalTracker global;
  PersistentMemoryAllocator* segment = global.allocator();
  const size_t size = ThreadActivityTracker::SizeForStackDepth(kStackDepth);
  ThreadActivityTracker* tracker = global.get()->GetTrackerForCurrentThread();
  // A lower bound taken just before the call, in the same clock and unit as the stored timestamp.
  const uint64_t before =
      static_cast<uint64_t>(TimeTicks::Now().since_origin().InMicroseconds());
  Reference lent = 0;
  {
    ScopedBlockingCall call(FROM_HERE, BlockingType::MAY_BLOCK);
    const Activity recorded = SnapshotOf(tracker, size).activity_stack[0];
    EXPECT_EQ(Activity::ACTIVITY_GENERIC, recorded.activity_type);
    EXPECT_EQ(0x11BE9915u, recorded.data.generic_id());
    // Remembered so that the record can be checked again after the scope, when the slot no longer
    // leads to it.
    lent = recorded.user_data_ref;
    ActivityUserData data(
        segment->GetBlockData(lent,
                              GlobalActivityTracker::kTypeIdUserDataRecord,
                              GlobalActivityTracker::kUserDataSize),
        GlobalActivityTracker::kUserDataSize, kReadOnlyRecord);
    ActivityUserData::Snapshot values;
    ASSERT_TRUE(data.CreateSnapshot(&values));
    EXPECT_EQ(ActivityUserData::USER_VALUE_UNSIGNED,
              values["timestamp_us"].type());
    EXPECT_GE(values["timestamp_us"].GetUint(), before);
    EXPECT_EQ(0u, values["blocking_type"].GetUint());
  }
  EXPECT_EQ(GlobalActivityTracker::kTypeIdUserDataRecordFree,
            segment->GetType(lent));
}

TEST(GlobalActivityTrackerTest, ProcessLaunchesKeepTheirCommandLines) {
  ScopedGlobalTracker global;
  std::vector<std::string> command_lines;
  // The callback keeps only the command line, so the final comparison shows one entry for each
  // exit, in the order of the exits.
  global.get()->SetProcessExitCallback(BindRepeating(
      [](std::vector<std::string>* lines, int64_t, Time, int, int,
         const std::string& command_line,
         ActivityUserData::Snapshot&&) { lines->push_back(command_line); },
      &command_lines));
  global.get()->RecordProcessLaunch(10, "first");
  global.get()->RecordProcessLaunch(10, "second");
  global.get()->RecordProcessLaunch(11, "/a/b c", "-x");
  global.get()->RecordProcessLaunch(12, "/a/b", "-x");
  // Process 10 was launched twice and the later line wins. The program path with a space comes
  // back in quotes, the one without does not. Process 13 was never launched and still gets its
  // callback, with an empty command line.
  for (int64_t pid : {10, 11, 12, 13})
    global.get()->RecordProcessExit(pid, 0);
  EXPECT_THAT(command_lines,
              testing::ElementsAre("second", "\"/a/b c\" -x", "/a/b -x", ""));
}

// What a process that ended left in a shared segment: its process data,
// a thread record, user data and a module, made under its own id.
struct DeadProcessRecords {
  Reference process_data;
  Reference thread;
  Reference user_data;
  Reference module;
};

// Builds the records by hand in the given segment, so that they look as if a process with this id
// had made them. They carry the current time, so their age relative to the exit depends on when,
// and under which clock, this is called.
DeadProcessRecords LeaveRecordsOf(PersistentMemoryAllocator* segment,
                                  int64_t pid,
                                  int phase) {
  DeadProcessRecords records;
  records.process_data =
      segment->Allocate(GlobalActivityTracker::kProcessDataSize,
                        GlobalActivityTracker::kTypeIdProcessDataRecord);
  // The clean-up finds records by iterating over the segment, so each of them has to be made
  // iterable.
  segment->MakeIterable(records.process_data);
  ActivityUserData process_data(
      segment->GetBlockData(records.process_data, 0, 1),
      GlobalActivityTracker::kProcessDataSize, pid);
  const int64_t phase_value = phase;
  process_data.Set("process-phase", ActivityUserData::USER_VALUE_SIGNED,
                   &phase_value, sizeof(phase_value));
  process_data.Set("extra", ActivityUserData::USER_VALUE_STRING, "e", 1);

  const size_t thread_size =
      ThreadActivityTracker::SizeForStackDepth(kStackDepth);
  records.thread = segment->Allocate(
      thread_size, GlobalActivityTracker::kTypeIdActivityTracker);
  segment->MakeIterable(records.thread);
  ThreadActivityTracker thread(segment->GetBlockData(records.thread, 0, 1),
                               thread_size);
  // The constructor claimed the record for the running process, so the owner is replaced
  // afterwards. The two user-data objects can take the id directly.
  thread.SetOwningProcessIdForTesting(pid, Time::Now().ToInternalValue());

  records.user_data =
      segment->Allocate(GlobalActivityTracker::kUserDataSize,
                        GlobalActivityTracker::kTypeIdUserDataRecord);
  segment->MakeIterable(records.user_data);
  ActivityUserData user_data(segment->GetBlockData(records.user_data, 0, 1),
                             GlobalActivityTracker::kUserDataSize, pid);

  ModuleInfoRecord* module =
      ModuleInfoRecord::CreateFrom(TestModule(), segment);
  module->owner.SetOwningProcessIdForTesting(pid,
                                             Time::Now().ToInternalValue());
  records.module =
      segment->GetAsReference(module, ModuleInfoRecord::kPersistentTypeId);
  // Last, so that a walk over the segment meets the module only once it has its final owner.
  segment->MakeIterable(records.module);
  return records;
}

TEST(GlobalActivityTrackerTest, ExitCleanupRunsOnTheBackgroundRunner) {
  ScopedGlobalTracker global;
  PersistentMemoryAllocator* segment = global.allocator();
  // Made before the exit is reported, so the stamps are older than the exit and the clean-up takes
  // the records for the dead process's own.
  const DeadProcessRecords dead = LeaveRecordsOf(segment, 777, 5);

  struct Exit {
    int64_t pid = 0;
    int exit_code = 0;
    int phase = 0;
    std::string command_line;
    ActivityUserData::Snapshot data;
    Time exit_time;
  };
  std::vector<Exit> exits;
  global.get()->SetProcessExitCallback(BindRepeating(
      [](std::vector<Exit>* exits, int64_t pid, Time exit_time, int exit_code,
         int phase, const std::string& command_line,
         ActivityUserData::Snapshot&& data) {
        exits->push_back(
            {pid, exit_code, phase, command_line, std::move(data), exit_time});
      },
      &exits));
  // Keeps posted tasks until it is told to run them, so the test can look at the segment between
  // the report and the clean-up.
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  global.get()->SetBackgroundTaskRunner(runner);
  global.get()->RecordProcessLaunch(777, "child --x");
  const Time before = Time::Now();
  global.get()->RecordProcessExit(777, 9);

  // Another sequence's: nothing until it runs.
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(GlobalActivityTracker::kTypeIdActivityTracker,
            segment->GetType(dead.thread));
  // One exit posts one task, which both frees the records and runs the callback.
  EXPECT_EQ(1u, runner->RunPendingTasks());

  ASSERT_EQ(1u, exits.size());
  EXPECT_EQ(777, exits[0].pid);
  EXPECT_EQ(9, exits[0].exit_code);
  EXPECT_EQ(5, exits[0].phase);
  EXPECT_EQ("child --x", exits[0].command_line);
  EXPECT_EQ("e", exits[0].data["extra"].GetString());
  // The exit time lies after the moment noted just before the report.
  EXPECT_GE(exits[0].exit_time, before);
  // A freed process-data or module record gets the complement of its type, so it can be recognised
  // and taken again.
  EXPECT_EQ(~GlobalActivityTracker::kTypeIdProcessDataRecord,
            segment->GetType(dead.process_data));
  EXPECT_EQ(GlobalActivityTracker::kTypeIdActivityTrackerFree,
            segment->GetType(dead.thread));
  EXPECT_EQ(GlobalActivityTracker::kTypeIdUserDataRecordFree,
            segment->GetType(dead.user_data));
  EXPECT_EQ(~ModuleInfoRecord::kPersistentTypeId,
            segment->GetType(dead.module));
  EXPECT_TRUE(AllZero(segment->GetBlockData(dead.process_data, 0, 1),
                      GlobalActivityTracker::kProcessDataSize));
  // This process's records stay.
  EXPECT_EQ(1u, SnapshotThreads(*ReaderOf(*segment)).size());

  // A tracker made later over the segment takes the freed process-data
  // record for its own.
  std::unique_ptr<GlobalActivityTracker> first =
      GlobalActivityTracker::ReleaseForTesting();
  // `first` is still held because its allocator owns the memory that the new one only looks at.
  // The final false opens the view for writing.
  GlobalActivityTracker::CreateWithAllocator(
      std::make_unique<PersistentMemoryAllocator>(
          const_cast<void*>(segment->data()), segment->size(), 0, 0, "", false),
      kStackDepth, 0);
  EXPECT_EQ(GlobalActivityTracker::kTypeIdProcessDataRecord,
            segment->GetType(dead.process_data));
  // Destroys the second tracker while `first` still keeps the memory alive.
  GlobalActivityTracker::ReleaseForTesting();
}

TEST(GlobalActivityTrackerTest, ExitCleanupLeavesALaterProcessesRecords) {
  ScopedGlobalTracker global;
  PersistentMemoryAllocator* segment = global.allocator();
  DeadProcessRecords later;
  {
    // Made after the exit: a later process that got the same id.
    ScopedTimeClockOverrides future(
        [] { return TimeNowIgnoringOverride() + TimeDelta::FromDays(1); },
        nullptr, nullptr);
    // The overridden clock stamps these records one day ahead, so they are newer than the exit
    // reported below. The override ends with the block, so the exit itself gets the real time.
    later = LeaveRecordsOf(segment, 778, 6);
  }
  // Starts at -1, so the 0 checked below proves that the callback ran and had no phase to report.
  int phase = -1;
  global.get()->SetProcessExitCallback(BindRepeating(
      [](int* phase, int64_t, Time, int, int process_phase, const std::string&,
         ActivityUserData::Snapshot&& data) {
        *phase = process_phase;
        EXPECT_TRUE(data.empty());
      },
      &phase));
  // No background runner: the clean-up runs here and now.
  global.get()->RecordProcessExit(778, 0);
  EXPECT_EQ(0, phase);
  // Same process id but a later stamp: the records belong to the id's next user and keep their
  // types.
  EXPECT_EQ(GlobalActivityTracker::kTypeIdProcessDataRecord,
            segment->GetType(later.process_data));
  EXPECT_EQ(GlobalActivityTracker::kTypeIdActivityTracker,
            segment->GetType(later.thread));
}

TEST(GlobalActivityTrackerTest, ExceptionsGoToTheThreadsRecordIfItHasOne) {
  ScopedGlobalTracker global;
  const size_t size = ThreadActivityTracker::SizeForStackDepth(kStackDepth);
  std::thread([&] {
    // An exception on a thread without a record is dropped, and no record is made for it.
    global.get()->RecordException(nullptr, nullptr, 5);
    EXPECT_EQ(nullptr, global.get()->GetTrackerForCurrentThread());
  }).join();
  ThreadActivityTracker* tracker = global.get()->GetTrackerForCurrentThread();
  const uint32_t version = tracker->GetDataVersionForTesting();
  global.get()->RecordException(reinterpret_cast<void*>(0x50),
                                reinterpret_cast<void*>(0x60), 0xC0000005);
  // An exception raises the version by one without touching the stack, so a reader can tell that
  // something changed even though the depth is still 0.
  EXPECT_EQ(version + 1, tracker->GetDataVersionForTesting());
  const Snapshot snapshot = SnapshotOf(tracker, size);
  EXPECT_EQ(0u, snapshot.activity_stack_depth);
  EXPECT_EQ(Activity::ACTIVITY_EXCEPTION,
            snapshot.last_exception.activity_type);
  EXPECT_EQ(0x50u, snapshot.last_exception.calling_address);
  EXPECT_EQ(0x60u, snapshot.last_exception.origin_address);
  EXPECT_EQ(0xC0000005u, snapshot.last_exception.data.raw);
}

std::vector<std::string> LogMessagesIn(
    const PersistentMemoryAllocator& segment) {
  std::vector<std::string> messages;
  PersistentMemoryAllocator::Iterator iter(&segment);
  while (Reference ref = iter.GetNextOfType(
             GlobalActivityTracker::kTypeIdGlobalLogMessage)) {
    const size_t size = segment.GetAllocSize(ref);
    const char* text = static_cast<const char*>(segment.GetBlockData(
        ref, GlobalActivityTracker::kTypeIdGlobalLogMessage, size));
    // The text may fill its record without a terminating zero, so the length is bounded by the
    // size of the allocation.
    messages.emplace_back(text, strnlen(text, size));
  }
  return messages;
}

TEST(GlobalActivityTrackerTest, FatalMessagesAreKept) {
  ScopedGlobalTracker global;
  // Even an empty message gets a record, holding just the terminating zero. It is the first of the
  // two messages counted at the end.
  global.get()->RecordLogMessage("");
  {
    PersistentMemoryAllocator::Iterator iter(global.allocator());
    const Reference ref =
        iter.GetNextOfType(GlobalActivityTracker::kTypeIdGlobalLogMessage);
    ASSERT_NE(0u, ref);
    EXPECT_EQ(0, *static_cast<const char*>(global.allocator()->GetBlockData(
                     ref, GlobalActivityTracker::kTypeIdGlobalLogMessage, 1)));
  }
  {
    // Takes the place of the crash that LOG(FATAL) would cause, so the test goes on. It lasts only
    // for this block.
    logging::ScopedLogAssertHandler handler(
        BindRepeating([](const char*, int, StringPiece, StringPiece) {}));
    LOG(ERROR) << "not kept";
    LOG(FATAL) << "kept for the crash report";
  }
  const std::vector<std::string> messages = LogMessagesIn(*global.allocator());
  // The empty message and the fatal one; the error-level line in between left no record.
  ASSERT_EQ(2u, messages.size());
  EXPECT_THAT(messages[1], testing::HasSubstr("kept for the crash report"));
  EXPECT_THAT(messages[1], testing::EndsWith("\n"));
}

TEST(GlobalActivityTrackerTest, ModulesAreRecordedOnceAndUpdated) {
  ScopedGlobalTracker global;
  ModuleInfo info = TestModule();
  // Makes the record. The second call passes the same module with a new address and has to find
  // this record again, or the walk below would meet two.
  global.get()->RecordModuleInfo(info);
  info.address = 0x5000;
  global.get()->RecordModuleInfo(info);
  auto reader = ReaderOf(*global.allocator());
  PersistentMemoryAllocator::Iterator iter(reader.get());
  std::vector<ModuleInfo> modules;
  while (Reference ref =
             iter.GetNextOfType(ModuleInfoRecord::kPersistentTypeId)) {
    const size_t size = reader->GetAllocSize(ref);
    const auto* record = static_cast<const ModuleInfoRecord*>(
        reader->GetBlockData(ref, ModuleInfoRecord::kPersistentTypeId, size));
    ModuleInfo decoded;
    ASSERT_TRUE(record->DecodeTo(&decoded, size));
    modules.push_back(decoded);
  }
  ASSERT_EQ(1u, modules.size());
  EXPECT_EQ(0x5000u, modules[0].address);
  EXPECT_EQ(info.file, modules[0].file);
}

TEST(GlobalActivityTrackerTest, MarkDeletedSetsTheSegmentsState) {
  ScopedGlobalTracker global;
  global.get()->MarkDeleted();
  EXPECT_EQ(PersistentMemoryAllocator::SEGMENT_DELETED,
            global.allocator()->GetMemoryState());
}

TEST(GlobalActivityTrackerTest, ReleaseAndSetForTesting) {
  ScopedGlobalTracker global;
  GlobalActivityTracker* installed = global.get();
  std::unique_ptr<GlobalActivityTracker> released =
      GlobalActivityTracker::ReleaseForTesting();
  EXPECT_EQ(installed, released.get());
  EXPECT_EQ(nullptr, GlobalActivityTracker::Get());
  // Releasing also cuts the calling thread's tie to its record, although the tracker object itself
  // is still alive.
  EXPECT_EQ(nullptr, released->GetTrackerForCurrentThread());
  // Installed again, so the holder at the top has a tracker to release when the test ends.
  GlobalActivityTracker::SetForTesting(std::move(released));
  EXPECT_EQ(installed, GlobalActivityTracker::Get());
}

TEST(GlobalActivityTrackerDeathTest, SetForTestingRefusesASecondTracker) {
  ScopedGlobalTracker global;
  std::unique_ptr<GlobalActivityTracker> released =
      GlobalActivityTracker::ReleaseForTesting();
  EXPECT_TRUE(
      GlobalActivityTracker::CreateWithLocalMemory(64 << 10, 0, "", 2, 0));
  // The statement runs in a separate process, so `released` still owns its tracker here and the
  // second tracker stays installed for the holder to release.
  EXPECT_DEATH(GlobalActivityTracker::SetForTesting(std::move(released)),
               "Check failed: !subtle::NoBarrier_Load\\(&g_tracker_\\)");
}

TEST(GlobalActivityTrackerTest, CreateWithFileStartsAFreshFile) {
  ScopedTestDir dir;
  const FilePath path = dir.path().Append("activity.pma");
  // Leftover content of exactly the size asked for below, so the file's size alone could not show
  // that it was started afresh.
  WriteTestFile(path, std::string(1 << 16, 'x'));
  ASSERT_TRUE(GlobalActivityTracker::CreateWithFile(path, 64 << 10, 5,
                                                    "Activity", kStackDepth));
  GlobalActivityTracker* global = GlobalActivityTracker::Get();
  ASSERT_NE(nullptr, global);
  EXPECT_EQ(5u, global->allocator()->Id());
  EXPECT_STREQ("Activity", global->allocator()->Name());
  EXPECT_FALSE(global->allocator()->IsCorrupt());
  GlobalActivityTracker::ReleaseForTesting();
  // Read after the release, when the tracker no longer uses the file: it still has the full size
  // that was asked for.
  EXPECT_EQ(64u << 10, ReadTestFile(path).size());
}

TEST(GlobalActivityTrackerTest, CreateWithFileRefusesAPlantedLink) {
  ScopedTestDir dir;
  const FilePath target = dir.path().Append("precious");
  WriteTestFile(target, "keep me");
  const FilePath path = dir.path().Append("activity.pma");
  ASSERT_EQ(0, symlink(target.value().c_str(), path.value().c_str()));
  EXPECT_FALSE(GlobalActivityTracker::CreateWithFile(path, 64 << 10, 0, "",
                                                     kStackDepth));
  EXPECT_EQ(nullptr, GlobalActivityTracker::Get());
  // The link was not followed: had the file been opened through it, the target would have been
  // resized or overwritten.
  EXPECT_EQ("keep me", ReadTestFile(target));
  // A size the segment cannot take.
  EXPECT_FALSE(GlobalActivityTracker::CreateWithFile(dir.path().Append("small"),
                                                     32, 0, "", kStackDepth));
  EXPECT_EQ(nullptr, GlobalActivityTracker::Get());
}

TEST(GlobalActivityTrackerTest, CreateWithSharedMemory) {
  // A default-constructed mapping has no memory behind it, so nothing may be installed.
  EXPECT_FALSE(GlobalActivityTracker::CreateWithSharedMemory(
      WritableSharedMemoryMapping(), 0, "", kStackDepth));
  EXPECT_EQ(nullptr, GlobalActivityTracker::Get());
  WritableSharedMemoryRegion region =
      WritableSharedMemoryRegion::Create(64 << 10);
  ASSERT_TRUE(GlobalActivityTracker::CreateWithSharedMemory(
      region.Map(), 6, "Shared", kStackDepth));
  EXPECT_EQ(6u, GlobalActivityTracker::Get()->allocator()->Id());
  GlobalActivityTracker::ReleaseForTesting();
}

// Across processes -----------------------------------------------------------

// The child that holds a lock one of its threads blocks on, in a tracker
// over a file, and waits to be killed.
constexpr char kChildEnv[] = "RX_ACTIVITY_TRACKER_CHILD";
// Written by the child and checked by the parent, which both take it from here.
constexpr int kChildPhase = 7;

// What the child says once its thread is blocked: the lock's address and
// where its executable is loaded (its addresses mean nothing here
// otherwise: both processes are position-independent).
struct ChildReport {
  // Sent as raw bytes, which works because both ends are built from this struct. Its 16 bytes are
  // far below PIPE_BUF, so one write puts the whole report into the pipe at once.
  uint64_t lock_address;
  uint64_t image_base;
};

// dladdr fills in the load address of the object that contains this function. Returns 0 if the
// lookup fails.
uint64_t ImageBase() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&ImageBase), &info))
    return 0;
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

// Returns an empty string if no symbol covers the address. dladdr knows only dynamic symbols, so
// the executable has to export its functions for a name to be found.
std::string DemangledSymbolAt(uint64_t address) {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_sname)
    return "";
  int status = 0;
  char* demangled =
      abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  // On failure the demangler returns null and a non-zero status, and the mangled name is used as
  // it is. Freeing the null pointer afterwards does nothing.
  std::string name = status == 0 ? demangled : info.dli_sname;
  free(demangled);
  return name;
}

TEST(ActivityTrackerChild, BlocksInALockAndWaitsToBeKilled) {
  const char* path = getenv(kChildEnv);
  // In an ordinary run the variable is not set, and the test is skipped instead of blocking for
  // ever.
  if (!path)
    GTEST_SKIP() << "run as a child by the cross-process test";
  ASSERT_TRUE(GlobalActivityTracker::CreateWithFile(
      FilePath(path), 256 << 10, 0, "ActivityChild", kStackDepth));
  GlobalActivityTracker* global = GlobalActivityTracker::Get();
  global->SetProcessPhase(kChildPhase);
  const size_t size = ThreadActivityTracker::SizeForStackDepth(kStackDepth);

  Lock lock;
  std::atomic<ThreadActivityTracker*> blocked{nullptr};
  // Held for the rest of the child's life, so the other thread can never get the lock.
  AutoLock held(lock);
  // Detached because it never ends. The lambda's references stay valid, since this function does
  // not return once the child waits to be killed.
  std::thread([&] {
    // Its record first, then the wait.
    blocked = global->GetOrCreateTrackerForCurrentThread();
    AutoLock never_held(lock);
  }).detach();
  // The parent kills this process as soon as it has the report, so the blocked acquisition must be
  // in the file before the report is sent.
  SpinUntil([&] {
    ThreadActivityTracker* tracker = blocked.load();
    return tracker && SnapshotOf(tracker, size).activity_stack_depth == 1;
  });
  const ChildReport report = {reinterpret_cast<uintptr_t>(&lock), ImageBase()};
  ASSERT_EQ(static_cast<ssize_t>(sizeof(report)),
            write(kTestChildFd, &report, sizeof(report)));
  // pause returns when a signal handler has run, hence the loop.
  for (;;)
    pause();
}

TEST(GlobalActivityTrackerTest, AKilledProcessesBlockedThreadCanBeRead) {
  ScopedTestDir dir;
  const FilePath path = dir.path().Append("activity.pma");
  int report_pipe[2];
  ASSERT_EQ(0, pipe2(report_pipe, O_CLOEXEC));
  const pid_t child =
      SpawnTestChild("ActivityTrackerChild.BlocksInALockAndWaitsToBeKilled",
                     kChildEnv, path.value(), report_pipe[1]);
  // With the parent's copy closed, the read below ends if the child dies before it reports.
  // Otherwise it would wait for ever.
  close(report_pipe[1]);
  ASSERT_NE(-1, child);
  ChildReport report = {};
  const ssize_t got = read(report_pipe[0], &report, sizeof(report));
  close(report_pipe[0]);
  ASSERT_EQ(0, kill(child, SIGKILL));
  const int status = WaitForTestChild(child);
  // Checked only after the child has been killed and waited for, so a missing report does not
  // leave a process running.
  ASSERT_EQ(static_cast<ssize_t>(sizeof(report)), got);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  auto file = std::make_unique<MemoryMappedFile>();
  ASSERT_TRUE(file->Initialize(path, MemoryMappedFile::READ_ONLY));
  // Asked before the allocator is built over the mapping, as the file comes from another process
  // that was stopped in the middle of its work.
  ASSERT_TRUE(FilePersistentMemoryAllocator::IsFileAcceptable(*file, true));
  FilePersistentMemoryAllocator segment(std::move(file), 0, 0, "", true);
  // The allocator was opened with an empty name, so this one comes from the file.
  EXPECT_STREQ("ActivityChild", segment.Name());
  EXPECT_FALSE(segment.IsCorrupt());

  const std::vector<Snapshot> threads = SnapshotThreads(segment);
  // The child's main thread, which created the tracker, and the thread that blocks.
  EXPECT_EQ(2u, threads.size());
  // Points into `threads`, which is not changed and lives to the end of the test.
  const Activity* lock_wait = nullptr;
  for (const Snapshot& thread : threads) {
    EXPECT_EQ(child, thread.process_id);
    for (const Activity& activity : thread.activity_stack) {
      if (activity.activity_type == Activity::ACTIVITY_LOCK_ACQUIRE)
        lock_wait = &activity;
    }
  }
  ASSERT_NE(nullptr, lock_wait);
  EXPECT_EQ(report.lock_address, lock_wait->data.address());
  // The same code, loaded here at another address.
  const uint64_t here =
      lock_wait->calling_address - report.image_base + ImageBase();
  EXPECT_THAT(DemangledSymbolAt(here),
              testing::StartsWith("base::Lock::Acquire"));

  PersistentMemoryAllocator::Iterator iter(&segment);
  const Reference ref =
      iter.GetNextOfType(GlobalActivityTracker::kTypeIdProcessDataRecord);
  ASSERT_NE(0u, ref);
  const void* memory =
      segment.GetBlockData(ref, GlobalActivityTracker::kTypeIdProcessDataRecord,
                           GlobalActivityTracker::kProcessDataSize);
  int64_t owner = 0;
  int64_t stamp = 0;
  // The owner is read from the raw record, so this check does not depend on the snapshot that
  // follows.
  ASSERT_TRUE(OwningProcess::GetOwningProcessId(memory, &owner, &stamp));
  EXPECT_EQ(child, owner);
  ActivityUserData process_data(memory, GlobalActivityTracker::kProcessDataSize,
                                kReadOnlyRecord);
  ActivityUserData::Snapshot values;
  ASSERT_TRUE(process_data.CreateSnapshot(&values));
  // The phase was set before the child blocked, and it outlived the kill because it was written
  // straight into the mapped file.
  EXPECT_EQ(kChildPhase, values["process-phase"].GetInt());
}

}  // namespace
}  // namespace debug
}  // namespace base
