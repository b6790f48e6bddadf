// Recording from many threads at once: every sample is counted exactly.
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/sample_vector.h"
#include "base/metrics/scaled_linear_histogram.h"
#include "base/metrics/sparse_histogram.h"

namespace base {
namespace {

// Records from eight threads at once and compares the final counts with totals worked out from the
// loop bounds. RunTogether holds its threads at a latch, runs the body on each and joins them, so
// the checks that follow it see finished recordings. The cases cover bucketed, sparse and scaled
// histograms, a bare SampleVector, deltas taken during recording and a race to create one name.
// kThreads must stay even, because one case splits the threads into two equal halves.
constexpr int kThreads = 8;

// Runs body(thread_index) on kThreads threads released together.
template <typename Body>
void RunTogether(Body body) {
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The latch and body are captured by reference, which holds because every thread is joined
    // before this function returns. The index is captured by value, since the loop changes t while
    // earlier threads may already be running.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      body(t);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
}

using HistogramConcurrencyTest = HistogramTest;

TEST_F(HistogramConcurrencyTest, EverySampleOfASpreadIsCounted) {
  auto* histogram =
      static_cast<Histogram*>(Histogram::FactoryGet("Spread", 1, 10000, 50, 0));
  constexpr int kPerThread = 20000;
  RunTogether([&](int t) {
    // Values run from 0 to 11999, so some lie above the 10000 maximum and must still be counted.
    // Thread 3 at i = 2000 adds 14003 % 12000 = 2003.
    for (int i = 0; i < kPerThread; ++i)
      histogram->Add((i * 7 + t) % 12000);
  });
  std::unique_ptr<SampleVector> samples = histogram->SnapshotAllSamples();
  EXPECT_EQ(kThreads * kPerThread, samples->TotalCount());
  EXPECT_EQ(kThreads * kPerThread, samples->redundant_count());
  // The same formula is replayed serially; the order of additions does not affect the sum.
  int64_t expected_sum = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i)
      expected_sum += (i * 7 + t) % 12000;
  }
  EXPECT_EQ(expected_sum, samples->sum());
}

TEST_F(HistogramConcurrencyTest, OneValueFromTheWordIntoTheCounts) {
  // Every thread starts in the single-sample word; the word fills up past
  // 65535 samples and the counts are mounted while the others still record.
  auto* histogram =
      static_cast<Histogram*>(Histogram::FactoryGet("Constant", 1, 100, 10, 0));
  constexpr int kPerThread = 20000;
  RunTogether([&](int) {
    for (int i = 0; i < kPerThread; ++i)
      histogram->Add(42);
  });
  std::unique_ptr<SampleVector> samples = histogram->SnapshotAllSamples();
  EXPECT_EQ(kThreads * kPerThread, samples->GetCount(42));
  EXPECT_EQ(kThreads * kPerThread, samples->TotalCount());
  EXPECT_EQ(int64_t{42} * kThreads * kPerThread, samples->sum());
}

TEST_F(HistogramConcurrencyTest, SecondBucketRacesTheWord) {
  // Each round a fresh vector: half the threads record one bucket (through
  // the word while it lasts), the others another, which mounts the counts.
  auto ranges = std::make_unique<BucketRanges>(4);
  ranges->set_range(1, 10);
  ranges->set_range(2, 20);
  ranges->set_range(3, HistogramBase::kSampleType_MAX);
  // The checksum is reset only after the last bound is set. With these bounds 5 falls below 10 and
  // 15 between 10 and 20, hence two buckets.
  ranges->ResetChecksum();
  for (int round = 0; round < 50; ++round) {
    SampleVector samples(1, ranges.get());
    RunTogether([&](int t) {
      for (int i = 0; i < 100; ++i)
        samples.Accumulate(t % 2 ? 5 : 15, 1);
    });
    // Four odd threads record 5 and four even ones 15, 100 times each: 400 per bucket and 800 in
    // total.
    ASSERT_EQ(kThreads / 2 * 100, samples.GetCount(5));
    ASSERT_EQ(kThreads / 2 * 100, samples.GetCount(15));
    ASSERT_EQ(kThreads * 100, samples.redundant_count());
  }
}

TEST_F(HistogramConcurrencyTest, SparseSamplesUnderItsLock) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("SparseRace", 0);
  constexpr int kPerThread = 5000;
  RunTogether([&](int t) {
    // Values span -7 (remainder 0 on thread 7) to 63, so the threads keep meeting on the same
    // values, negative ones included.
    for (int i = 0; i < kPerThread; ++i)
      histogram->Add(i % 64 - t);
  });
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(kThreads * kPerThread, samples->TotalCount());
  EXPECT_EQ(kThreads * kPerThread, samples->redundant_count());
}

TEST_F(HistogramConcurrencyTest, DeltasTakenWhileRecordingLoseNothing) {
  auto* histogram =
      static_cast<Histogram*>(Histogram::FactoryGet("Deltas", 1, 1000, 30, 0));
  constexpr int kPerThread = 20000;
  // A plain integer is enough: the reporter alone changes it until the join, after which this
  // thread does.
  int64_t reported = 0;
  std::atomic<int> done{0};
  std::thread reporter([&] {
    while (done.load() < kThreads - 1)
      reported += histogram->SnapshotDelta()->TotalCount();
  });
  RunTogether([&](int t) {
    if (t == kThreads - 1)
      return;  // the reporter's share of the threads
    for (int i = 0; i < kPerThread; ++i)
      histogram->Add(i % 900);
    // Raised after the thread's last Add, so the reporter stops once all seven recorders have
    // finished.
    done.fetch_add(1);
  });
  reporter.join();
  // Collects what was recorded after the reporter's last delta, completing 7 * 20000 = 140000.
  reported += histogram->SnapshotDelta()->TotalCount();
  EXPECT_EQ((kThreads - 1) * kPerThread, reported);
}

TEST_F(HistogramConcurrencyTest, FactoryRaceHasOneWinner) {
  for (int round = 0; round < 20; ++round) {
    const std::string name = "Race" + std::to_string(round);
    std::vector<HistogramBase*> got(kThreads);
    RunTogether([&](int t) {
      // Each thread writes only its own element, so the vector needs no lock.
      got[t] = Histogram::FactoryGet(name, 1, 100, 10, 0);
      got[t]->Add(t);
    });
    for (HistogramBase* histogram : got)
      ASSERT_EQ(got[0], histogram);
    ASSERT_EQ(kThreads, got[0]->SnapshotSamples()->TotalCount());
  }
}

TEST_F(HistogramConcurrencyTest, ScaledRemaindersAreNeverLost) {
  ScaledLinearHistogram scaled("ScaledRace", 1, 5, 6, 100, 0);
  constexpr int kPerThread = 10000;
  RunTogether([&](int) {
    for (int i = 0; i < kPerThread; ++i)
      scaled.AddScaledCount(2, 10);  // a tenth of a sample each
  });
  // 800000 / 100 = 8000 whole samples; the remainder may hold at most one
  // rounded up early.
  const int recorded = static_cast<Histogram*>(scaled.histogram())
                           ->SnapshotAllSamples()
                           ->GetCount(2);
  EXPECT_GE(recorded, kThreads * kPerThread / 10 - 1);
  EXPECT_LE(recorded, kThreads * kPerThread / 10 + 1);
}

}  // namespace
}  // namespace base
