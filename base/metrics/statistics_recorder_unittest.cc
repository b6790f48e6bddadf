/*
 * Tests the registry through its static calls, with histograms from the factories and small helper
 * classes that note what reaches them. The tests count on starting with an empty recorder without
 * callbacks, as the exact counts and full dumps show. Callbacks and log handlers write into locals
 * of a test, so a test that installs a process-wide one removes it before those locals go. The
 * order of steps matters in many tests: a delta can be taken once, and the shutdown dump is
 * registered once per process.
 */
#include "base/metrics/statistics_recorder.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/at_exit.h"
#include "base/bind.h"
#include "base/logging.h"
#include "base/memory/weak_ptr.h"
#include "base/metrics/boolean_histogram.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/custom_histogram.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_flattener.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/histogram_snapshot_manager.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/linear_histogram.h"
#include "base/metrics/metrics_hashes.h"
#include "base/metrics/sparse_histogram.h"

namespace base {
namespace {

using StatisticsRecorderTest = HistogramTest;

// A heap histogram that says when it is deleted.
class WatchedHistogram : public SparseHistogram {
 public:
  // `deleted` has to be valid whenever the object may be deleted. The recorder never frees a
  // histogram it has registered, so the flag can be a local of the test.
  WatchedHistogram(const char* name, bool* deleted)
      : SparseHistogram(name), deleted_(deleted) {}
  ~WatchedHistogram() override { *deleted_ = true; }

 private:
  bool* const deleted_;
};

// Covers the three outcomes of registration: a new name, a second object of a known name, and the
// registered object once more. The middle one alone deletes its argument.
TEST_F(StatisticsRecorderTest, FirstOfOneNameWins) {
  bool first_deleted = false;
  bool second_deleted = false;
  // On the heap because registration takes ownership and may delete the object.
  auto* first = new WatchedHistogram("Twice", &first_deleted);
  auto* second = new WatchedHistogram("Twice", &second_deleted);
  EXPECT_EQ(first, StatisticsRecorder::RegisterOrDeleteDuplicate(first));
  EXPECT_EQ(first, StatisticsRecorder::RegisterOrDeleteDuplicate(second));
  EXPECT_TRUE(second_deleted);
  EXPECT_EQ(first, StatisticsRecorder::RegisterOrDeleteDuplicate(first));
  EXPECT_FALSE(first_deleted);
  EXPECT_EQ(first, StatisticsRecorder::FindHistogram("Twice"));
  // Lookup wants the whole name; a prefix finds nothing.
  EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("Twic"));
}

TEST_F(StatisticsRecorderTest, EqualBoundariesAreShared) {
  auto make = [] {
    auto* ranges = new BucketRanges(3);
    ranges->set_range(1, 7);
    ranges->set_range(2, std::numeric_limits<int32_t>::max());
    // The registry hashes boundaries by checksum, so it must be recomputed after the last
    // set_range(), or equal sets might not meet.
    ranges->ResetChecksum();
    return ranges;
  };
  const BucketRanges* first = make();
  EXPECT_EQ(first, StatisticsRecorder::RegisterOrDeleteDuplicateRanges(first));
  // The temporary set is deleted by the call, which is why no pointer to it is kept.
  EXPECT_EQ(first, StatisticsRecorder::RegisterOrDeleteDuplicateRanges(make()));
  EXPECT_EQ(first, StatisticsRecorder::RegisterOrDeleteDuplicateRanges(first));
  EXPECT_EQ(1u, StatisticsRecorder::GetBucketRanges().size());

  // Two histograms of one layout share its boundaries.
  auto* a = static_cast<Histogram*>(Histogram::FactoryGet("A", 1, 50, 9, 0));
  auto* b = static_cast<Histogram*>(Histogram::FactoryGet("B", 1, 50, 9, 0));
  // Compares pointers: both factories built boundaries of the same layout and ended up with one
  // registered object.
  EXPECT_EQ(a->bucket_ranges(), b->bucket_ranges());
}

// The inner scope bounds the life of the temporary recorder. The same name gives two different
// objects, one in each recorder, and the outer one is back after the scope.
TEST_F(StatisticsRecorderTest, TemporaryRecorderHidesAndRestores) {
  HistogramBase* outer = Histogram::FactoryGet("Outer", 1, 100, 10, 0);
  {
    std::unique_ptr<StatisticsRecorder> inner =
        StatisticsRecorder::CreateTemporaryForTesting();
    EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("Outer"));
    EXPECT_EQ(0u, StatisticsRecorder::GetHistogramCount());
    HistogramBase* inner_outer = Histogram::FactoryGet("Outer", 1, 100, 10, 0);
    // The inner histogram is not freed with its recorder, only no longer listed.
    EXPECT_NE(outer, inner_outer);
  }
  EXPECT_EQ(outer, StatisticsRecorder::FindHistogram("Outer"));
  EXPECT_EQ(1u, StatisticsRecorder::GetHistogramCount());
}

