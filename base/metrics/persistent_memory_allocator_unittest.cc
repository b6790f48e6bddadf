#include "base/metrics/persistent_memory_allocator.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/files/file_test_util_for_testing.h"
#include "base/files/memory_mapped_file.h"
#include "base/mac/log_capture_for_testing.h"
#include "base/memory/read_only_shared_memory_region.h"
#include "base/memory/writable_shared_memory_region.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"
#include "base/test/child_process_for_testing.h"

extern char** environ;

namespace base {
namespace {

using internal::BlockHeader;
using internal::SegmentHeader;
using Reference = PersistentMemoryAllocator::Reference;

constexpr uint32_t kTestType = 0x1111;
constexpr uint32_t kOtherType = 0x2222;
constexpr char kCorruptionLine[] =
    "Corruption detected in shared-memory segment.";

// Zero-filled memory, 8-aligned, that a test may poke.
class TestSegment {
 public:
  explicit TestSegment(size_t size) : words_(size / 8, 0), size_(size) {}

  void* base() { return words_.data(); }
  size_t size() const { return size_; }
  SegmentHeader* header() { return reinterpret_cast<SegmentHeader*>(base()); }
  BlockHeader* block(Reference ref) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(base()) + ref);
  }
  std::vector<uint64_t> bytes() const { return words_; }

 private:
  std::vector<uint64_t> words_;
  const size_t size_;
};

struct Record {
  uint32_t value;
  uint32_t check;
};

Reference AllocateRecord(PersistentMemoryAllocator& allocator,
                         uint32_t value,
                         bool iterable = true) {
  Reference ref = allocator.Allocate(sizeof(Record), kTestType);
  auto* record = static_cast<Record*>(
      allocator.GetBlockData(ref, kTestType, sizeof(Record)));
  if (!record)
    return 0;
  record->value = value;
  record->check = ~value;
  if (iterable)
    allocator.MakeIterable(ref);
  return ref;
}

std::vector<uint32_t> IterableValues(
    const PersistentMemoryAllocator& allocator) {
  std::vector<uint32_t> values;
  PersistentMemoryAllocator::Iterator iter(&allocator);
  while (Reference ref = iter.GetNextOfType(kTestType)) {
    const auto* record = static_cast<const Record*>(
        allocator.GetBlockData(ref, kTestType, sizeof(Record)));
    if (record && record->check == ~record->value)
      values.push_back(record->value);
  }
  return values;
}

TEST(PersistentMemoryAllocatorTest, NewSegmentIsLaidOutByteForByte) {
  TestSegment segment(64 << 10);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0,
                                      0x0123456789ABCDEF, "A", false);
  const SegmentHeader* header = segment.header();
  EXPECT_EQ(0x408305DCu, header->cookie);
  EXPECT_EQ(64u << 10, header->size);
  EXPECT_EQ(64u << 10, header->page_size);
  EXPECT_EQ(2u, header->version);
  EXPECT_EQ(0x0123456789ABCDEFu, header->id);
  EXPECT_EQ(64u, header->name);
  EXPECT_EQ(1u, header->memory_state);
  EXPECT_EQ(0u, header->flags);
  EXPECT_EQ(88u, header->freeptr);
  EXPECT_EQ(48u, header->tailptr);
  EXPECT_EQ(16u, header->queue.size);
  EXPECT_EQ(1u, header->queue.cookie);
  EXPECT_EQ(0u, header->queue.type_id);
  EXPECT_EQ(48u, header->queue.next);

  const BlockHeader* name = segment.block(64);
  EXPECT_EQ(24u, name->size);
  EXPECT_EQ(0xC8799269u, name->cookie);
  EXPECT_EQ(0u, name->type_id);
  EXPECT_EQ(0u, name->next);
  EXPECT_STREQ("A", reinterpret_cast<const char*>(name + 1));

  EXPECT_STREQ("A", allocator.Name());
  EXPECT_EQ(0x0123456789ABCDEFu, allocator.Id());
  EXPECT_EQ(88u, allocator.used());
  EXPECT_FALSE(allocator.IsCorrupt());
  EXPECT_FALSE(allocator.IsFull());
}

TEST(PersistentMemoryAllocatorTest, AllocationSizes) {
  TestSegment segment(64 << 10);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 4096, 0,
                                      "", false);
  struct {
    size_t request;
    size_t usable;  // 0: refused
  } cases[] = {
      {0, 0},    {1, 8},          {8, 8},          {9, 16},       {4080, 4080},
      {4081, 0}, {0x3FFFFFF0, 0}, {0x3FFFFFF1, 0}, {SIZE_MAX, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const size_t used = allocator.used();
    Reference ref = allocator.Allocate(c.request, kTestType);
    EXPECT_EQ(c.usable, allocator.GetAllocSize(ref));
    if (!c.usable) {
      EXPECT_EQ(used, allocator.used());
    }
  }
  EXPECT_FALSE(allocator.IsFull());
  EXPECT_FALSE(allocator.IsCorrupt());
}

