/*
 * Checks what the histogram factories ask of persistent memory, using a fake backend that logs
 * requests, finalizations and imports. The fixture installs the fake for the length of a test, so
 * a FactoryGet call reaches AllocateHistogram, then registration, then FinalizeHistogram with the
 * outcome. The tests cover a bucketed and a sparse histogram, a full segment, and a name that is
 * registered by someone else during allocation.
 */
#include "base/metrics/persistent_histogram_backend.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/sparse_histogram.h"

namespace base {
namespace {

// Stands in for a histogram whose samples live in a segment.
class SegmentHistogram : public Histogram {
 public:
  SegmentHistogram(const char* name, const BucketRanges* ranges)
      : Histogram(name, ranges) {}
};

// Like SegmentHistogram, a distinct type, so that a dynamic_cast tells a histogram made by the
// fake from one the factory put on the heap.
class SegmentSparseHistogram : public SparseHistogram {
 public:
  explicit SegmentSparseHistogram(const char* name) : SparseHistogram(name) {}
};

// What the factories and the recorder ask of persistent memory.
class FakeBackend : public internal::PersistentHistogramBackend {
 public:
  struct Request {
    HistogramBase::HistogramType type;
    std::string name;
    int minimum, maximum;
    // Kept as the pointer itself, not a copy of the boundaries, so a test can compare identity;
    // null for sparse histograms.
    const BucketRanges* ranges;
    int32_t flags;
  };

  std::unique_ptr<HistogramBase> AllocateHistogram(
      HistogramBase::HistogramType type,
      const std::string& name,
      int minimum,
      int maximum,
      const BucketRanges* bucket_ranges,
      int32_t flags,
      uint32_t* reference) override {
    requests.push_back({type, name, minimum, maximum, bucket_ranges, flags});
    // Runs after the request is logged but before a reference is handed out, which lets a test act
    // in the middle of an allocation.
    if (before_return)
      before_return();
    // A refusal leaves `*reference` and next_reference untouched, so there is no record to
    // finalize.
    if (full)
      return nullptr;
    *reference = next_reference;
    // Gives each record its own reference: the first is 64, the next 72.
    next_reference += 8;
    std::unique_ptr<HistogramBase> histogram;
    if (type == HistogramBase::SPARSE_HISTOGRAM) {
      histogram = std::make_unique<SegmentSparseHistogram>(
          HistogramBase::GetPermanentName(name));
    } else {
      histogram = std::make_unique<SegmentHistogram>(
          HistogramBase::GetPermanentName(name), bucket_ranges);
    }
    // The persistent flag is added here, so the logged request still shows the flags exactly as
    // the factory passed them.
    histogram->SetFlags(flags | HistogramBase::kPersistent);
    return histogram;
  }

  void FinalizeHistogram(uint32_t reference, bool registered) override {
    finalized.emplace_back(reference, registered);
  }

  void ImportHistogramsToStatisticsRecorder() override { ++imports; }

  bool full = false;
  std::function<void()> before_return;
  uint32_t next_reference = 64;
  std::vector<Request> requests;
  std::vector<std::pair<uint32_t, bool>> finalized;
  int imports = 0;
};

class PersistentHistogramBackendTest : public HistogramTest {
 protected:
  PersistentHistogramBackendTest() {
    internal::SetPersistentHistogramBackend(&backend_);
  }
  // Runs before backend_ is destroyed, so the global pointer does not outlive the fake.
  ~PersistentHistogramBackendTest() override {
    internal::SetPersistentHistogramBackend(nullptr);
  }

  FakeBackend backend_;
};

TEST_F(PersistentHistogramBackendTest, FactoriesBuildInTheSegmentFirst) {
  HistogramBase* histogram =
      Histogram::FactoryGet("Seg", 1, 100, 10, HistogramBase::kZidTargeted);
  ASSERT_EQ(1u, backend_.requests.size());
  const FakeBackend::Request& request = backend_.requests[0];
  EXPECT_EQ(HistogramBase::HISTOGRAM, request.type);
  EXPECT_EQ("Seg", request.name);
  EXPECT_EQ(1, request.minimum);
  EXPECT_EQ(100, request.maximum);
  // Compares addresses: the histogram must use the very boundaries object that the backend was
  // given.
  EXPECT_EQ(static_cast<Histogram*>(histogram)->bucket_ranges(), request.ranges)
      << "the registered boundaries";
  EXPECT_EQ(HistogramBase::kZidTargeted, request.flags);
  EXPECT_NE(nullptr, dynamic_cast<SegmentHistogram*>(histogram));
  EXPECT_TRUE(histogram->flags() & HistogramBase::kPersistent);
  EXPECT_EQ((std::vector<std::pair<uint32_t, bool>>{{64, true}}),
            backend_.finalized);

  // Found by name from then on: no second allocation.
  EXPECT_EQ(histogram, Histogram::FactoryGet("Seg", 1, 100, 10,
                                             HistogramBase::kZidTargeted));
  EXPECT_EQ(1u, backend_.requests.size());
  EXPECT_GE(backend_.imports, 2) << "every look-up imports first";
}

TEST_F(PersistentHistogramBackendTest, SparseAsksWithoutBoundaries) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("SegSparse", 0);
  ASSERT_EQ(1u, backend_.requests.size());
  EXPECT_EQ(HistogramBase::SPARSE_HISTOGRAM, backend_.requests[0].type);
  EXPECT_EQ(nullptr, backend_.requests[0].ranges);
  EXPECT_EQ(0, backend_.requests[0].minimum);
  EXPECT_NE(nullptr, dynamic_cast<SegmentSparseHistogram*>(histogram));
  EXPECT_EQ(1u, backend_.finalized.size());
}

TEST_F(PersistentHistogramBackendTest, FullSegmentFallsBackToTheHeap) {
  backend_.full = true;
  HistogramBase* histogram = Histogram::FactoryGet(
      "Heap", 1, 100, 10,
      HistogramBase::kZidTargeted | HistogramBase::kPersistent);
  EXPECT_EQ(nullptr, dynamic_cast<SegmentHistogram*>(histogram));
  EXPECT_EQ(HistogramBase::kZidTargeted, histogram->flags())
      << "a heap histogram is not persistent";
  EXPECT_TRUE(backend_.finalized.empty());

  HistogramBase* sparse =
      SparseHistogram::FactoryGet("HeapSparse", HistogramBase::kPersistent);
  // kPersistent was the only flag passed, so dropping it leaves 0.
  EXPECT_EQ(0, sparse->flags());
}

TEST_F(PersistentHistogramBackendTest, RecordOfTheLoserIsGivenUp) {
  HistogramBase* winner = nullptr;
  // Another thread registers the name while this one allocates.
  backend_.before_return = [&] {
    backend_.before_return = nullptr;
    // Without a backend the inner FactoryGet builds on the heap and registers first, adding no
    // request to the fake.
    internal::SetPersistentHistogramBackend(nullptr);
    winner = Histogram::FactoryGet("Raced", 1, 100, 10, 0);
    internal::SetPersistentHistogramBackend(&backend_);
  };
  EXPECT_EQ(winner, Histogram::FactoryGet("Raced", 1, 100, 10, 0));
  // The inner call took no reference, so the outer allocation still gets 64, and false reports
  // that its histogram was not the one registered.
  EXPECT_EQ((std::vector<std::pair<uint32_t, bool>>{{64, false}}),
            backend_.finalized);
}

}  // namespace
}  // namespace base
