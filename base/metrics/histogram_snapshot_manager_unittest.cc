/*
 * Runs the snapshot manager against real histograms and a flattener that records what it is
 * handed. Samples go in through a histogram, one of the Prepare methods takes a delta, and the
 * collector shows whether it was reported and with what total. The later tests upset the redundant
 * count, the nesting of calls or the bucket boundaries, to tell apart deltas that are dropped from
 * damage that stops the process.
 */
#include "base/metrics/histogram_snapshot_manager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_flattener.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/sparse_histogram.h"
#include "base/pickle.h"

namespace base {
namespace {

// Keeps names and totals in step, one entry per reported delta. The totals are copied out because
// the snapshot is only borrowed for the call.
class Collector : public HistogramFlattener {
 public:
  void RecordDelta(const HistogramBase& histogram,
                   const HistogramSamples& snapshot) override {
    names.push_back(histogram.histogram_name());
    totals.push_back(snapshot.TotalCount());
    if (on_record)
      on_record();
  }
  std::vector<std::string> names;
  std::vector<int> totals;
  // Runs inside RecordDelta, while the manager still counts as active, which lets a test call back
  // into it.
  std::function<void()> on_record;
};

// The collector is declared before the manager that points to it, so it is built first and
// destroyed last.
class HistogramSnapshotManagerTest : public HistogramTest {
 protected:
  Collector collector_;
  HistogramSnapshotManager manager_{&collector_};
};

TEST_F(HistogramSnapshotManagerTest, ReportsOnlyNonEmptyDeltas) {
  HistogramBase* empty = Histogram::FactoryGet("Empty", 1, 100, 10, 0);
  HistogramBase* full = Histogram::FactoryGet("Full", 1, 100, 10, 0);
  full->Add(4);
  full->Add(40);
  // Requiring no flags selects every histogram, so it is the empty delta alone that keeps "Empty"
  // out of the report.
  manager_.PrepareDeltas({empty, full}, 0, 0);
  EXPECT_EQ((std::vector<std::string>{"Full"}), collector_.names);
  EXPECT_EQ((std::vector<int>{2}), collector_.totals);

  manager_.PrepareDelta(full);  // nothing new
  EXPECT_EQ(1u, collector_.names.size());
  full->Add(4);
  manager_.PrepareDelta(full);
  EXPECT_EQ((std::vector<int>{2, 1}), collector_.totals);
}

// Each final delta sees the same sample because neither marks it logged. The ordinary delta then
// reports it a third time and logs it, which leaves nothing for the fourth call.
TEST_F(HistogramSnapshotManagerTest, FinalDeltaLeavesSamplesUnlogged) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Final", 0);
  histogram->Add(1);
  manager_.PrepareFinalDelta(histogram);
  manager_.PrepareFinalDelta(histogram);
  manager_.PrepareDelta(histogram);
  EXPECT_EQ((std::vector<int>{1, 1, 1}), collector_.totals);
  manager_.PrepareDelta(histogram);
  EXPECT_EQ(3u, collector_.totals.size());
}

TEST_F(HistogramSnapshotManagerTest, RequiredFlagsSkipButFlagsAreSetOnAll) {
  HistogramBase* plain = SparseHistogram::FactoryGet("Plain", 0);
  HistogramBase* targeted =
      SparseHistogram::FactoryGet("Targeted", HistogramBase::kZidTargeted);
  plain->Add(1);
  targeted->Add(1);
  // The flags are set before the filter is applied, so the skipped histogram carries the new flag
  // too.
  manager_.PrepareDeltas({plain, targeted}, HistogramBase::kFromIpcSource,
                         HistogramBase::kZidTargeted);
  EXPECT_EQ((std::vector<std::string>{"Targeted"}), collector_.names);
  EXPECT_TRUE(plain->flags() & HistogramBase::kFromIpcSource);
  EXPECT_TRUE(targeted->flags() & HistogramBase::kFromIpcSource);
}

TEST_F(HistogramSnapshotManagerTest, CountMismatchAboveFiveDropsTheDelta) {
  // Ten samples are in the buckets, so the redundant count becomes 10 + extra. A count of 15 is
  // within the tolerance of 5, 16 is too high and 4 is too low.
  const struct {
    int extra;
    bool reported;
    uint32_t inconsistencies;
  } kCases[] = {{5, true, 0},
                {6, false, HistogramBase::COUNT_HIGH_ERROR},
                {-6, false, HistogramBase::COUNT_LOW_ERROR}};
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extra);
    // Inconsistencies accumulate per name hash, so each case needs a name of its own.
    const std::string name = "Mismatch" + std::to_string(index++);
    HistogramBase* histogram = Histogram::FactoryGet(name, 1, 100, 10, 0);
    histogram->AddCount(10, 10);
    // Samples whose redundant count is off by `extra`: no bucket, only the
    // count.
    Pickle pickle;
    pickle.WriteInt64(0);
    pickle.WriteInt(c.extra);
    PickleIterator iter(pickle);
    ASSERT_TRUE(histogram->AddSamplesFromPickle(&iter));

    collector_.names.clear();
    manager_.PrepareDelta(histogram);
    EXPECT_EQ(c.reported, !collector_.names.empty());
    EXPECT_EQ(c.inconsistencies,
              manager_.GetInconsistenciesForTesting(histogram->name_hash()));
    // The dropped samples are gone with their delta: the next one is clean.
    histogram->Add(10);
    collector_.names.clear();
    manager_.PrepareDelta(histogram);
    EXPECT_EQ(1u, collector_.names.size());
  }
}

TEST_F(HistogramSnapshotManagerTest, OverlappingPreparationsStop) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Nested", 0);
  histogram->Add(1);
  // The nested call finds no new samples, yet it must still stop: the activity check comes before
  // the total is looked at.
  collector_.on_record = [&] { manager_.PrepareDelta(histogram); };
  EXPECT_DEATH(manager_.PrepareDelta(histogram), "!was_active");
}

// The death tests run in a child process, so the parent keeps its unlogged sample and each change
// to the boundaries builds on the one before.
TEST_F(HistogramSnapshotManagerTest, DamagedBoundariesStopTheProcess) {
  auto* histogram =
      static_cast<Histogram*>(Histogram::FactoryGet("Damaged", 1, 100, 10, 0));
  histogram->Add(5);
  auto* ranges = const_cast<BucketRanges*>(histogram->bucket_ranges());
  // A changed boundary the checksum catches.
  ranges->set_range(5, 10);
  EXPECT_DEATH(manager_.PrepareDelta(histogram),
               "0U == HistogramBase::RANGE_CHECKSUM_ERROR & corruption");
  // Disorder, with the checksum recomputed so it does not catch it.
  ranges->set_range(5, 1);
  ranges->ResetChecksum();
  EXPECT_DEATH(manager_.PrepareDelta(histogram),
               "0U != HistogramBase::RANGE_CHECKSUM_ERROR & corruption");
  // Disorder the checksum catches as well.
  ranges->set_range(5, 2);
  EXPECT_DEATH(manager_.PrepareDelta(histogram), "Check failed: false");
}

}  // namespace
}  // namespace base