// Where the free offset sits before a request, and what the request takes.
TEST(PersistentMemoryAllocatorTest, NoBlockCrossesAPage) {
  struct {
    uint32_t free_offset;
    size_t request;
    Reference expected_ref;
    size_t expected_usable;
    uint32_t expected_free_offset;
  } cases[] = {
      // A rest of 24 bytes is a block of its own later.
      {4096 - 48, 8, 4096 - 48, 8, 4096 - 24},
      // A rest too small for any block goes with the record.
      {4096 - 40, 8, 4096 - 40, 24, 4096},
      {4096 - 40, 17, 4096 - 40, 24, 4096},
      // A record that does not fit the page starts the next one.
      {4096 - 56, 100, 4096, 104, 4096 + 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free_offset);
    TestSegment segment(3 * 4096);
    {
      PersistentMemoryAllocator creator(segment.base(), segment.size(), 4096, 0,
                                        "", false);
    }
    segment.header()->freeptr = c.free_offset;
    PersistentMemoryAllocator allocator(segment.base(), segment.size(), 4096, 0,
                                        "", false);
    EXPECT_EQ(c.expected_ref, allocator.Allocate(c.request, kTestType));
    EXPECT_EQ(c.expected_usable, allocator.GetAllocSize(c.expected_ref));
    EXPECT_EQ(c.expected_free_offset, segment.header()->freeptr);
    if (c.expected_ref != c.free_offset) {
      const BlockHeader* padding = segment.block(c.free_offset);
      EXPECT_EQ(c.expected_ref - c.free_offset, padding->size);
      EXPECT_EQ(0xFFFFFFFFu, padding->cookie);
      EXPECT_EQ(0u, allocator.GetAllocSize(c.free_offset));
    }
    EXPECT_FALSE(allocator.IsCorrupt());
  }
}

TEST(PersistentMemoryAllocatorTest, FullSegmentStillTakesSmallerRequests) {
  TestSegment segment(1024);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  EXPECT_NE(0u, allocator.Allocate(500, kTestType));
  EXPECT_EQ(0u, allocator.Allocate(500, kTestType));
  EXPECT_TRUE(allocator.IsFull());
  EXPECT_FALSE(allocator.IsCorrupt());
  EXPECT_NE(0u, allocator.Allocate(100, kTestType));
  EXPECT_TRUE(allocator.IsFull());

  PersistentMemoryAllocator::MemoryInfo info;
  allocator.GetMemoryInfo(&info);
  EXPECT_EQ(1024u, info.total);
  EXPECT_EQ(1024u - allocator.used() - 16, info.free);
}

TEST(PersistentMemoryAllocatorTest, AttachingUsesTheSegmentsOwnSize) {
  TestSegment segment(1 << 20);
  {
    PersistentMemoryAllocator creator(segment.base(), 64 << 10, 4096, 7,
                                      "small", false);
    AllocateRecord(creator, 1);
  }
  PersistentMemoryAllocator attached(segment.base(), segment.size(), 0, 0, "",
                                     false);
  EXPECT_EQ(64u << 10, attached.size());
  EXPECT_EQ(7u, attached.Id());
  EXPECT_STREQ("small", attached.Name());
  EXPECT_EQ(std::vector<uint32_t>{1}, IterableValues(attached));
  // The creator's page size holds too.
  EXPECT_EQ(0u, attached.Allocate(4096, kTestType));
  EXPECT_NE(0u, attached.Allocate(4000, kTestType));
}

TEST(PersistentMemoryAllocatorTest,
     ReadOnlyAllocatorOnZerosIsCorruptAndWrites) {
  TestSegment segment(64 << 10);
  mac::ScopedLogCapture log;
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 1, "X",
                                      true);
  EXPECT_TRUE(allocator.IsCorrupt());
  EXPECT_THAT(log.lines(), testing::ElementsAre(kCorruptionLine));
  EXPECT_EQ(0u, allocator.Allocate(8, kTestType));
  allocator.SetMemoryState(PersistentMemoryAllocator::SEGMENT_DELETED);
  EXPECT_EQ(TestSegment(64 << 10).bytes(), segment.bytes());
}

// Memory that is neither a segment nor all zero belongs to someone: the
// allocator refuses it and leaves every byte as it was.
TEST(PersistentMemoryAllocatorTest,
     WritableAllocatorRefusesMemoryThatIsNotZero) {
  for (size_t offset : {size_t{4}, size_t{40}, size_t{64}, size_t{76}}) {
    SCOPED_TRACE(offset);
    TestSegment segment(4096);
    static_cast<char*>(segment.base())[offset] = 1;
    const std::vector<uint64_t> before = segment.bytes();
    mac::ScopedLogCapture log;
    PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 1,
                                        "X", false);
    EXPECT_TRUE(allocator.IsCorrupt());
    EXPECT_EQ(0u, allocator.Allocate(8, kTestType));
    allocator.SetMemoryState(PersistentMemoryAllocator::SEGMENT_DELETED);
    allocator.MakeIterable(64);
    EXPECT_EQ(before, segment.bytes());
    EXPECT_THAT(log.lines(), testing::ElementsAre(kCorruptionLine));
  }
  // Bytes beyond the first block are none of its business.
  TestSegment segment(4096);
  static_cast<char*>(segment.base())[80] = 1;
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 1, "",
                                      false);
  EXPECT_FALSE(allocator.IsCorrupt());
}