TEST_F(StatisticsRecorderTest, ForgottenHistogramsAreMadeAfresh) {
  auto* first =
      static_cast<Histogram*>(Histogram::FactoryGet("Forget", 1, 100, 10, 0));
  // A non-zero reference put in by hand, so that the reset to 0 done by forgetting can be seen
  // without a persistent segment.
  first->bucket_ranges()->set_persistent_reference(0x80);
  first->Add(5);
  StatisticsRecorder::ForgetHistogramForTesting("Forget");
  EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("Forget"));
  EXPECT_EQ(0u, first->bucket_ranges()->persistent_reference());
  EXPECT_EQ(1, first->SnapshotSamples()->TotalCount()) << "still usable";
  // Same arguments as before, yet a new and empty object, because the name was free again.
  HistogramBase* second = Histogram::FactoryGet("Forget", 1, 100, 10, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(0, second->SnapshotSamples()->TotalCount());

  // The sparse kind takes the early return, before boundaries are touched.
  SparseHistogram::FactoryGet("ForgetSparse", 0);
  StatisticsRecorder::ForgetHistogramForTesting("ForgetSparse");
  EXPECT_EQ(nullptr, StatisticsRecorder::FindHistogram("ForgetSparse"));
  // Forgetting an unknown name is a no-op.
  StatisticsRecorder::ForgetHistogramForTesting("NeverThere");
}

// Compares hashes, not names, since a hash is all that the recorder passes to a checker.
class RejectHash : public StatisticsRecorder::RecordHistogramChecker {
 public:
  explicit RejectHash(uint64_t hash) : hash_(hash) {}
  bool ShouldRecord(uint64_t hash) const override { return hash != hash_; }

 private:
  const uint64_t hash_;
};

// A vetoed name gives the shared dummy from each factory, and nothing is registered: the count is
// still 0 after six attempts.
TEST_F(StatisticsRecorderTest, RecordCheckerVetoesEveryKind) {
  // With no checker installed the answer is true for any hash.
  EXPECT_TRUE(StatisticsRecorder::ShouldRecordHistogram(1));
  StatisticsRecorder::SetRecordChecker(
      std::make_unique<RejectHash>(HashMetricName("No")));
  EXPECT_FALSE(StatisticsRecorder::ShouldRecordHistogram(HashMetricName("No")));
  HistogramBase* dummy = DummyHistogram::GetInstance();
  EXPECT_EQ(dummy, Histogram::FactoryGet("No", 1, 100, 10, 0));
  EXPECT_EQ(dummy, LinearHistogram::FactoryGet("No", 1, 10, 11, 0));
  EXPECT_EQ(dummy, BooleanHistogram::FactoryGet("No", 0));
  EXPECT_EQ(dummy, CustomHistogram::FactoryGet("No", {1, 2}, 0));
  EXPECT_EQ(dummy, SparseHistogram::FactoryGet("No", 0));
  // Records through the helper function instead of a factory; this must neither fail nor register
  // the name.
  ZidHistogramBoolean("No", true);
  EXPECT_EQ(0u, StatisticsRecorder::GetHistogramCount());
  // Another name passes, so the checker vetoes one hash and does not switch recording off.
  EXPECT_NE(dummy, Histogram::FactoryGet("Yes", 1, 100, 10, 0));
}

