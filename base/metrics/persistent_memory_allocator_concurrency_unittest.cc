// The allocator's lock-free paths under threads: appends racing appends,
// readers of another allocator object racing a writer, an iterator shared
// between threads, and delayed allocations racing for one cell.

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/persistent_memory_allocator.h"

namespace base {
namespace {

using Reference = PersistentMemoryAllocator::Reference;

constexpr uint32_t kTestType = 0x1111;

// The check word is the complement of the value, so a record seen before it was filled gives
// itself away: zero-filled memory holds value 0 with check 0, while a finished record 0 holds
// check 0xFFFFFFFF.
struct Record {
  uint32_t value;
  uint32_t check;
};

// Releases its threads together, so that they race.
class StartLine {
 public:
  explicit StartLine(int threads) : waiting_(threads) {}
  // Each thread calls this once and spins until the count reaches 0. The count never goes back up,
  // so an object serves one start only, and with fewer arrivals than the constructor was given the
  // threads spin for ever.
  void Arrive() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) {
    }
  }

 private:
  std::atomic<int> waiting_;
};

// Words of 64 bits give the 8-byte alignment the allocator insists on, and their zero fill makes
// it initialise a new segment. The allocator does not own this memory, so a Segment is declared
// before the allocators that use it.
class Segment {
 public:
  explicit Segment(size_t size) : words_(size / 8, 0) {}
  void* base() { return words_.data(); }
  size_t size() const { return words_.size() * 8; }

 private:
  std::vector<uint64_t> words_;
};

Reference AppendRecord(PersistentMemoryAllocator& allocator, uint32_t value) {
  Reference ref = allocator.Allocate(sizeof(Record), kTestType);
  // A failed allocation needs no test of its own: reference 0 is no valid record, so the lookup
  // gives null.
  auto* record = static_cast<Record*>(
      allocator.GetBlockData(ref, kTestType, sizeof(Record)));
  if (!record)
    return 0;
  // Both fields are written before the record is queued, because a reader may reach it as soon as
  // MakeIterable publishes it.
  record->value = value;
  record->check = ~value;
  allocator.MakeIterable(ref);
  return ref;
}

TEST(PersistentMemoryAllocatorConcurrencyTest, AppendsRaceIntoOneQueue) {
  constexpr int kThreads = 4;
  constexpr uint32_t kPerThread = 1000;
  Segment segment(1 << 20);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  StartLine start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread's number is captured by value because the loop goes on changing it. It keeps the
    // values apart: thread 2 writes 2000 to 2999.
    threads.emplace_back([&, t] {
      start.Arrive();
      for (uint32_t i = 0; i < kPerThread; ++i)
        ASSERT_NE(0u, AppendRecord(allocator, t * kPerThread + i));
    });
  }
  for (auto& thread : threads)
    thread.join();

  std::set<uint32_t> seen;
  Reference last = 0;
  PersistentMemoryAllocator::Iterator iter(&allocator);
  while (Reference ref = iter.GetNextOfType(kTestType)) {
    const auto* record = static_cast<const Record*>(
        allocator.GetBlockData(ref, kTestType, sizeof(Record)));
    ASSERT_NE(nullptr, record);
    EXPECT_TRUE(seen.insert(record->value).second)
        << "twice: " << record->value;
    last = ref;
  }
  EXPECT_EQ(kThreads * kPerThread, seen.size());
  // With all appends finished, the tail must name the very record the walk reached last.
  EXPECT_EQ(last,
            reinterpret_cast<const internal::SegmentHeader*>(segment.base())
                ->tailptr);
  EXPECT_FALSE(allocator.IsCorrupt());
}