// Whatever was damaged, nothing crashes: the damage is found when the
// allocator attaches or when an operation meets it.
TEST(PersistentMemoryAllocatorTest, DamagedHeadersAreFoundNotFollowed) {
  struct {
    const char* what;
    void (*damage)(SegmentHeader*);
    bool corrupt_read_only;
    bool corrupt_writable;
  } cases[] = {
      {"size 0", [](SegmentHeader* h) { h->size = 0; }, true, true},
      {"page size 0", [](SegmentHeader* h) { h->page_size = 0; }, true, true},
      {"version", [](SegmentHeader* h) { h->version = 3; }, true, true},
      {"free offset 0", [](SegmentHeader* h) { h->freeptr = 0; }, true, true},
      {"free offset odd", [](SegmentHeader* h) { h->freeptr = 101; }, false,
       true},
      // Beyond the end reads as full.
      {"free offset beyond", [](SegmentHeader* h) { h->freeptr = 0xFFFFFFF8; },
       false, false},
      {"tail 0", [](SegmentHeader* h) { h->tailptr = 0; }, true, true},
      {"tail beyond", [](SegmentHeader* h) { h->tailptr = 0x7FFFFFF0; }, false,
       true},
      {"queue cookie", [](SegmentHeader* h) { h->queue.cookie = 0; }, true,
       true},
      {"queue next 0", [](SegmentHeader* h) { h->queue.next = 0; }, true, true},
      {"queue next beyond",
       [](SegmentHeader* h) { h->queue.next = 0xFFFFFFF0; }, true, true},
      {"size unaligned", [](SegmentHeader* h) { h->size = 1001; }, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool readonly : {true, false}) {
      SCOPED_TRACE(readonly);
      TestSegment segment(4096);
      {
        PersistentMemoryAllocator creator(segment.base(), segment.size(), 0, 0,
                                          "", false);
        AllocateRecord(creator, 5);
      }
      c.damage(segment.header());
      mac::ScopedLogCapture log;
      PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0,
                                          "", readonly);
      Reference ref = allocator.Allocate(8, kTestType);
      allocator.MakeIterable(ref);
      IterableValues(allocator);
      const bool corrupt = readonly ? c.corrupt_read_only : c.corrupt_writable;
      EXPECT_EQ(corrupt, allocator.IsCorrupt());
      EXPECT_EQ(corrupt ? 1u : 0u, log.lines().size());
    }
  }
}