// Follows one callback through its life: set before its histogram exists, refused a rival, run for
// the samples of its own name, then cleared.
TEST_F(StatisticsRecorderTest, CallbackRegisteredBeforeTheHistogram) {
  std::vector<int> seen;
  EXPECT_FALSE(StatisticsRecorder::have_active_callbacks());
  EXPECT_TRUE(StatisticsRecorder::SetCallback(
      "Watched",
      BindRepeating([](std::vector<int>* seen,
                       HistogramBase::Sample s) { seen->push_back(s); },
                    &seen)));
  EXPECT_TRUE(StatisticsRecorder::have_active_callbacks());
  // The rival is refused and the first callback stays in place, which the contents of `seen`
  // confirm further down.
  EXPECT_FALSE(StatisticsRecorder::SetCallback(
      "Watched", BindRepeating([](HistogramBase::Sample) {})));

  HistogramBase* histogram = Histogram::FactoryGet("Watched", 1, 100, 10, 0);
  EXPECT_TRUE(histogram->flags() & HistogramBase::kHasCallback);
  histogram->Add(-3);  // the callback sees the clamped value
  histogram->Add(40);
  HistogramBase* other = Histogram::FactoryGet("Unwatched", 1, 100, 10, 0);
  EXPECT_FALSE(other->flags() & HistogramBase::kHasCallback);
  other->Add(1);
  // -3 arrives as 0, 40 arrives unchanged, and the 1 added to "Unwatched" is absent.
  EXPECT_EQ((std::vector<int>{0, 40}), seen);

  StatisticsRecorder::ClearCallback("Watched");
  EXPECT_FALSE(histogram->flags() & HistogramBase::kHasCallback);
  EXPECT_FALSE(StatisticsRecorder::have_active_callbacks());
  EXPECT_TRUE(StatisticsRecorder::FindCallback("Watched").is_null());
  histogram->Add(50);
  // The 50 added after ClearCallback() did not arrive, so the size is still 2.
  EXPECT_EQ(2u, seen.size());
}

// The reverse order: the histogram comes first, so SetCallback() itself must set the flag. Being
// sparse, the histogram does not clamp, and -77 arrives as it is.
TEST_F(StatisticsRecorderTest, CallbackSetOnAnExistingHistogram) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Later", 0);
  int last = 0;
  ASSERT_TRUE(StatisticsRecorder::SetCallback(
      "Later",
      BindRepeating([](int* last, HistogramBase::Sample s) { *last = s; },
                    &last)));
  EXPECT_TRUE(histogram->flags() & HistogramBase::kHasCallback);
  histogram->Add(-77);
  EXPECT_EQ(-77, last);
  EXPECT_FALSE(StatisticsRecorder::FindCallback("Later").is_null());
}

// The name is copied into a string, so an entry does not depend on the pointer the callback was
// given.
struct GlobalSample {
  std::string name;
  uint64_t hash;
  int sample;
};
// The global callback is a plain function pointer and cannot capture, so it finds its destination
// through this variable. It must point to a live vector while RecordGlobal is installed.
std::vector<GlobalSample>* g_global_samples;

void RecordGlobal(const char* name, uint64_t hash, HistogramBase::Sample s) {
  g_global_samples->push_back({name, hash, s});
}

TEST_F(StatisticsRecorderTest, GlobalCallbackSeesEverySample) {
  std::vector<GlobalSample> samples;
  g_global_samples = &samples;
  StatisticsRecorder::SetGlobalSampleCallback(&RecordGlobal);
  EXPECT_TRUE(StatisticsRecorder::have_active_callbacks());
  Histogram::FactoryGet("G1", 1, 100, 10, 0)->Add(5);
  SparseHistogram::FactoryGet("G2", 0)->Add(-5);
  // Must be done before `samples` goes out of scope, because the callback is process-wide and no
  // recorder's destruction removes it.
  StatisticsRecorder::SetGlobalSampleCallback(nullptr);
  EXPECT_FALSE(StatisticsRecorder::have_active_callbacks());
  // Returns the "G1" made above; this sample of 6 must not be seen, which leaves exactly two
  // entries.
  Histogram::FactoryGet("G1", 1, 100, 10, 0)->Add(6);

  ASSERT_EQ(2u, samples.size());
  EXPECT_EQ("G1", samples[0].name);
  EXPECT_EQ(HashMetricName("G1"), samples[0].hash);
  EXPECT_EQ(5, samples[0].sample);
  EXPECT_EQ("G2", samples[1].name);
  EXPECT_EQ(-5, samples[1].sample);
}

// The callback sits in the inner recorder's map. Its destruction has to recompute the active flag
// from the recorder below, which has none.
TEST_F(StatisticsRecorderTest, DestroyedRecorderTakesItsCallbacksAlong) {
  {
    std::unique_ptr<StatisticsRecorder> inner =
        StatisticsRecorder::CreateTemporaryForTesting();
    StatisticsRecorder::SetCallback(
        "Inner", BindRepeating([](HistogramBase::Sample) {}));
    EXPECT_TRUE(StatisticsRecorder::have_active_callbacks());
  }
  EXPECT_FALSE(StatisticsRecorder::have_active_callbacks());
}

