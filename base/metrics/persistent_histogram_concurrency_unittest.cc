// Persistent histograms under threads: recorders of bucketed and sparse
// histograms made by the factories in the global segment, while another
// allocator object over the same segment reads them back.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/persistent_histogram_allocator.h"
#include "base/metrics/sparse_histogram.h"

namespace base {
namespace {

class PersistentHistogramConcurrencyTest : public HistogramTest {
 protected:
  void TearDown() override { GlobalHistogramAllocator::ReleaseForTesting(); }
};

TEST_F(PersistentHistogramConcurrencyTest, RecordersAndAReaderShareASegment) {
  constexpr int kThreads = 4;
  constexpr int kSamples = 2000;
  GlobalHistogramAllocator::CreateWithLocalMemory(4 << 20, 0, "Concurrent");
  PersistentMemoryAllocator* memory =
      GlobalHistogramAllocator::Get()->memory_allocator();

  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSamples; ++i) {
        // Every thread asks for the same names: one histogram each.
        Histogram::FactoryGet("Concurrent.Bucketed", 1, 1000, 50, 0)->Add(i);
        SparseHistogram::FactoryGet("Concurrent.Sparse", 0)->Add(i % 97);
        SparseHistogram::FactoryGet("Concurrent.Sparse." + std::to_string(t), 0)
            ->Add(i % 13);
      }
      running.fetch_sub(1);
    });
  }

  // Reads while they record: whatever it sees must be well-formed.
  PersistentHistogramAllocator reader(
      std::make_unique<PersistentMemoryAllocator>(
          const_cast<void*>(memory->data()), memory->size(), 0, 0, "", true));
  PersistentHistogramAllocator::Iterator iter(&reader);
  std::vector<std::unique_ptr<HistogramBase>> seen;
  while (running.load() > 0) {
    while (std::unique_ptr<HistogramBase> histogram =
               iter.GetNextWithIgnore(0)) {
      seen.push_back(std::move(histogram));
    }
    for (const auto& histogram : seen)
      EXPECT_GE(histogram->SnapshotSamples()->TotalCount(), 0);
    std::this_thread::yield();
  }
  for (auto& thread : threads)
    thread.join();

  EXPECT_EQ(kThreads * kSamples, TotalOf("Concurrent.Bucketed"));
  EXPECT_EQ(kThreads * kSamples, TotalOf("Concurrent.Sparse"));
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(kSamples, TotalOf("Concurrent.Sparse." + std::to_string(t)));
  EXPECT_FALSE(memory->IsCorrupt());

  // A reader that starts now sees every count.
  PersistentHistogramAllocator later(
      std::make_unique<PersistentMemoryAllocator>(
          const_cast<void*>(memory->data()), memory->size(), 0, 0, "", true));
  PersistentHistogramAllocator::Iterator later_iter(&later);
  int total = 0;
  while (std::unique_ptr<HistogramBase> histogram =
             later_iter.GetNextWithIgnore(0)) {
    total += histogram->SnapshotSamples()->TotalCount();
  }
  EXPECT_EQ(kThreads * kSamples * 3, total);
}

}  // namespace
}  // namespace base