TEST(PersistentMemoryAllocatorTest, ReferencesAreValidatedOnEveryAccess) {
  TestSegment segment(4096);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  Reference record = allocator.Allocate(8, kTestType);
  ASSERT_EQ(64u, record);
  Reference last = allocator.Allocate(4096 - 88 - 16, kOtherType);
  ASSERT_NE(0u, last);

  struct {
    const char* what;
    Reference ref;
    uint32_t type;
    size_t size;
    bool valid;
  } cases[] = {
      {"record", record, kTestType, 8, true},
      {"any type", record, 0, 8, true},
      {"smaller need", record, kTestType, 1, true},
      {"need beyond the record", record, kTestType, 9, false},
      {"other type", record, kOtherType, 8, false},
      {"null", 0, 0, 0, false},
      {"queue head", 48, 0, 0, false},
      {"inside the header", 56, 0, 0, false},
      {"unaligned", record + 4, 0, 0, false},
      {"inside a record", record + 8, 0, 0, false},
      {"last record", last, kOtherType, 4096 - 88 - 16, true},
      {"beyond the segment", 4096, 0, 0, false},
      {"far beyond", 0xFFFFFFF8, 0, 0, false},
      {"size overflows", record, 0, SIZE_MAX - 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* data = allocator.GetBlockData(c.ref, c.type, c.size);
    EXPECT_EQ(c.valid, data != nullptr);
    if (data) {
      EXPECT_EQ(c.ref, allocator.GetAsReference(data, c.type));
    }
  }
  EXPECT_EQ(kTestType, allocator.GetType(record));
  EXPECT_EQ(0u, allocator.GetType(record + 8));
  EXPECT_EQ(0u, allocator.GetAllocSize(48));
  char* data = static_cast<char*>(allocator.GetBlockData(record, 0, 0));
  EXPECT_EQ(0u, allocator.GetAsReference(data + 8, 0));
  EXPECT_EQ(0u, allocator.GetAsReference(data - 100, 0));
  EXPECT_EQ(0u, allocator.GetAsReference(data, kOtherType));
  EXPECT_EQ(0u, allocator.GetAsReference(&allocator, 0));
  EXPECT_FALSE(allocator.IsCorrupt());

  // A block whose size says it holds no data was never allocated.
  segment.block(record)->size = 16;
  EXPECT_EQ(0u, allocator.GetAllocSize(record));
  EXPECT_TRUE(allocator.IsCorrupt());
}

TEST(PersistentMemoryAllocatorTest, ChangeTypeRetypesAndClears) {
  TestSegment segment(4096);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  Reference ref = AllocateRecord(allocator, 42, /*iterable=*/false);
  auto* record = static_cast<Record*>(allocator.GetBlockData(ref, 0, 8));

  EXPECT_FALSE(allocator.ChangeType(ref, kOtherType, kOtherType, true));
  EXPECT_EQ(42u, record->value);
  EXPECT_TRUE(allocator.ChangeType(ref, kOtherType, kTestType, false));
  EXPECT_EQ(kOtherType, allocator.GetType(ref));
  EXPECT_EQ(42u, record->value);

  EXPECT_TRUE(allocator.ChangeType(ref, kTestType, kOtherType, true));
  EXPECT_EQ(kTestType, allocator.GetType(ref));
  EXPECT_EQ(0u, record->value);
  EXPECT_EQ(0u, record->check);

  record->value = 7;
  EXPECT_TRUE(allocator.ChangeType(
      ref, PersistentMemoryAllocator::kTypeBeingCleared, kTestType, true));
  EXPECT_EQ(PersistentMemoryAllocator::kTypeBeingCleared,
            allocator.GetType(ref));
  EXPECT_EQ(0u, record->value);
  EXPECT_FALSE(allocator.ChangeType(ref + 1, 0, 0, false));
}

TEST(PersistentMemoryAllocatorTest, IterationFollowsQueueOrder) {
  TestSegment segment(16 << 10);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  std::vector<Reference> refs;
  for (uint32_t i = 0; i < 5; ++i)
    refs.push_back(AllocateRecord(allocator, i, /*iterable=*/i != 2));
  Reference other = allocator.Allocate(8, kOtherType);
  allocator.MakeIterable(other);
  allocator.MakeIterable(refs[2]);
  allocator.MakeIterable(refs[2]);  // once only
  EXPECT_EQ(refs[2], segment.header()->tailptr);

  PersistentMemoryAllocator::Iterator iter(&allocator);
  EXPECT_EQ(0u, iter.GetLast());
  uint32_t type = 0;
  const Reference expected[] = {refs[0], refs[1], refs[3],
                                refs[4], other,   refs[2]};
  for (Reference ref : expected) {
    EXPECT_EQ(ref, iter.GetNext(&type));
    EXPECT_EQ(ref == other ? kOtherType : kTestType, type);
    EXPECT_EQ(ref, iter.GetLast());
  }
  EXPECT_EQ(0u, iter.GetNext(&type));
  // Records queued later are found from where the iterator stopped.
  Reference later = AllocateRecord(allocator, 9);
  EXPECT_EQ(later, iter.GetNext(&type));

  PersistentMemoryAllocator::Iterator after(&allocator, refs[4]);
  EXPECT_EQ(other, after.GetNext(&type));
  EXPECT_EQ(refs[2], after.GetNextOfType(kTestType));
  after.Reset();
  EXPECT_EQ(refs[0], after.GetNext(&type));
  // Starting after a record that is not queued starts at the head.
  Reference unqueued = AllocateRecord(allocator, 10, false);
  after.Reset(unqueued);
  EXPECT_EQ(refs[0], after.GetNext(&type));
  after.Reset(12345);
  EXPECT_EQ(refs[0], after.GetNext(&type));

  EXPECT_EQ((std::vector<uint32_t>{0, 1, 3, 4, 2, 9}),
            IterableValues(allocator));
  EXPECT_FALSE(allocator.IsCorrupt());
}

TEST(PersistentMemoryAllocatorTest, LoopingQueueEndsIterationAsCorrupt) {
  TestSegment segment(4096);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  Reference ref = AllocateRecord(allocator, 1);
  segment.block(ref)->next = ref;

  PersistentMemoryAllocator::Iterator iter(&allocator);
  uint32_t type;
  size_t steps = 0;
  while (iter.GetNext(&type))
    ++steps;
  EXPECT_EQ(allocator.used() / 24 + 1, steps);
  EXPECT_TRUE(allocator.IsCorrupt());
  // Once corrupt, nothing more is iterated, allocated or queued.
  iter.Reset();
  EXPECT_EQ(0u, iter.GetNext(&type));
  EXPECT_EQ(0u, allocator.Allocate(8, kTestType));
}

TEST(PersistentMemoryAllocatorTest, BrokenLinksMarkCorrupt) {
  for (Reference bad :
       {Reference{0}, Reference{4}, Reference{4096}, Reference{0xFFFFFFF8}}) {
    SCOPED_TRACE(bad);
    TestSegment segment(4096);
    PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0,
                                        "", false);
    AllocateRecord(allocator, 1);
    Reference second = AllocateRecord(allocator, 2);
    segment.block(second)->next = bad;
    PersistentMemoryAllocator::Iterator iter(&allocator);
    uint32_t type;
    EXPECT_NE(0u, iter.GetNext(&type));
    EXPECT_EQ(second, iter.GetNext(&type));
    EXPECT_EQ(0u, iter.GetNext(&type));
    EXPECT_TRUE(allocator.IsCorrupt());
  }
  // A tail that names no block stops appending.
  TestSegment segment(4096);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  segment.header()->tailptr = 4;
  AllocateRecord(allocator, 1);
  EXPECT_TRUE(allocator.IsCorrupt());
}