// A second allocator object over the same memory reads what the writer
// queues while it queues it; each record's contents are complete when the
// reader reaches it.
TEST(PersistentMemoryAllocatorConcurrencyTest,
     ReaderFollowsAWriterThatAppends) {
  constexpr uint32_t kRecords = 5000;
  Segment segment(1 << 20);
  PersistentMemoryAllocator writer(segment.base(), segment.size(), 0, 0, "w",
                                   false);
  // Built after the writer, which initialises the zeroed memory; a read-only allocator could not
  // do that itself.
  PersistentMemoryAllocator reader(segment.base(), segment.size(), 0, 0, "",
                                   true);
  std::thread writing([&] {
    for (uint32_t i = 0; i < kRecords; ++i)
      ASSERT_NE(0u, AppendRecord(writer, i));
  });

  uint32_t expected = 0;
  PersistentMemoryAllocator::Iterator iter(&reader);
  while (expected < kRecords) {
    uint32_t type;
    Reference ref = iter.GetNext(&type);
    // Here 0 usually means the reader has caught up, and the same iterator finds later records.
    // Damage also gives 0, so corruption is ruled out before trying again.
    if (!ref) {
      ASSERT_FALSE(reader.IsCorrupt());
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(kTestType, type);
    const auto* record = static_cast<const Record*>(
        reader.GetBlockData(ref, kTestType, sizeof(Record)));
    ASSERT_NE(nullptr, record);
    // A single writer queues the values in rising order, so the count of records read is also the
    // next value due.
    ASSERT_EQ(expected, record->value);
    ASSERT_EQ(~expected, record->check);
    ++expected;
  }
  writing.join();
  EXPECT_FALSE(reader.IsCorrupt());
}

TEST(PersistentMemoryAllocatorConcurrencyTest, SharedIteratorHandsOutEachOnce) {
  constexpr int kThreads = 4;
  constexpr uint32_t kRecords = 4000;
  Segment segment(1 << 20);
  PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0, "",
                                      false);
  for (uint32_t i = 0; i < kRecords; ++i)
    ASSERT_NE(0u, AppendRecord(allocator, i));

  PersistentMemoryAllocator::Iterator iter(&allocator);
  StartLine start(kThreads);
  std::vector<std::vector<Reference>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.Arrive();
      uint32_t type;
      while (Reference ref = iter.GetNext(&type))
        taken[t].push_back(ref);
    });
  }
  for (auto& thread : threads)
    thread.join();

  std::set<Reference> all;
  size_t total = 0;
  for (const auto& refs : taken) {
    // The total counts repeats and the set drops them: one record handed out twice would give 4001
    // against 4000.
    total += refs.size();
    all.insert(refs.begin(), refs.end());
    // Each thread sees its share in queue order.
    for (size_t i = 1; i < refs.size(); ++i)
      EXPECT_LT(refs[i - 1], refs[i]);
  }
  EXPECT_EQ(kRecords, total);
  EXPECT_EQ(kRecords, all.size());
}

TEST(DelayedPersistentAllocationConcurrencyTest, RacersShareTheWinnersRecord) {
  constexpr int kThreads = 2;
  // A cell can be won only once, so each round races over a fresh segment and cell.
  for (int round = 0; round < 50; ++round) {
    Segment segment(4096);
    PersistentMemoryAllocator allocator(segment.base(), segment.size(), 0, 0,
                                        "", false);
    std::atomic<Reference> cell{0};
    StartLine start(kThreads);
    std::vector<void*> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        DelayedPersistentAllocation delayed(&allocator, &cell, kTestType, 8,
                                            false);
        start.Arrive();
        results[t] = delayed.Get();
      });
    }
    for (auto& thread : threads)
      thread.join();
    ASSERT_NE(nullptr, results[0]);
    EXPECT_EQ(results[0], results[1]);

    // Every record made is either the winner or given up with type 0.
    size_t winners = 0;
    // Blocks start right after the 64-byte header, as an unnamed segment has no name record.
    // GetAllocSize leaves out the 16-byte block header, so an 8-byte record at 64 puts the next at
    // 88.
    for (Reference ref = 64; ref < allocator.used();
         ref += static_cast<Reference>(allocator.GetAllocSize(ref) + 16)) {
      const uint32_t type = allocator.GetType(ref);
      if (type == kTestType) {
        ++winners;
        EXPECT_EQ(cell.load(), ref);
      } else {
        EXPECT_EQ(0u, type);
      }
    }
    EXPECT_EQ(1u, winners);
  }
}

}  // namespace
}  // namespace base
