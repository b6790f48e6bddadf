/*
 * Exercises histograms kept in a persistent segment by placing several allocators over the same
 * memory, so that one test process plays writer, reader and rival at once. The first group of
 * tests makes records with MakeHistogram, reads or damages their raw bytes through Field, and
 * rebuilds histogram objects with GetHistogram or ReadAll. The second group installs the
 * process-wide allocator, which makes the factories and the statistics recorder use its segment,
 * and covers its files and regions. Only one such allocator may be installed at a time, so the
 * second fixture releases it after each test. Memory has to outlive the allocators over it,
 * because rebuilt histograms count directly into the segment.
 */
#include "base/metrics/persistent_histogram_allocator.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files/file_path.h"
#include "base/files/file_test_util_for_testing.h"
#include "base/files/file_util.h"
#include "base/mac/log_capture_for_testing.h"
#include "base/memory/writable_shared_memory_region.h"
#include "base/metrics/boolean_histogram.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/custom_histogram.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/linear_histogram.h"
#include "base/metrics/metrics_hashes.h"
#include "base/metrics/persistent_sample_map.h"
#include "base/metrics/sample_vector.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"

namespace base {
namespace {

using Reference = PersistentMemoryAllocator::Reference;

// One MiB, far more than these tests fill; tests that need a full segment ask for 4096 bytes
// instead.
constexpr size_t kSegmentSize = 1 << 20;

// Offsets in a histogram record, as other processes read them.
constexpr size_t kTypeOffset = 0;
// These offsets are a format shared between processes and kept in files, so they are spelled out
// as numbers here rather than taken from a struct. A change of layout then fails these tests
// instead of passing unnoticed.
constexpr size_t kFlagsOffset = 4;
constexpr size_t kBucketCountOffset = 16;
constexpr size_t kRangesRefOffset = 20;
constexpr size_t kChecksumOffset = 24;
constexpr size_t kCountsRefOffset = 28;
constexpr size_t kSamplesIdOffset = 32;
// One 32-bit word that can hold a lone sample without a counts record: the bucket index in the low
// 16 bits and the count in the high 16. All ones means that the word is retired and the counts
// record is in use.
constexpr size_t kSingleSampleOffset = 52;
constexpr size_t kLoggedIdOffset = 56;
// The name is the last field and runs to the end of the block, so the fixed part of a record is 80
// bytes and the name with its terminator comes on top.
constexpr size_t kNameOffset = 80;

// Zero-filled 8-aligned memory.
class Segment {
 public:
  // Storage is whole 64-bit words, which gives the 8-byte alignment. A size that is no multiple of
  // 8 is rounded down, and size() reports the rounded value.
  explicit Segment(size_t size = kSegmentSize) : words_(size / 8, 0) {}
  void* base() { return words_.data(); }
  size_t size() const { return words_.size() * 8; }
  // Returns a copy, so a test can keep the state of the whole segment and compare it with a later
  // one.
  std::vector<uint64_t> bytes() const { return words_; }