TEST(PersistentMemoryAllocatorTest, CorruptionIsLoggedOncePerSegment) {
  TestSegment segment(4096);
  mac::ScopedLogCapture log;
  PersistentMemoryAllocator first(segment.base(), segment.size(), 0, 0, "",
                                  false);
  segment.block(64)->size = 0xFFFF;  // above the free offset: not zero
  first.Allocate(8, kTestType);
  first.Allocate(8, kTestType);
  EXPECT_TRUE(first.IsCorrupt());
  PersistentMemoryAllocator second(segment.base(), segment.size(), 0, 0, "",
                                   false);
  EXPECT_TRUE(second.IsCorrupt());
  EXPECT_THAT(log.lines(), testing::ElementsAre(kCorruptionLine));
  EXPECT_EQ(PersistentMemoryAllocator::kFlagCorrupt,
            segment.header()->flags & PersistentMemoryAllocator::kFlagCorrupt);
}

TEST(PersistentMemoryAllocatorTest, NameMustBeTerminated) {
  TestSegment segment(4096);
  {
    PersistentMemoryAllocator creator(segment.base(), segment.size(), 0, 0,
                                      "1234567", false);
  }
  char* name = reinterpret_cast<char*>(segment.block(64) + 1);
  ASSERT_STREQ("1234567", name);
  name[7] = 'x';
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      true);
  EXPECT_FALSE(allocator.IsCorrupt());
  EXPECT_STREQ("", allocator.Name());
  EXPECT_TRUE(allocator.IsCorrupt());

  segment.header()->name = 4000;
  PersistentMemoryAllocator other(segment.base(), segment.size(), 0, 0, "",
                                  true);
  EXPECT_STREQ("", other.Name());
}

class FlushRecordingAllocator : public PersistentMemoryAllocator {
 public:
  using PersistentMemoryAllocator::PersistentMemoryAllocator;
  std::vector<std::pair<size_t, bool>> flushes;

 private:
  void FlushPartial(size_t length, bool sync) override {
    flushes.emplace_back(length, sync);
  }
};

TEST(PersistentMemoryAllocatorTest, MemoryStateIsStoredAndFlushed) {
  TestSegment segment(4096);
  FlushRecordingAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                    false);
  EXPECT_EQ(PersistentMemoryAllocator::SEGMENT_INITIALIZED,
            allocator.GetMemoryState());
  allocator.SetMemoryState(PersistentMemoryAllocator::SEGMENT_DELETED);
  EXPECT_EQ(PersistentMemoryAllocator::SEGMENT_DELETED,
            allocator.GetMemoryState());
  EXPECT_EQ(2u, segment.header()->memory_state);
  AllocateRecord(allocator, 1);
  allocator.Flush(true);
  EXPECT_THAT(allocator.flushes,
              testing::ElementsAre(std::pair<size_t, bool>(64, false),
                                   std::pair<size_t, bool>(88, true)));
}

TEST(DelayedPersistentAllocationTest, ObjectsSharingACellShareTheRecord) {
  TestSegment segment(4096);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  std::atomic<Reference> cell{0};
  DelayedPersistentAllocation first(&allocator, &cell, kTestType, 16, false);
  DelayedPersistentAllocation second(&allocator, &cell, kTestType, 16, 8,
                                     false);
  const size_t used = allocator.used();
  char* a = static_cast<char*>(second.Get());
  ASSERT_NE(nullptr, a);
  EXPECT_NE(0u, cell.load());
  EXPECT_EQ(used + 32, allocator.used());
  char* b = static_cast<char*>(first.Get());
  EXPECT_EQ(b + 8, a);
  EXPECT_EQ(used + 32, allocator.used());
  EXPECT_TRUE(IterableValues(allocator).empty());

  std::atomic<Reference> iterable_cell{0};
  DelayedPersistentAllocation iterable(&allocator, &iterable_cell, kTestType, 8,
                                       true);
  auto* record = static_cast<Record*>(iterable.Get());
  record->value = 3;
  record->check = ~3u;
  EXPECT_EQ(std::vector<uint32_t>{3}, IterableValues(allocator));
}