// Names are created out of order, so the output proves the sorting. The first newline after each
// header ends its line; the second is the empty line between graphs.
TEST_F(StatisticsRecorderTest, WriteGraphSelectsAndSortsByName) {
  SparseHistogram::FactoryGet("b.match", 0);
  SparseHistogram::FactoryGet("a.match", 0);
  SparseHistogram::FactoryGet("c.other", 0);

  std::string graph;
  StatisticsRecorder::WriteGraph("match", &graph);
  EXPECT_EQ(
      "Collections of histograms for match\n"
      "Histogram: a.match recorded 0 samples\n\n"
      "Histogram: b.match recorded 0 samples\n\n",
      graph);

  graph.clear();
  StatisticsRecorder::WriteGraph("", &graph);
  EXPECT_EQ(
      "Collections of all histograms\n"
      "Histogram: a.match recorded 0 samples\n\n"
      "Histogram: b.match recorded 0 samples\n\n"
      "Histogram: c.other recorded 0 samples\n\n",
      graph);
}

TEST_F(StatisticsRecorderTest, JsonListsEveryHistogramByName) {
  EXPECT_EQ("{\"histograms\":[]}",
            StatisticsRecorder::ToJSON(JSON_VERBOSITY_FULL));
  // "b" is made before "a", while the document must list "a" first. The expected text is assembled
  // from each histogram's own JSON, so this checks the frame, the comma and the order alone.
  HistogramBase* b = Histogram::FactoryGet("b", 1, 100, 10, 0);
  HistogramBase* a = SparseHistogram::FactoryGet("a", 0);
  std::string a_json, b_json;
  a->WriteJSON(&a_json, JSON_VERBOSITY_OMIT_BUCKETS);
  b->WriteJSON(&b_json, JSON_VERBOSITY_OMIT_BUCKETS);
  EXPECT_EQ("{\"histograms\":[" + a_json + "," + b_json + "]}",
            StatisticsRecorder::ToJSON(JSON_VERBOSITY_OMIT_BUCKETS));
}

TEST_F(StatisticsRecorderTest, ListFilters) {
  HistogramBase* persistent = SparseHistogram::FactoryGet("p", 0);
  // The flag is set by hand, as the filter looks at the flag and not at where the samples live.
  persistent->SetFlags(HistogramBase::kPersistent);
  HistogramBase* plain = SparseHistogram::FactoryGet("q", 0);
  // The order of this list is unspecified, so its size is checked and the order only after Sort().
  StatisticsRecorder::Histograms all = StatisticsRecorder::GetHistograms();
  EXPECT_EQ(2u, all.size());
  EXPECT_EQ((StatisticsRecorder::Histograms{plain}),
            StatisticsRecorder::NonPersistent(all));
  EXPECT_EQ((StatisticsRecorder::Histograms{persistent, plain}),
            StatisticsRecorder::Sort(all));
  EXPECT_EQ((StatisticsRecorder::Histograms{plain}),
            StatisticsRecorder::WithName(all, "q"));
  EXPECT_EQ(2u, StatisticsRecorder::WithName(all, "").size());
}

// Adds the running number of the merge as a sample. Calling the factory here would deadlock if
// providers were asked with the registry lock held.
class CountingProvider : public StatisticsRecorder::HistogramProvider {
 public:
  void MergeHistogramDeltas() override {
    ++merges;
    // Providers merge into registered histograms: the lock is free.
    SparseHistogram::FactoryGet("Provided", 0)->Add(merges);
  }
  int merges = 0;
  // Last member, so that it is destroyed first and its weak pointers turn null before the rest of
  // the object goes.
  WeakPtrFactory<CountingProvider> weak_factory{this};
};

// `gone` is destroyed before the first import. Its entry still counts towards the 2 providers, but
// it is passed over when merging.
TEST_F(StatisticsRecorderTest, ProvidersStillAliveAreAskedInOrder) {
  CountingProvider kept;
  StatisticsRecorder::RegisterHistogramProvider(kept.weak_factory.GetWeakPtr());
  {
    CountingProvider gone;
    StatisticsRecorder::RegisterHistogramProvider(
        gone.weak_factory.GetWeakPtr());
  }
  EXPECT_EQ(2u, StatisticsRecorder::GetHistogramProviders().size());
  StatisticsRecorder::ImportProvidedHistograms();
  StatisticsRecorder::ImportProvidedHistograms();
  EXPECT_EQ(2, kept.merges);
  // Two passes over one live provider recorded the samples 1 and 2, hence a total count of 2.
  EXPECT_EQ(2, TotalOf("Provided"));
}