 private:
  std::vector<uint64_t> words_;
};

// Each call makes a separate allocator over the same memory, with its own iterators and
// sparse-record manager, which is how these tests stand in for another process. The allocator does
// not own the memory, so the segment has to outlive it.
std::unique_ptr<PersistentHistogramAllocator> AllocatorOver(
    Segment& segment,
    bool readonly = false) {
  return std::make_unique<PersistentHistogramAllocator>(
      std::make_unique<PersistentMemoryAllocator>(
          segment.base(), segment.size(), 0, 0, "test", readonly));
}

// Opens a second view of memory that another allocator already uses. The cast is needed because
// data() is const while the constructor takes a plain pointer, even for a read-only view.
std::unique_ptr<PersistentHistogramAllocator> AllocatorOver(
    const PersistentMemoryAllocator* memory,
    bool readonly) {
  return std::make_unique<PersistentHistogramAllocator>(
      std::make_unique<PersistentMemoryAllocator>(
          const_cast<void*>(memory->data()), memory->size(), 0, 0, "",
          readonly));
}

// Gives direct access to one field of a histogram record, for reading or for damaging it. The
// reference must name a live histogram record of at least 88 bytes, which is 80 fixed bytes and
// the smallest 8-byte name area, and T must have the width of the stored field.
template <typename T>
T& Field(PersistentHistogramAllocator& allocator,
         Reference ref,
         size_t offset) {
  char* record = static_cast<char*>(allocator.memory_allocator()->GetBlockData(
      ref, PersistentHistogramAllocator::kTypeIdHistogram, 88));
  return *reinterpret_cast<T*>(record + offset);
}

// Bucketed layout of 10 buckets from 1 to 100.
const BucketRanges* TestRanges() {
  // Ten buckets need eleven boundaries, since bucket i spans boundary i to boundary i + 1. Stored
  // as 32-bit values they take 44 bytes, the size the damage cases below ask for.
  auto* ranges = new BucketRanges(11);
  Histogram::InitializeBucketRanges(1, 100, ranges);
  // Registration takes ownership and returns the object already known for equal boundaries, so
  // repeated calls give the same pointer. The tests on shared ranges records depend on that.
  return StatisticsRecorder::RegisterOrDeleteDuplicateRanges(ranges);
}

// A histogram made and registered the way the factories do it.
Reference MakeHistogram(PersistentHistogramAllocator& allocator,
                        HistogramBase::HistogramType type,
                        const std::string& name,
                        std::vector<int> samples = {}) {
  Reference ref = 0;
  // The same 1 to 100 limits go to each type, and each bucketed type gets the same boundaries. The
  // stored type is therefore what tells the bucketed kinds apart when they are read back.
  std::unique_ptr<HistogramBase> histogram = allocator.AllocateHistogram(
      type, name, 1, 100,
      type == HistogramBase::SPARSE_HISTOGRAM ? nullptr : TestRanges(), 0,
      &ref);
  // Zero is no valid reference, so it reports a failed allocation; the loop that fills a segment
  // ends on it.
  if (!histogram)
    return 0;
  for (int sample : samples)
    histogram->Add(sample);
  // Iterators find the record only after this call, so the samples are already in place when a
  // reader first meets it. The histogram object dies on return while its records stay, which is
  // why callers rebuild one from the returned reference.
  allocator.FinalizeHistogram(ref, true);
  return ref;
}

std::map<std::string, std::unique_ptr<HistogramBase>> ReadAll(
    PersistentHistogramAllocator& allocator) {
  std::map<std::string, std::unique_ptr<HistogramBase>> found;
  PersistentHistogramAllocator::Iterator iter(&allocator);
  // The iterator returns null both at the end and for a record that yields no histogram, so the
  // walk also ends at the first malformed record. When two records share a name, the later one
  // replaces the earlier in the map.
  while (std::unique_ptr<HistogramBase> histogram = iter.GetNextWithIgnore(0))
    found[histogram->histogram_name()] = std::move(histogram);
  return found;
}

class PersistentHistogramAllocatorTest : public HistogramTest {};

TEST_F(PersistentHistogramAllocatorTest, RecordSizeFollowsTheName) {
  Segment segment;
  auto allocator = AllocatorOver(segment);
  PersistentMemoryAllocator* memory = allocator->memory_allocator();
  Reference seven =
      MakeHistogram(*allocator, HistogramBase::HISTOGRAM, "Seven.7");
  Reference ten =
      MakeHistogram(*allocator, HistogramBase::HISTOGRAM, "Ten.123456");
  // "Seven.7" and its terminator take 8 bytes, and 80 + 8 = 88. With the 16-byte block header that
  // makes 104, already a multiple of 8, so nothing is added for alignment.
  EXPECT_EQ(88u, memory->GetAllocSize(seven));
  // 91 bytes of data in a block of 112.
  EXPECT_EQ(112u - 16, memory->GetAllocSize(ten));
  EXPECT_STREQ("Ten.123456", &Field<char>(*allocator, ten, kNameOffset));
  // The histogram was requested with flags 0, so the allocator itself must have set this bit in
  // the record.
  EXPECT_EQ(HistogramBase::kPersistent,
            Field<int32_t>(*allocator, ten, kFlagsOffset) &
                HistogramBase::kPersistent);
  EXPECT_EQ(HashMetricName("Ten.123456"),
            Field<uint64_t>(*allocator, ten, kSamplesIdOffset));
  // For a bucketed histogram the logged samples carry the same id as the unlogged ones, as both
  // sets are reached through this record and not looked up by id.
  EXPECT_EQ(HashMetricName("Ten.123456"),
            Field<uint64_t>(*allocator, ten, kLoggedIdOffset));
  EXPECT_EQ(10u, Field<uint32_t>(*allocator, ten, kBucketCountOffset));
  // One ranges record for one BucketRanges object.
  EXPECT_EQ(Field<Reference>(*allocator, seven, kRangesRefOffset),
            Field<Reference>(*allocator, ten, kRangesRefOffset));
  EXPECT_EQ(TestRanges()->checksum(),
            Field<uint32_t>(*allocator, ten, kChecksumOffset));

  Reference sparse =
      MakeHistogram(*allocator, HistogramBase::SPARSE_HISTOGRAM, "Sparse");
  // Value records of sparse maps lie loose in the segment and are filed by map id, so logged and
  // unlogged samples need different ids. With equal ids the two maps would count into each other's
  // records.
  EXPECT_EQ(HashMetricName("Sparse") + 1,
            Field<uint64_t>(*allocator, sparse, kLoggedIdOffset));
  EXPECT_EQ(0u, Field<uint32_t>(*allocator, sparse, kBucketCountOffset));
  EXPECT_EQ(0u, Field<Reference>(*allocator, sparse, kRangesRefOffset));
}

TEST_F(PersistentHistogramAllocatorTest, AnotherAllocatorRebuildsEveryKind) {
  Segment segment;
  auto writer = AllocatorOver(segment);
  MakeHistogram(*writer, HistogramBase::HISTOGRAM, "Kind.Exponential",
                {1, 50, 50});
  MakeHistogram(*writer, HistogramBase::LINEAR_HISTOGRAM, "Kind.Linear", {7});
  MakeHistogram(*writer, HistogramBase::BOOLEAN_HISTOGRAM, "Kind.Boolean",
                {1, 1});
  MakeHistogram(*writer, HistogramBase::CUSTOM_HISTOGRAM, "Kind.Custom", {9});
  MakeHistogram(*writer, HistogramBase::SPARSE_HISTOGRAM, "Kind.Sparse",
                {-5, 1000000, 1000000});

  // The reader starts with no knowledge beyond the segment's bytes, and being read-only it has to
  // rebuild each kind without writing.
  auto reader = AllocatorOver(writer->memory_allocator(), /*readonly=*/true);
  auto found = ReadAll(*reader);
  ASSERT_EQ(5u, found.size());
  // Each row names one sample value, how often it was added and the total of its histogram. For
  // the sparse one the samples were -5, 1000000 and 1000000, which gives a count of 2 and a total
  // of 3.
  struct {
    const char* name;
    HistogramBase::HistogramType type;
    int sample;
    int count;
    int total;
  } expected[] = {
      {"Kind.Exponential", HistogramBase::HISTOGRAM, 50, 2, 3},
      {"Kind.Linear", HistogramBase::LINEAR_HISTOGRAM, 7, 1, 1},
      {"Kind.Boolean", HistogramBase::BOOLEAN_HISTOGRAM, 1, 2, 2},
      {"Kind.Custom", HistogramBase::CUSTOM_HISTOGRAM, 9, 1, 1},
      {"Kind.Sparse", HistogramBase::SPARSE_HISTOGRAM, 1000000, 2, 3},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(1u, found.count(e.name));
    HistogramBase* histogram = found[e.name].get();
    EXPECT_EQ(e.type, histogram->GetHistogramType());
    EXPECT_TRUE(histogram->flags() & HistogramBase::kPersistent);
    std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
    EXPECT_EQ(e.count, samples->GetCount(e.sample));
    EXPECT_EQ(e.total, samples->TotalCount());
  }
  // Walking and snapshotting must not mark the segment corrupt.
  EXPECT_FALSE(reader->memory_allocator()->IsCorrupt());
}

// Whether the histogram record of "Damaged", with `damage` done to it,
// still reads back as a histogram.
bool ReadsBackDamaged(HistogramBase::HistogramType type,
                      void (*damage)(PersistentHistogramAllocator&,
                                     Reference)) {
  Segment segment;
  auto allocator = AllocatorOver(segment);
  // Two samples in different buckets make a bucketed histogram leave its single-sample word and
  // create a counts record, so the damage is done to a record with all its parts in use.
  Reference ref = MakeHistogram(*allocator, type, "Damaged", {5, 50});
  damage(*allocator, ref);
  // A new allocator does the reading, so nothing the writer remembers about the record can hide
  // the damage.
  return AllocatorOver(segment)->GetHistogram(ref) != nullptr;
}

TEST_F(PersistentHistogramAllocatorTest, MalformedRecordsYieldNoHistogram) {
  using A = PersistentHistogramAllocator;
  // The damage functions are lambdas without captures, which convert to plain function pointers.
  // Each case gets a fresh segment, so no damage carries over to the next.
  struct {
    const char* what;
    void (*damage)(A&, Reference);
  } cases[] = {
      {"logged id + 2",
       [](A& a, Reference r) { Field<uint64_t>(a, r, kLoggedIdOffset) += 2; }},
      {"id 0",
       [](A& a, Reference r) { Field<uint64_t>(a, r, kSamplesIdOffset) = 0; }},
      {"logged id 0",
       [](A& a, Reference r) { Field<uint64_t>(a, r, kLoggedIdOffset) = 0; }},
      {"empty name",
       [](A& a, Reference r) { Field<char>(a, r, kNameOffset) = 0; }},
      {"name not terminated",
       [](A& a, Reference r) {
         // "Damaged" and its terminator fill exactly the 8 bytes of the name area. Overwriting all
         // 8 leaves no terminator before the end of the block, and a reader that looked for one
         // without a limit would run into the next block.
         memset(&Field<char>(a, r, kNameOffset), 'x', 8);
       }},
      {"name of another hash",
       [](A& a, Reference r) { Field<char>(a, r, kNameOffset) = 'd'; }},
      {"unknown type",
       [](A& a, Reference r) { Field<int32_t>(a, r, kTypeOffset) = 9; }},
      {"bucket count 1",
       [](A& a, Reference r) {
         Field<uint32_t>(a, r, kBucketCountOffset) = 1;
       }},
      {"bucket count beyond the ranges",
       [](A& a, Reference r) {
         // Eleven buckets would need twelve boundaries, but the ranges record holds eleven. The
         // stored count has to be checked against the size of the ranges record before any
         // boundary is read.
         Field<uint32_t>(a, r, kBucketCountOffset) = 11;
       }},
      {"bucket count huge",
       [](A& a, Reference r) {
         // The largest 32-bit count: adding one to get the number of boundaries would wrap to 0 in
         // 32-bit arithmetic, and a size computed that way would look small enough to fit.
         Field<uint32_t>(a, r, kBucketCountOffset) = 0xFFFFFFFF;
       }},
      {"checksum off by one",
       [](A& a, Reference r) { Field<uint32_t>(a, r, kChecksumOffset) += 1; }},
      {"ranges not a ranges record",
       [](A& a, Reference r) { Field<Reference>(a, r, kRangesRefOffset) = r; }},
      {"equal neighbouring boundaries",
       [](A& a, Reference r) {
         // Eleven 4-byte boundaries make the 44 bytes asked for. Making boundary 3 equal to
         // boundary 2 leaves bucket 2 with no values, whereas boundaries have to rise strictly.
         auto* ranges =
             static_cast<int32_t*>(a.memory_allocator()->GetBlockData(
                 Field<Reference>(a, r, kRangesRefOffset),
                 A::kTypeIdRangesArray, 44));
         ranges[3] = ranges[2];
       }},
      {"boundaries short of the top",
       [](A& a, Reference r) {
         auto* ranges =
             static_cast<int32_t*>(a.memory_allocator()->GetBlockData(
                 Field<Reference>(a, r, kRangesRefOffset),
                 A::kTypeIdRangesArray, 44));
         // Index 10 is the last boundary. A value of 1000 still lies above the one before it, so
         // the order holds, but samples of 1000 and more would have no bucket.
         ranges[10] = 1000;
       }},
      {"counts record short",
       [](A& a, Reference r) {
         // The new record has the right type but room for only two 4-byte counts, while ten
         // buckets need at least 40 bytes. Accepting it would let counting run past the end of the
         // block.
         Field<Reference>(a, r, kCountsRefOffset) =
             a.memory_allocator()->Allocate(8, A::kTypeIdCountsArray);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ReadsBackDamaged(HistogramBase::HISTOGRAM, c.damage));
  }
  // A sparse record needs only its ids and name.
  EXPECT_TRUE(
      ReadsBackDamaged(HistogramBase::SPARSE_HISTOGRAM, [](A& a, Reference r) {
        Field<uint32_t>(a, r, kBucketCountOffset) = 99;
      }));
  // A sparse logged id is already the samples id plus 1, so adding 1 makes it the id plus 2, the
  // same distance that the first bucketed case rejects.
  EXPECT_FALSE(ReadsBackDamaged(
      HistogramBase::SPARSE_HISTOGRAM,
      [](A& a, Reference r) { Field<uint64_t>(a, r, kLoggedIdOffset) += 1; }));
}

// A single-sample word naming a bucket the histogram does not have reads
// as empty, and recording goes on.
TEST_F(PersistentHistogramAllocatorTest, SingleSampleBeyondTheBucketsIsEmpty) {
  Segment segment;
  auto allocator = AllocatorOver(segment);
  Reference ref = MakeHistogram(*allocator, HistogramBase::HISTOGRAM, "Word");
  // Puts a count of 5 on bucket 1000 in a histogram of ten buckets. The record was made without
  // samples, so this word is the only thing that could contribute to a total.
  Field<uint32_t>(*allocator, ref, kSingleSampleOffset) = (5u << 16) | 1000u;

  auto reader = AllocatorOver(segment);
  std::unique_ptr<HistogramBase> histogram = reader->GetHistogram(ref);
  ASSERT_NE(nullptr, histogram);
  EXPECT_EQ(0, histogram->SnapshotSamples()->TotalCount());
  EXPECT_TRUE(histogram->SnapshotSamples()->Iterator()->Done());
  // The second sample falls in another bucket than the first, so the word no longer suffices and
  // its content moves to a counts record. A total of 2 and not 7 shows that the bogus count of 5
  // was not carried along.
  histogram->Add(7);
  histogram->Add(70);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(2, samples->TotalCount());
  EXPECT_EQ(1, samples->GetCount(7));
  histogram->ValidateHistogramContents();
}

TEST_F(PersistentHistogramAllocatorTest, PersistentIdsAreNotFatalToValidate) {
  Segment segment;
  auto allocator = AllocatorOver(segment);
  Reference ref = MakeHistogram(*allocator, HistogramBase::HISTOGRAM, "Ids");
  // The histogram has to be built before the id is zeroed, because a record whose logged id is 0
  // yields no histogram at all.
  std::unique_ptr<HistogramBase> histogram = allocator->GetHistogram(ref);
  ASSERT_NE(nullptr, histogram);
  // Another process zeroes the id after this one read the record.
  Field<uint64_t>(*allocator, ref, kLoggedIdOffset) = 0;
  histogram->ValidateHistogramContents();
}

TEST_F(PersistentHistogramAllocatorTest, LosingRecordIsGivenUp) {
  Segment segment;
  auto allocator = AllocatorOver(segment);
  Reference first = 0, second = 0;
  auto winner = allocator->AllocateHistogram(HistogramBase::HISTOGRAM, "Race",
                                             1, 100, TestRanges(), 0, &first);
  // Both records exist before either is finalized, as when two threads make the same histogram at
  // once. The allocator does not look for duplicate names, so settling the race is left to
  // FinalizeHistogram.
  auto loser = allocator->AllocateHistogram(HistogramBase::HISTOGRAM, "Race", 1,
                                            100, TestRanges(), 0, &second);
  ASSERT_TRUE(winner && loser);
  EXPECT_EQ(second, allocator->last_created());
  allocator->FinalizeHistogram(first, true);
  allocator->FinalizeHistogram(second, false);
  // A record that is given up gets type 0, so neither an iterator nor a direct lookup by reference
  // takes it for a histogram any more.
  EXPECT_EQ(0u, allocator->memory_allocator()->GetType(second));
  auto found = ReadAll(*allocator);
  EXPECT_EQ(1u, found.size());
  EXPECT_EQ(nullptr, allocator->GetHistogram(second));
  allocator->ClearLastCreatedReference();
  EXPECT_EQ(0u, allocator->last_created());
}

// The ranges object of the process keeps the reference of one segment's
// record; another segment gets its own record, never a reference that is
// meaningless there.
TEST_F(PersistentHistogramAllocatorTest, RangesRecordsAreOneSegmentsEach) {
  Segment first_segment, second_segment;
  auto first = AllocatorOver(first_segment);
  auto second = AllocatorOver(second_segment);
  // Shifts the second segment's records so that the references differ.
  second->memory_allocator()->Allocate(1000, 77);
  // Both histograms use the one registered BucketRanges object, which can remember just one record
  // reference. The second segment must notice that the remembered reference is not its own.
  Reference a = MakeHistogram(*first, HistogramBase::HISTOGRAM, "A", {5});
  Reference b = MakeHistogram(*second, HistogramBase::HISTOGRAM, "B", {6});
  EXPECT_NE(Field<Reference>(*first, a, kRangesRefOffset),
            Field<Reference>(*second, b, kRangesRefOffset));
  EXPECT_NE(nullptr, AllocatorOver(second_segment)->GetHistogram(b));
  // Goes back to the first segment after the second has used the shared ranges object. The
  // remembered reference has to be checked again here, or this record could point at an offset
  // that is valid only in the other segment.
  Reference c = MakeHistogram(*first, HistogramBase::HISTOGRAM, "C", {7});
  EXPECT_NE(nullptr, AllocatorOver(first_segment)->GetHistogram(c));
}

// A read-only segment's histograms merge with the final delta, which
// writes nothing there; a writable one's with the delta, which logs it.
TEST_F(PersistentHistogramAllocatorTest, MergesIntoTheStatisticsRecorder) {
  Segment segment;
  auto writer = AllocatorOver(segment);
  MakeHistogram(*writer, HistogramBase::HISTOGRAM, "Merge.Bucketed", {3, 3});
  MakeHistogram(*writer, HistogramBase::SPARSE_HISTOGRAM, "Merge.Sparse",
                {44, 45});
  // Taken after the writer is done, so the comparison after the merge shows any byte that the
  // read-only path wrote.
  const std::vector<uint64_t> before = segment.bytes();

  auto reader = AllocatorOver(writer->memory_allocator(), /*readonly=*/true);
  for (auto& [name, histogram] : ReadAll(*reader))
    reader->MergeHistogramFinalDeltaToStatisticsRecorder(histogram.get());
  EXPECT_EQ(before, segment.bytes());
  EXPECT_EQ(2, CountOf("Merge.Bucketed", 3));
  EXPECT_EQ(1, CountOf("Merge.Sparse", 45));
  HistogramBase* registered = StatisticsRecorder::FindHistogram("Merge.Sparse");
  ASSERT_NE(nullptr, registered);
  // The merge target was made from the description alone. No global allocator is installed in this
  // test, so it lives on the heap.
  EXPECT_FALSE(registered->flags() & HistogramBase::kPersistent);

  auto other = AllocatorOver(writer->memory_allocator(), /*readonly=*/false);
  // The final delta logged nothing, so the first round adds the same samples once more: 2 + 2 = 4
  // for value 3, and 1 + 1 = 2 for value 44. The second round builds new histogram objects, yet
  // adds nothing, because the logged samples are kept in the segment.
  for (int round = 0; round < 2; ++round) {
    for (auto& [name, histogram] : ReadAll(*other))
      other->MergeHistogramDeltaToStatisticsRecorder(histogram.get());
  }
  // The second round's deltas were empty.
  EXPECT_EQ(4, CountOf("Merge.Bucketed", 3));
  EXPECT_EQ(2, CountOf("Merge.Sparse", 44));
}

TEST_F(PersistentHistogramAllocatorTest, FullSegmentMakesNoHistogram) {
  Segment segment(4096);
  auto allocator = AllocatorOver(segment);
  int made = 0;
  while (MakeHistogram(*allocator, HistogramBase::SPARSE_HISTOGRAM,
                       "Full." + std::to_string(made))) {
    ++made;
  }
  // "Full.0" needs 80 + 7 = 87 bytes, which with the 16-byte header and rounding becomes a block
  // of 104. At most 39 of those fit in 4096 bytes, and fewer with the segment's own header, so 10
  // is a loose lower bound.
  EXPECT_GT(made, 10);
  EXPECT_TRUE(allocator->memory_allocator()->IsFull());
  EXPECT_EQ(nullptr, allocator->AllocateHistogram(HistogramBase::HISTOGRAM,
                                                  "Full.Bucketed", 1, 100,
                                                  TestRanges(), 0, nullptr));
}

// PersistentSampleVector ----------------------------------------------------

TEST_F(PersistentHistogramAllocatorTest, VectorMountsCountsOnlyOnceDisabled) {
  Segment segment;
  auto allocator = AllocatorOver(segment);
  Reference ref =
      MakeHistogram(*allocator, HistogramBase::HISTOGRAM, "Vector", {5});
  // Counts exist, but the word still holds the single sample.
  auto histogram = allocator->GetHistogram(ref);
  EXPECT_EQ(0u, Field<Reference>(*allocator, ref, kCountsRefOffset));
  // 50 lies in another bucket than the stored 5, which is what forces a counts record. Its
  // reference is written into the histogram record so that other processes can find it.
  histogram->Add(50);
  const Reference counts = Field<Reference>(*allocator, ref, kCountsRefOffset);
  ASSERT_NE(0u, counts);
  // Retiring the word tells every other user of the record to switch to the counts. The sample it
  // held is moved there, which is why the later reader still finds the 5.
  EXPECT_EQ(0xFFFFFFFFu, Field<uint32_t>(*allocator, ref, kSingleSampleOffset));

  auto reader = AllocatorOver(segment);
  auto later = reader->GetHistogram(ref);
  std::unique_ptr<HistogramSamples> samples = later->SnapshotSamples();
  EXPECT_EQ(1, samples->GetCount(5));
  EXPECT_EQ(1, samples->GetCount(50));
  EXPECT_EQ(2, samples->TotalCount());
}

TEST_F(PersistentHistogramAllocatorTest, VectorCountsOnTheHeapWhenFull) {
  Segment segment(4096);
  auto allocator = AllocatorOver(segment);
  Reference ref = MakeHistogram(*allocator, HistogramBase::HISTOGRAM, "Heap");
  std::unique_ptr<HistogramBase> histogram = allocator->GetHistogram(ref);
  // Uses up the segment after the histogram record was made, so that the record exists but a
  // counts array for it can no longer be allocated.
  while (allocator->memory_allocator()->Allocate(64, 99)) {
  }
  histogram->Add(5);
  histogram->Add(50);
  histogram->Add(50);
  // Counts on the heap have no reference another process could follow, so the field stays 0. The
  // first sample still moves over from the word: one 5 and two 50s give 3.
  EXPECT_EQ(0u, Field<Reference>(*allocator, ref, kCountsRefOffset));
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(2, samples->GetCount(50));
  EXPECT_EQ(3, samples->TotalCount());
}

// PersistentSampleMap -------------------------------------------------------

// Two processes both made a record for value 5 at the same moment: both
// count into the one queued first, and the other stays at 0.
TEST_F(PersistentHistogramAllocatorTest, SampleMapsShareTheFirstQueuedRecord) {
  Segment segment;
  auto setup = AllocatorOver(segment);
  Reference ref =
      MakeHistogram(*setup, HistogramBase::SPARSE_HISTOGRAM, "Sparse.Race");
  const uint64_t id = HashMetricName("Sparse.Race");
  auto first = AllocatorOver(segment);
  auto second = AllocatorOver(segment);
  // The records are made directly, before either histogram has read the segment. If they were made
  // through Add, the second map would find the first one's record and there would be no duplicate.
  Reference first_record = PersistentSampleMap::CreatePersistentRecord(
      first->memory_allocator(), id, 5);
  Reference second_record = PersistentSampleMap::CreatePersistentRecord(
      second->memory_allocator(), id, 5);
  ASSERT_LT(first_record, second_record);

  auto a = first->GetHistogram(ref);
  auto b = second->GetHistogram(ref);
  a->Add(5);
  b->Add(5);
  b->Add(5);
  auto* records = static_cast<int32_t*>(setup->memory_allocator()->GetBlockData(
      first_record, PersistentSampleMap::kSampleRecordType, 16));
  auto* losing = static_cast<int32_t*>(setup->memory_allocator()->GetBlockData(
      second_record, PersistentSampleMap::kSampleRecordType, 16));
  // The last four of the record's 16 bytes hold the count. One sample from the first histogram and
  // two from the second add up to 3 in the record queued first, so the order of the queue decides
  // and not who created a record.
  EXPECT_EQ(3, records[3]);
  EXPECT_EQ(0, losing[3]);
  EXPECT_EQ(3, a->SnapshotSamples()->GetCount(5));
  EXPECT_EQ(
      3, AllocatorOver(segment)->GetHistogram(ref)->SnapshotSamples()->GetCount(
             5));
}

TEST_F(PersistentHistogramAllocatorTest, SampleMapCountsOnTheHeapWhenFull) {
  Segment segment(4096);
  auto allocator = AllocatorOver(segment);
  Reference ref =
      MakeHistogram(*allocator, HistogramBase::SPARSE_HISTOGRAM, "Sparse.Full");
  auto histogram = allocator->GetHistogram(ref);
  // The filler blocks are as small as 8 bytes because a value record needs only 16; larger filler
  // could leave a gap in which one still fits.
  while (allocator->memory_allocator()->Allocate(8, 99)) {
  }
  histogram->Add(17);
  histogram->Add(17);
  histogram->Add(-3);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(2, samples->GetCount(17));
  EXPECT_EQ(1, samples->GetCount(-3));
  EXPECT_EQ(3, samples->TotalCount());
  // Nobody else sees them.
  EXPECT_EQ(0, AllocatorOver(segment)
                   ->GetHistogram(ref)
                   ->SnapshotSamples()
                   ->TotalCount());
}

// A set with one bucket wider than a value is refused whole: nothing of
// it is merged, and the counts stay in step with the redundant count.
TEST_F(PersistentHistogramAllocatorTest, SampleMapRefusesAWideBucketWhole) {
  Segment segment;
  auto allocator = AllocatorOver(segment);
  Reference ref = MakeHistogram(*allocator, HistogramBase::SPARSE_HISTOGRAM,
                                "Sparse.Merge");
  auto histogram = allocator->GetHistogram(ref);

  SampleVector wide(1, TestRanges());
  wide.Accumulate(1, 4);   // bucket [1, 2)
  wide.Accumulate(20, 1);  // a bucket several values wide
  // Sparse samples are counted by exact value, so only buckets one value wide can be merged. The
  // bucket for 1 comes first and would fit by itself; merging while checking would have added its
  // 4 before reaching the wide bucket.
  histogram->AddSamples(wide);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(0, samples->TotalCount());
  EXPECT_EQ(0, samples->redundant_count());
  EXPECT_EQ(0, samples->GetCount(1));

  // The same bucket without the wide one is accepted, which shows that the refusal above left the
  // histogram usable.
  SampleVector narrow(1, TestRanges());
  narrow.Accumulate(1, 4);
  histogram->AddSamples(narrow);
  EXPECT_EQ(4, histogram->SnapshotSamples()->GetCount(1));
}

// The global allocator -------------------------------------------------------

class GlobalHistogramAllocatorTest : public HistogramTest {
 protected:
  // The returned owner is dropped at once, which destroys the allocator. Without this the next
  // test's installation would be fatal. A test that installed nothing, or has released already,
  // gets null here and nothing happens.
  void TearDown() override { GlobalHistogramAllocator::ReleaseForTesting(); }

  // Caller memory for a global allocator: it outlives the allocator, which
  // TearDown releases.
  Segment segment_;
};

TEST_F(GlobalHistogramAllocatorTest, FactoriesMakeEveryKindInTheSegment) {
  Segment& segment = segment_;
  GlobalHistogramAllocator::CreateWithPersistentMemory(
      segment.base(), segment.size(), 0, 0, "Global");
  ASSERT_NE(nullptr, GlobalHistogramAllocator::Get());

  HistogramBase* made[] = {
      Histogram::FactoryGet("Global.Exponential", 1, 1000, 20, 0),
      LinearHistogram::FactoryGet("Global.Linear", 1, 10, 11, 0),
      BooleanHistogram::FactoryGet("Global.Boolean", 0),
      CustomHistogram::FactoryGet("Global.Custom", {5, 10, 20}, 0),
      SparseHistogram::FactoryGet("Global.Sparse", 0),
  };
  for (HistogramBase* histogram : made) {
    SCOPED_TRACE(histogram->histogram_name());
    EXPECT_TRUE(histogram->flags() & HistogramBase::kPersistent);
    histogram->Add(5);
  }

  // Reads the factories' histograms through a separate read-only view, so the counts must be in
  // the segment itself and not just in the objects the factories returned.
  auto reader = AllocatorOver(
      GlobalHistogramAllocator::Get()->memory_allocator(), /*readonly=*/true);
  auto found = ReadAll(*reader);
  EXPECT_EQ(5u, found.size());
  for (HistogramBase* histogram : made) {
    SCOPED_TRACE(histogram->histogram_name());
    ASSERT_EQ(1u, found.count(histogram->histogram_name()));
    EXPECT_EQ(
        1, found[histogram->histogram_name()]->SnapshotSamples()->GetCount(5));
  }
}

TEST_F(GlobalHistogramAllocatorTest, RecorderImportsWhatOthersPutThere) {
  Segment& segment = segment_;
  GlobalHistogramAllocator::CreateWithPersistentMemory(
      segment.base(), segment.size(), 0, 0, "Global");
  HistogramBase* own = LinearHistogram::FactoryGet("Own", 1, 10, 11, 0);
  own->Add(2);

  // This allocator is not the installed one, so the statistics recorder learns of its histograms
  // only by importing them from the segment.
  auto other = AllocatorOver(segment);
  MakeHistogram(*other, HistogramBase::HISTOGRAM, "Other.Bucketed", {8, 8});
  MakeHistogram(*other, HistogramBase::SPARSE_HISTOGRAM, "Other.Sparse", {9});

  // No import is called for here: the lookup itself brings in the records added since the last
  // import.
  HistogramBase* imported = StatisticsRecorder::FindHistogram("Other.Bucketed");
  ASSERT_NE(nullptr, imported);
  EXPECT_TRUE(imported->flags() & HistogramBase::kPersistent);
  EXPECT_EQ(2, CountOf("Other.Bucketed", 8));
  EXPECT_EQ(1, CountOf("Other.Sparse", 9));
  // Both sides count into the same records from now on.
  imported->Add(8);
  auto reader = AllocatorOver(segment);
  auto found = ReadAll(*reader);
  // Two samples came from the other side and one through the imported histogram. The sum of 3
  // shows that the import did not copy the counts.
  EXPECT_EQ(3, found["Other.Bucketed"]->SnapshotSamples()->GetCount(8));
  // The import also passes the record of a histogram this process made itself, and must keep the
  // registered object, since callers hold on to its pointer.
  EXPECT_EQ(own, StatisticsRecorder::FindHistogram("Own"));
}

// A name that the segment gave a bucketed kind is no reason to end the
// process when local code asks for it as sparse.
TEST_F(GlobalHistogramAllocatorTest, ImportedKindMismatchGivesTheDummy) {
  Segment& segment = segment_;
  GlobalHistogramAllocator::CreateWithPersistentMemory(
      segment.base(), segment.size(), 0, 0, "Global");
  auto other = AllocatorOver(segment);
  MakeHistogram(*other, HistogramBase::HISTOGRAM, "Kind.Clash", {8});
  // The lookup registers the bucketed histogram first, so the sparse factory below finds the name
  // already taken by another kind.
  ASSERT_NE(nullptr, StatisticsRecorder::FindHistogram("Kind.Clash"));
  EXPECT_EQ(DummyHistogram::GetInstance(),
            SparseHistogram::FactoryGet("Kind.Clash", 0));
  // The mismatch is counted under the hash of the name. The hash has 64 bits and a sample 32, so
  // the cast keeps the low half and the expected value has to be cut in the same way.
  EXPECT_EQ(1, CountOf("Histogram.MismatchedConstructionArguments",
                       static_cast<HistogramBase::Sample>(
                           HashMetricName("Kind.Clash"))));
}

TEST_F(GlobalHistogramAllocatorTest, TrackingHistogramsStayOnTheHeap) {
  GlobalHistogramAllocator::CreateWithLocalMemory(kSegmentSize, 0, "Track");
  GlobalHistogramAllocator* global = GlobalHistogramAllocator::Get();
  global->CreateTrackingHistograms("Track");
  HistogramBase* used = StatisticsRecorder::FindHistogram(
      "ZID.PersistentAllocator.Track.UsedPct");
  HistogramBase* errors =
      StatisticsRecorder::FindHistogram("ZID.PersistentAllocator.Track.Errors");
  ASSERT_NE(nullptr, used);
  ASSERT_NE(nullptr, errors);
  // Tracking histograms report on the segment, so they have to keep working when it is full or
  // corrupt and therefore cannot live inside it.
  EXPECT_FALSE(used->flags() & HistogramBase::kPersistent);
  EXPECT_FALSE(errors->flags() & HistogramBase::kPersistent);
  EXPECT_EQ(HistogramBase::LINEAR_HISTOGRAM, used->GetHistogramType());
  EXPECT_TRUE(used->HasConstructionArguments(1, 101, 21));

  global->UpdateTrackingHistograms();
  EXPECT_EQ(1, used->SnapshotSamples()->TotalCount());

  // A persistent sparse histogram meets a broken queue link while it reads
  // the segment's value records: the corruption is reported (into the
  // heap histogram, not the broken segment) and recording goes on.
  HistogramBase* sparse = SparseHistogram::FactoryGet("Track.Sparse", 0);
  ASSERT_TRUE(sparse->flags() & HistogramBase::kPersistent);
  sparse->Add(1);
  auto* base =
      static_cast<char*>(const_cast<void*>(global->memory_allocator()->data()));
  // The word at byte 44 of the segment refers to the last queued block, and the word 12 bytes into
  // a block's header is its link. The link is set to 4, which lies inside the segment's own header
  // and can never be a block.
  const uint32_t tail = *reinterpret_cast<uint32_t*>(base + 44);
  *reinterpret_cast<uint32_t*>(base + tail + 12) = 4;
  mac::ScopedLogCapture log;
  // No record for value 2 is known yet, so the map reads on along the queue and meets the broken
  // link. Adding 1 again would have used the record already found. The capture has to start before
  // this call to see the message.
  sparse->Add(2);
  EXPECT_THAT(
      log.lines(),
      testing::ElementsAre("Corruption detected in shared-memory segment."));
  EXPECT_EQ(1, errors->SnapshotSamples()->GetCount(1));
  std::unique_ptr<HistogramSamples> samples = sparse->SnapshotSamples();
  EXPECT_EQ(1, samples->GetCount(1));
  EXPECT_EQ(1, samples->GetCount(2));
}

TEST_F(GlobalHistogramAllocatorTest, FilePathsFollowTheScheme) {
  FilePath base, active, spare;
  GlobalHistogramAllocator::ConstructFilePaths(FilePath("/d"), "M", &base,
                                               &active, &spare);
  EXPECT_EQ("/d/M.pma", base.value());
  EXPECT_EQ("/d/M-active.pma", active.value());
  EXPECT_EQ("/d/M-spare.pma", spare.value());

  // Both numbers are written in upper-case hexadecimal without padding: one second after the epoch
  // gives 1, and process id 255 gives FF.
  FilePath upload = GlobalHistogramAllocator::ConstructFilePathForUploadDir(
      FilePath("/u"), "M", Time::FromTimeT(1), 255);
  EXPECT_EQ("/u/M-1-FF.pma", upload.value());
  std::string name;
  Time stamp;
  pid_t pid = 0;
  ASSERT_TRUE(
      GlobalHistogramAllocator::ParseFilePath(upload, &name, &stamp, &pid));
  EXPECT_EQ("M", name);
  EXPECT_EQ(Time::FromTimeT(1), stamp);
  EXPECT_EQ(255, pid);

  // A name splits at its dashes into exactly three parts. In order, these have four parts, two
  // parts, seconds that are not hexadecimal, a process id that is not hexadecimal, and no dash at
  // all. A histogram file name that itself contains a dash therefore does not parse back.
  for (const char* bad : {"/u/a-b-1-2.pma", "/u/M-1.pma", "/u/M-zz-1.pma",
                          "/u/M-1-zz.pma", "/u/M.pma"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(GlobalHistogramAllocator::ParseFilePath(FilePath(bad), &name,
                                                         &stamp, &pid));
  }
  EXPECT_TRUE(GlobalHistogramAllocator::ParseFilePath(upload, nullptr, nullptr,
                                                      nullptr));

  FilePath now_upload, now_active;
  // The directory for the active and spare files comes first and the upload directory second; a
  // null output is skipped.
  GlobalHistogramAllocator::ConstructFilePathsForUploadDir(
      FilePath("/a"), FilePath("/u"), "M", &now_upload, &now_active, nullptr);
  EXPECT_EQ("/a/M-active.pma", now_active.value());
  ASSERT_TRUE(GlobalHistogramAllocator::ParseFilePath(now_upload, nullptr,
                                                      nullptr, &pid));
  EXPECT_EQ(getpid(), pid);
}

TEST_F(GlobalHistogramAllocatorTest, FileSegmentContinuesInTheNextRun) {
  ScopedTestDir dir;
  FilePath path = dir.path().Append("run.pma");
  ASSERT_TRUE(
      GlobalHistogramAllocator::CreateWithFile(path, 64 << 10, 5, "Run"));
  EXPECT_EQ(path, GlobalHistogramAllocator::Get()->GetPersistentLocation());
  LinearHistogram::FactoryGet("Run.Count", 1, 10, 11, 0)->Add(4);
  // Dropping the allocator ends this run's use of the file. Everything the next installation finds
  // has come through the file itself.
  GlobalHistogramAllocator::ReleaseForTesting();
  EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("Run.Count"));

  struct stat status;
  ASSERT_EQ(0, stat(path.value().c_str(), &status));
  EXPECT_EQ(64 << 10, status.st_size);

  // The next run maps the existing file whole, whatever size it asks for.
  ASSERT_TRUE(GlobalHistogramAllocator::CreateWithFile(path, 4096, 0, ""));
  EXPECT_EQ(64u << 10,
            GlobalHistogramAllocator::Get()->memory_allocator()->size());
  // The segment was named when it was first set up, and a later run keeps that name whatever name
  // it passes.
  EXPECT_STREQ("Run",
               GlobalHistogramAllocator::Get()->memory_allocator()->Name());
  // The lookup imports the record that the first run left, together with its one sample.
  EXPECT_EQ(1, CountOf("Run.Count", 4));
}

TEST_F(GlobalHistogramAllocatorTest, UnfitFilesAreRefused) {
  ScopedTestDir dir;
  FilePath odd = dir.path().Append("odd.pma");
  WriteTestFile(odd, std::string(100, '\0'));
  // An existing file is used at its own size and not grown to the 4096 requested, so these 100
  // bytes are too few for a segment.
  EXPECT_FALSE(GlobalHistogramAllocator::CreateWithFile(odd, 4096, 0, ""));
  EXPECT_EQ(nullptr, GlobalHistogramAllocator::Get());

  // A link planted at the path is not followed, and its target is left as
  // it was.
  FilePath target = dir.path().Append("target");
  WriteTestFile(target, "precious");
  FilePath link = dir.path().Append("link.pma");
  ASSERT_EQ(0, symlink(target.value().c_str(), link.value().c_str()));
  EXPECT_FALSE(GlobalHistogramAllocator::CreateWithFile(link, 4096, 0, ""));
  EXPECT_EQ(nullptr, GlobalHistogramAllocator::Get());
  EXPECT_EQ("precious", ReadTestFile(target));
}

TEST_F(GlobalHistogramAllocatorTest, ActiveFileMovesOnAndSpareTakesOver) {
  ScopedTestDir dir;
  FilePath base, active, spare;
  GlobalHistogramAllocator::ConstructFilePaths(dir.path(), "M", &base, &active,
                                               &spare);
  ASSERT_TRUE(GlobalHistogramAllocator::CreateSpareFileInDir(dir.path(),
                                                             64 << 10, "M"));
  EXPECT_EQ(std::string(64 << 10, '\0'), ReadTestFile(spare));
  // The file is written under this temporary name and then renamed, so a spare file is never seen
  // half written.
  EXPECT_FALSE(PathExists(spare.AddExtension(".tmp")));

  WriteTestFile(active, "previous run");
  // The active file has to move to the base path before the spare takes its name, or the previous
  // run's data would be overwritten. Its content here is plain text, which shows that it is moved
  // without being read as a segment.
  ASSERT_TRUE(GlobalHistogramAllocator::CreateWithActiveFileInDir(
      dir.path(), 64 << 10, 1, "M"));
  EXPECT_EQ("previous run", ReadTestFile(base));
  EXPECT_FALSE(PathExists(spare));
  EXPECT_EQ(active, GlobalHistogramAllocator::Get()->GetPersistentLocation());
  EXPECT_STREQ("M",
               GlobalHistogramAllocator::Get()->memory_allocator()->Name());
  GlobalHistogramAllocator::ReleaseForTesting();

  // An active file that can be neither moved to the base path nor removed
  // from the way.
  ScopedTestDir blocked;
  GlobalHistogramAllocator::ConstructFilePaths(blocked.path(), "M", &base,
                                               &active, &spare);
  // A file cannot be renamed onto a directory, and a directory with something in it cannot simply
  // be removed, so the base path stays blocked. The active path then still holds old data, and
  // nothing is installed over it.
  ASSERT_EQ(0, mkdir(base.value().c_str(), 0700));
  WriteTestFile(base.Append("inside"), "x");
  WriteTestFile(active, "stuck");
  EXPECT_FALSE(GlobalHistogramAllocator::CreateWithActiveFile(
      base, active, spare, 64 << 10, 1, "M"));
  EXPECT_EQ(nullptr, GlobalHistogramAllocator::Get());
}

TEST_F(GlobalHistogramAllocatorTest, SpareFileIsNeverMadeThroughALink) {
  ScopedTestDir dir;
  FilePath spare = dir.path().Append("S-spare.pma");
  FilePath target = dir.path().Append("target");
  WriteTestFile(target, "precious");
  // The link sits at the temporary path, because that is the name the spare file is first created
  // under. The call must fail there without writing through the link.
  ASSERT_EQ(0, symlink(target.value().c_str(),
                       spare.AddExtension(".tmp").value().c_str()));
  EXPECT_FALSE(GlobalHistogramAllocator::CreateSpareFile(spare, 4096));
  EXPECT_EQ("precious", ReadTestFile(target));
  EXPECT_FALSE(PathExists(spare));
}

TEST_F(GlobalHistogramAllocatorTest, PersistentLocationIsWrittenAndDeleted) {
  GlobalHistogramAllocator::CreateWithLocalMemory(kSegmentSize, 0, "Loc");
  GlobalHistogramAllocator* global = GlobalHistogramAllocator::Get();
  EXPECT_FALSE(global->WriteToPersistentLocation());

  ScopedTestDir dir;
  FilePath location = dir.path().Append("loc.pma");
  global->SetPersistentLocation(location);
  Histogram::FactoryGet("Loc.H", 1, 100, 10, 0)->Add(3);
  ASSERT_TRUE(global->WriteToPersistentLocation());
  const PersistentMemoryAllocator* memory = global->memory_allocator();
  // Only the used part of the segment is written, not the whole MiB. No sample may be added
  // between the write and this comparison, or memory and file would differ.
  EXPECT_EQ(
      std::string(static_cast<const char*>(memory->data()), memory->used()),
      ReadTestFile(location));

  global->DeletePersistentLocation();
  // The state is set in the segment as well as the file being removed, so that any other user of
  // the same memory can tell that it was given up. The memory stays readable.
  EXPECT_EQ(PersistentMemoryAllocator::SEGMENT_DELETED,
            memory->GetMemoryState());
  EXPECT_FALSE(PathExists(location));

  // The parent directory does not exist, so the write has to fail. The check asks only that the
  // message is among the logged lines, as lower layers may log their own.
  global->SetPersistentLocation(dir.path().Append("missing").Append("x.pma"));
  mac::ScopedLogCapture log;
  EXPECT_FALSE(global->WriteToPersistentLocation());
  EXPECT_THAT(
      log.lines(),
      testing::Contains("Could not write \"Loc\" persistent histograms "
                        "to file: " +
                        dir.path().Append("missing").Append("x.pma").value()));
}

TEST_F(GlobalHistogramAllocatorTest, SharedMemoryRegionBecomesTheSegment) {
  // A region of 100 bytes is too small for a segment, and the default-made region below has
  // nothing to map. Neither failure is reported to the caller, so Get() is the only way to see
  // that nothing was installed.
  GlobalHistogramAllocator::CreateWithSharedMemoryRegion(
      WritableSharedMemoryRegion::Create(100));
  EXPECT_EQ(nullptr, GlobalHistogramAllocator::Get());
  GlobalHistogramAllocator::CreateWithSharedMemoryRegion(
      WritableSharedMemoryRegion());
  EXPECT_EQ(nullptr, GlobalHistogramAllocator::Get());

  WritableSharedMemoryRegion region =
      WritableSharedMemoryRegion::Create(64 << 10);
  GlobalHistogramAllocator::CreateWithSharedMemoryRegion(region);
  ASSERT_NE(nullptr, GlobalHistogramAllocator::Get());
  SparseHistogram::FactoryGet("Shared.S", 0)->Add(12);

  // A second mapping of the region reads it.
  WritableSharedMemoryMapping second = region.Map();
  PersistentHistogramAllocator reader(
      std::make_unique<PersistentMemoryAllocator>(
          second.memory(), second.size(), 0, 0, "", true));
  auto found = ReadAll(reader);
  ASSERT_EQ(1u, found.count("Shared.S"));
  EXPECT_EQ(1, found["Shared.S"]->SnapshotSamples()->GetCount(12));
}

TEST_F(GlobalHistogramAllocatorTest, ReleaseForgetsAndHandsOver) {
  EXPECT_EQ(nullptr, GlobalHistogramAllocator::ReleaseForTesting());
  GlobalHistogramAllocator::CreateWithLocalMemory(kSegmentSize, 0, "Rel");
  Histogram::FactoryGet("Rel.H", 1, 100, 10, 0)->Add(3);
  // Held until the end of the test, so the segment still exists while the checks show that both
  // the installation and the recorder's entries are gone.
  std::unique_ptr<GlobalHistogramAllocator> released =
      GlobalHistogramAllocator::ReleaseForTesting();
  ASSERT_NE(nullptr, released);
  EXPECT_EQ(nullptr, GlobalHistogramAllocator::Get());
  EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("Rel.H"));
  // Histograms are on the heap again.
  EXPECT_FALSE(Histogram::FactoryGet("Rel.H", 1, 100, 10, 0)->flags() &
               HistogramBase::kPersistent);
}

TEST_F(GlobalHistogramAllocatorTest, SecondInstallationIsFatal) {
  GlobalHistogramAllocator::CreateWithLocalMemory(kSegmentSize, 0, "");
  // The statement runs in a child process, so the first allocator stays installed here for
  // TearDown to release. The expected text is a regular expression, hence the escaped parentheses,
  // and it quotes the checked expression, so renaming that variable means changing this string
  // too.
  EXPECT_DEATH(
      GlobalHistogramAllocator::CreateWithLocalMemory(kSegmentSize, 0, ""),
      "Check failed: !subtle::NoBarrier_Load\\(&g_histogram_allocator\\)");
}

}  // namespace
}  // namespace base