TEST(DelayedPersistentAllocationTest, FullSegmentOrBadCellGivesNull) {
  TestSegment segment(128);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  std::atomic<Reference> cell{0};
  DelayedPersistentAllocation big(&allocator, &cell, kTestType, 100, false);
  EXPECT_EQ(nullptr, big.Get());
  EXPECT_EQ(0u, cell.load());

  cell = 4;
  DelayedPersistentAllocation bad(&allocator, &cell, kTestType, 8, false);
  EXPECT_EQ(nullptr, bad.Get());
}

TEST(DelayedPersistentAllocationDeathTest, SizesMustFitIn32Bits) {
  TestSegment segment(128);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  std::atomic<Reference> cell{0};
  EXPECT_DEATH(DelayedPersistentAllocation(&allocator, &cell, kTestType,
                                           size_t{1} << 32, false),
               "Check failed: size <= ");
}

TEST(PersistentMemoryAllocatorDeathTest, UnacceptableMemoryIsFatal) {
  TestSegment segment(4096);
  EXPECT_DEATH(PersistentMemoryAllocator(segment.base(), 63, 0, 0, "", true),
               "IsMemoryAcceptable");
  EXPECT_DEATH(PersistentMemoryAllocator(static_cast<char*>(segment.base()) + 4,
                                         1024, 0, 0, "", true),
               "IsMemoryAcceptable");
  EXPECT_DEATH(PersistentMemoryAllocator(segment.base(), 1001, 0, 0, "", false),
               "IsMemoryAcceptable");
}

TEST(PersistentMemoryAllocatorTest, AcceptableMemory) {
  TestSegment segment(4096);
  void* base = segment.base();
  char* odd = static_cast<char*>(base) + 4;
  struct {
    const void* base;
    size_t size;
    size_t page;
    bool readonly;
    bool acceptable;
  } cases[] = {
      {base, 64, 0, false, true},
      {base, 63, 0, true, false},
      {nullptr, 64, 0, true, false},
      {odd, 64, 0, true, false},
      {base, 100, 0, true, true},
      {base, 100, 0, false, false},
      {base, 4096, 1024, false, true},
      {base, 4096, 3000, false, false},
      {base, 4096, 3000, true, true},
      {base, size_t{1} << 30, 0, false, true},
      {base, (size_t{1} << 30) + 8, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.acceptable, PersistentMemoryAllocator::IsMemoryAcceptable(
                                c.base, c.size, c.page, c.readonly));
  }
}

// Backings -----------------------------------------------------------------

bool IsMapped(const void* address) {
  const uintptr_t page = static_cast<uintptr_t>(getpagesize());
  unsigned char resident;
  return mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) &
                                         ~(page - 1)),
                 1, &resident) == 0;
}

TEST(LocalPersistentMemoryAllocatorTest, OwnsAZeroedMapping) {
  const char* base;
  {
    LocalPersistentMemoryAllocator allocator(1 << 20, 99, "local");
    EXPECT_EQ(99u, allocator.Id());
    EXPECT_STREQ("local", allocator.Name());
    EXPECT_EQ(1u << 20, allocator.size());
    Reference ref = allocator.Allocate(64 << 10, kTestType);
    const char* data =
        static_cast<const char*>(allocator.GetBlockData(ref, kTestType, 1));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(std::string(64 << 10, '\0'), std::string(data, 64 << 10));
    base = data - ref - 16;
    ASSERT_TRUE(IsMapped(base + (1 << 20) - 1));
  }
  EXPECT_FALSE(IsMapped(base));
  EXPECT_FALSE(IsMapped(base + (1 << 20) - 1));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RX_SANITIZED 1
#endif
#ifndef RX_SANITIZED
#define RX_SANITIZED 0
#endif

// In a small address space: a local allocator of 1 GiB, which can get
// neither a mapping nor heap memory. Exits 0 when it refused everything.
[[noreturn]] void UseLocalAllocatorWithoutMemory() {
  rlimit limit = {64 << 20, 64 << 20};
  setrlimit(RLIMIT_AS, &limit);
  LocalPersistentMemoryAllocator allocator(1 << 30, 1, "none");
  std::atomic<Reference> cell{0};
  DelayedPersistentAllocation delayed(&allocator, &cell, kTestType, 8, true);
  PersistentMemoryAllocator::Iterator iter(&allocator);
  uint32_t type;
  HistogramBase* failures = StatisticsRecorder::FindHistogram(
      "ZID.LocalPersistentMemoryAllocator.Failures.Posix");
  const bool refused = allocator.Allocate(8, kTestType) == 0 &&
                       delayed.Get() == nullptr && iter.GetNext(&type) == 0 &&
                       allocator.IsFull() && !allocator.IsCorrupt() &&
                       allocator.Name()[0] == 0 && failures &&
                       failures->SnapshotSamples()->GetCount(ENOMEM) == 1;
  allocator.MakeIterable(64);
  allocator.SetMemoryState(2);
  _exit(refused ? 0 : 1);
}

// With neither a mapping nor heap memory to be had, the allocator has no
// segment: it refuses everything, and nothing crashes.
TEST(LocalPersistentMemoryAllocatorDeathTest, NoMemoryAtAllRefusesEverything) {
  if (RX_SANITIZED)
    GTEST_SKIP() << "the sanitizers' allocators do not run in a small space";
  EXPECT_EXIT(UseLocalAllocatorWithoutMemory(), testing::ExitedWithCode(0), "");
}

TEST(SharedPersistentMemoryAllocatorTest, AcceptableMappings) {
  WritableSharedMemoryRegion region = WritableSharedMemoryRegion::Create(100);
  WritableSharedMemoryMapping writable = region.Map();
  EXPECT_FALSE(
      WritableSharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
          writable));
  EXPECT_FALSE(
      WritableSharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
          WritableSharedMemoryMapping()));
  MappedReadOnlyRegion mapped = ReadOnlySharedMemoryRegion::Create(100);
  EXPECT_TRUE(ReadOnlySharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
      mapped.region.Map()));
  EXPECT_FALSE(
      ReadOnlySharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
          ReadOnlySharedMemoryMapping()));
  EXPECT_TRUE(WritableSharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
      WritableSharedMemoryRegion::Create(64).Map()));
}