// Notes just the names, in the order in which the snapshot manager delivers deltas.
class Collector : public HistogramFlattener {
 public:
  void RecordDelta(const HistogramBase& histogram,
                   const HistogramSamples& snapshot) override {
    names.push_back(histogram.histogram_name());
  }
  std::vector<std::string> names;
};

TEST_F(StatisticsRecorderTest, PrepareDeltasAppliesBothFlagMasks) {
  // Created in descending order of name, so that sorting is visible in the second pass. Each has
  // one sample, as a histogram with nothing new would not be delivered.
  for (const char* name : {"d.persistent", "c.plain", "b.targeted"}) {
    HistogramBase* histogram = SparseHistogram::FactoryGet(name, 0);
    histogram->Add(1);
  }
  StatisticsRecorder::FindHistogram("d.persistent")
      ->SetFlags(HistogramBase::kPersistent);
  StatisticsRecorder::FindHistogram("b.targeted")
      ->SetFlags(HistogramBase::kZidTargeted);

  Collector collector;
  HistogramSnapshotManager manager(&collector);
  // Three cases in one call: "b.targeted" gets the flag and is delivered; "c.plain" gets the flag
  // but lacks the required one and is skipped; "d.persistent" is filtered out first and gets
  // neither.
  StatisticsRecorder::PrepareDeltas(/*include_persistent=*/false,
                                    HistogramBase::kFromIpcSource,
                                    HistogramBase::kZidTargeted, &manager);
  EXPECT_EQ((std::vector<std::string>{"b.targeted"}), collector.names);
  EXPECT_TRUE(StatisticsRecorder::FindHistogram("c.plain")->flags() &
              HistogramBase::kFromIpcSource)
      << "flags go on histograms that are then skipped";
  EXPECT_FALSE(StatisticsRecorder::FindHistogram("d.persistent")->flags() &
               HistogramBase::kFromIpcSource);

  collector.names.clear();
  // With 0 as the required mask each histogram qualifies. The two left out earlier still have
  // their sample pending and are now delivered.
  StatisticsRecorder::PrepareDeltas(/*include_persistent=*/true, 0, 0,
                                    &manager);
  EXPECT_EQ((std::vector<std::string>{"c.plain", "d.persistent"}),
            collector.names)
      << "by name; b.targeted's delta was taken already";
}

// Destination of CaptureLog(), which as a plain function pointer cannot carry state. To be set
// before the handler is installed.
std::string* g_logged;

// Returning true tells the logging library that the message has been dealt with, so it goes no
// further.
bool CaptureLog(int severity,
                const char* file,
                int line,
                size_t message_start,
                const std::string& str) {
  g_logged->append(str);
  return true;
}

TEST_F(StatisticsRecorderTest, DumpsToTheVerboseLogAtShutdown) {
  std::string logged;
  g_logged = &logged;
  logging::SetLogMessageHandler(&CaptureLog);
  {
    // Destroying this manager stands in for process shutdown: it runs the callbacks registered
    // while it was alive. The handler must still be installed at that moment, so it is removed
    // after the scope.
    AtExitManager exit_manager;
    // Minimum level -1 switches on verbose level 1. It has to come before InitLogOnShutdown(),
    // which registers nothing while that level is off.
    logging::SetMinLogLevel(-1);
    StatisticsRecorder::InitLogOnShutdown();
    // Made after the registration, and still in the dump, because the text is written at exit from
    // whatever is registered then.
    SparseHistogram::FactoryGet("AtExit", 0)->Add(4);
  }
  // The level is process-wide; the next test relies on verbose logging being off.
  logging::SetMinLogLevel(0);
  logging::SetLogMessageHandler(nullptr);
  EXPECT_NE(std::string::npos, logged.find("Collections of all histograms\n"
                                           "Histogram: AtExit recorded 1 "
                                           "samples\n"));
}

TEST_F(StatisticsRecorderTest, NoShutdownDumpWithoutVerboseLogging) {
  std::string logged;
  g_logged = &logged;
  logging::SetLogMessageHandler(&CaptureLog);
  {
    AtExitManager exit_manager;
    // Verbose logging is off here, so no callback is registered and the manager's destruction
    // writes no dump.
    StatisticsRecorder::InitLogOnShutdown();
  }
  logging::SetLogMessageHandler(nullptr);
  EXPECT_EQ(std::string::npos, logged.find("Collections"));
}

}  // namespace
}  // namespace base