// The writer's records reach a reader through an independent second
// mapping (of a duplicated read-only region), while the writer goes on.
TEST(SharedPersistentMemoryAllocatorTest, ReaderOfASecondMappingSeesTheWriter) {
  MappedReadOnlyRegion mapped = ReadOnlySharedMemoryRegion::Create(16 << 10);
  ASSERT_TRUE(mapped.IsValid());
  WritableSharedPersistentMemoryAllocator writer(std::move(mapped.mapping), 5,
                                                 "shared");
  EXPECT_FALSE(writer.IsReadonly());
  AllocateRecord(writer, 1);

  ReadOnlySharedMemoryRegion copy = mapped.region.Duplicate();
  ReadOnlySharedMemoryMapping second = copy.Map();
  ASSERT_TRUE(ReadOnlySharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
      second));
  ReadOnlySharedPersistentMemoryAllocator reader(std::move(second), 0, "");
  EXPECT_TRUE(reader.IsReadonly());
  EXPECT_STREQ("shared", reader.Name());
  EXPECT_EQ(5u, reader.Id());
  EXPECT_EQ(std::vector<uint32_t>{1}, IterableValues(reader));

  AllocateRecord(writer, 2);
  AllocateRecord(writer, 3);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), IterableValues(reader));
  EXPECT_EQ(0u, reader.Allocate(8, kTestType));
  EXPECT_FALSE(reader.IsCorrupt());
}

std::unique_ptr<MemoryMappedFile> MapNewFile(const FilePath& path,
                                             size_t size) {
  File file(path,
            File::FLAG_CREATE_ALWAYS | File::FLAG_READ | File::FLAG_WRITE);
  auto mapped = std::make_unique<MemoryMappedFile>();
  if (!mapped->Initialize(std::move(file), {0, size},
                          MemoryMappedFile::READ_WRITE_EXTEND)) {
    return nullptr;
  }
  return mapped;
}

std::unique_ptr<MemoryMappedFile> MapFile(const FilePath& path,
                                          MemoryMappedFile::Access access) {
  auto mapped = std::make_unique<MemoryMappedFile>();
  if (!mapped->Initialize(path, access))
    return nullptr;
  return mapped;
}

TEST(FilePersistentMemoryAllocatorTest, AcceptableFiles) {
  ScopedTestDir dir;
  struct {
    size_t length;
    bool writable;
    bool read_only;
  } cases[] = {
      {63, false, false},
      {64, true, true},
      {100, false, true},
      {64 << 10, true, true},
      {(size_t{1} << 30) + 8, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    FilePath path = dir.path().Append("f");
    // Sparse: no disk space is taken for the large case.
    WriteTestFile(path, "");
    ASSERT_EQ(0, truncate(path.value().c_str(), static_cast<off_t>(c.length)));
    std::unique_ptr<MemoryMappedFile> file =
        MapFile(path, MemoryMappedFile::READ_WRITE);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(c.writable,
              FilePersistentMemoryAllocator::IsFileAcceptable(*file, false));
    EXPECT_EQ(c.read_only,
              FilePersistentMemoryAllocator::IsFileAcceptable(*file, true));
  }
}

TEST(FilePersistentMemoryAllocatorTest, SegmentIsTheMappingAtMost) {
  ScopedTestDir dir;
  FilePath path = dir.path().Append("segment");
  for (size_t max_size : {size_t{0}, size_t{1} << 20, size_t{32} << 10}) {
    SCOPED_TRACE(max_size);
    std::unique_ptr<MemoryMappedFile> file = MapNewFile(path, 64 << 10);
    FilePersistentMemoryAllocator allocator(std::move(file), max_size, 1, "f",
                                            false);
    EXPECT_EQ(max_size == (size_t{32} << 10) ? max_size : 64u << 10,
              allocator.size());
    // Nothing is handed out beyond the mapping, whatever was asked for.
    while (allocator.Allocate(4000, kTestType)) {
    }
    EXPECT_TRUE(allocator.IsFull());
    EXPECT_FALSE(allocator.IsCorrupt());
    allocator.Flush(true);
    allocator.Cache();
  }
}

TEST(FilePersistentMemoryAllocatorTest, ReopenedReadOnlyReadsWhatWasWritten) {
  ScopedTestDir dir;
  FilePath path = dir.path().Append("segment");
  {
    FilePersistentMemoryAllocator writer(MapNewFile(path, 64 << 10), 0, 3,
                                         "file", false);
    AllocateRecord(writer, 1);
    AllocateRecord(writer, 2);
    writer.Flush(true);
  }
  FilePersistentMemoryAllocator reader(
      MapFile(path, MemoryMappedFile::READ_ONLY), 0, 0, "", true);
  EXPECT_STREQ("file", reader.Name());
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), IterableValues(reader));
  // Flushing a read-only view writes nothing back.
  reader.Flush(true);
  reader.SetMemoryState(PersistentMemoryAllocator::SEGMENT_DELETED);
  EXPECT_EQ(PersistentMemoryAllocator::SEGMENT_INITIALIZED,
            reader.GetMemoryState());
}

// Cross-process: the test binary runs again as the writer or the reader of
// a file segment, by this test's own filter and an environment variable
// naming the role and the file.

constexpr char kChildEnv[] = "RX_PERSISTENT_MEMORY_CHILD";
constexpr uint32_t kChildRecords = 100;

pid_t SpawnChild(const std::string& role,
                 const FilePath& path,
                 int ready_fd = -1) {
  return SpawnTestChild("PersistentMemoryAllocatorChild.RunsItsRole", kChildEnv,
                        role + ":" + path.value(), ready_fd);
}

TEST(PersistentMemoryAllocatorChild, RunsItsRole) {
  const char* spec = getenv(kChildEnv);
  if (!spec)
    GTEST_SKIP() << "run as a child by the cross-process tests";
  std::string role(spec, strchr(spec, ':'));
  FilePath path(strchr(spec, ':') + 1);

  if (role == "read") {
    std::unique_ptr<MemoryMappedFile> file =
        MapFile(path, MemoryMappedFile::READ_ONLY);
    ASSERT_NE(nullptr, file);
    ASSERT_TRUE(FilePersistentMemoryAllocator::IsFileAcceptable(*file, true));
    FilePersistentMemoryAllocator reader(std::move(file), 0, 0, "", true);
    EXPECT_STREQ("child", reader.Name());
    EXPECT_EQ(77u, reader.Id());
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < kChildRecords; ++i)
      expected.push_back(i);
    EXPECT_EQ(expected, IterableValues(reader));
    EXPECT_FALSE(reader.IsCorrupt());
    return;
  }

  FilePersistentMemoryAllocator writer(MapNewFile(path, 64 << 10), 0, 77,
                                       "child", false);
  for (uint32_t i = 0; i < kChildRecords; ++i)
    ASSERT_NE(0u, AllocateRecord(writer, i));
  if (role == "write")
    return;  // no flush: the mapping is the file's pages
  // "write-and-hang": tell the parent, then wait for its SIGKILL.
  ASSERT_EQ(1, write(kTestChildFd, "r", 1));
  for (;;)
    pause();
}

TEST(FilePersistentMemoryAllocatorTest, LaterProcessReadsAWritersSegment) {
  ScopedTestDir dir;
  FilePath path = dir.path().Append("segment.pma");
  pid_t writer = SpawnChild("write", path);
  ASSERT_NE(-1, writer);
  int status = WaitForTestChild(writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  pid_t reader = SpawnChild("read", path);
  ASSERT_NE(-1, reader);
  status = WaitForTestChild(reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(FilePersistentMemoryAllocatorTest, SegmentSurvivesAWriterKilledOutright) {
  ScopedTestDir dir;
  FilePath path = dir.path().Append("segment.pma");
  int ready[2];
  ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
  pid_t writer = SpawnChild("write-and-hang", path, ready[1]);
  close(ready[1]);
  ASSERT_NE(-1, writer);
  char byte = 0;
  ASSERT_EQ(1, read(ready[0], &byte, 1));
  close(ready[0]);
  ASSERT_EQ(0, kill(writer, SIGKILL));
  int status = WaitForTestChild(writer);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  pid_t reader = SpawnChild("read", path);
  ASSERT_NE(-1, reader);
  status = WaitForTestChild(reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace base
