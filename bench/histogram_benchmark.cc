// Recording into histograms against prometheus-cpp and two floors, in one
// run, from 1 and 8 threads:
// - Histogram::Add on an existing exponential histogram (50 buckets), on a
//   spread of values and on one constant value, against prometheus-cpp's
//   Histogram::Observe over the same 50 buckets, and against a plain array
//   of 50 atomic counters indexed by a binary search over the same
//   boundaries (the floor: one counter per sample where a histogram keeps
//   three);
// - a one-call recorder by name against prometheus-cpp's
//   Family::Add(labels).Observe, both of which look the name up each time;
// - SparseHistogram::Add against a mutex-guarded std::map increment.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include <prometheus/family.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/sparse_histogram.h"

namespace {

constexpr int kMaximum = 10000;
constexpr size_t kBuckets = 50;
constexpr size_t kValueCount = 4096;  // a power of two, for the cycling mask

// Values spread over the whole layout, log-uniform as latencies tend to be,
// so that every bucket sees traffic; one cycle per thread, offset.
const std::vector<int>& SpreadValues() {
  static const std::vector<int>* values = [] {
    auto* out = new std::vector<int>(kValueCount);
    std::mt19937 generator(42);
    std::uniform_real_distribution<double> exponent(0, 4.2);
    for (int& v : *out)
      v = static_cast<int>(std::pow(10.0, exponent(generator)));
    return out;
  }();
  return *values;
}

base::Histogram* SharedHistogram() {
  static base::Histogram* histogram = static_cast<base::Histogram*>(
      base::Histogram::FactoryGet("Bench.Exponential", 1, kMaximum, kBuckets,
                                  base::HistogramBase::kZidTargeted));
  return histogram;
}

// The finite boundaries of the same layout: 49 of them give prometheus-cpp
// 50 buckets with its +Inf bucket, as ours has 50 with its underflow one.
std::vector<double> PrometheusBoundaries() {
  const base::BucketRanges* ranges = SharedHistogram()->bucket_ranges();
  std::vector<double> out;
  for (size_t i = 1; i < ranges->bucket_count(); ++i)
    out.push_back(ranges->range(i));
  return out;
}

prometheus::Histogram* SharedPrometheusHistogram() {
  static prometheus::Histogram* histogram =
      new prometheus::Histogram(PrometheusBoundaries());
  return histogram;
}

// The floor: one relaxed atomic add per sample after the same search.
struct AtomicCounterArray {
  std::array<int32_t, kBuckets + 1> boundaries;
  std::array<std::atomic<int32_t>, kBuckets> counts{};

  AtomicCounterArray() {
    const base::BucketRanges* ranges = SharedHistogram()->bucket_ranges();
    for (size_t i = 0; i <= kBuckets; ++i)
      boundaries[i] = ranges->range(i);
  }
  void Add(int32_t value) {
    const size_t index =
        std::upper_bound(boundaries.begin() + 1, boundaries.end() - 1, value) -
        boundaries.begin() - 1;
    counts[index].fetch_add(1, std::memory_order_relaxed);
  }
};

AtomicCounterArray* SharedFloor() {
  static AtomicCounterArray* floor = new AtomicCounterArray();
  return floor;
}

void BM_Histogram_Add_Spread(benchmark::State& state) {
  base::Histogram* histogram = SharedHistogram();
  const std::vector<int>& values = SpreadValues();
  size_t i = static_cast<size_t>(state.thread_index()) * 977;
  for (auto _ : state)
    histogram->Add(values[i++ & (kValueCount - 1)]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Histogram_Add_Spread)->Threads(1)->Threads(8)->UseRealTime();

void BM_Prometheus_Observe_Spread(benchmark::State& state) {
  prometheus::Histogram* histogram = SharedPrometheusHistogram();
  const std::vector<int>& values = SpreadValues();
  size_t i = static_cast<size_t>(state.thread_index()) * 977;
  for (auto _ : state)
    histogram->Observe(values[i++ & (kValueCount - 1)]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Prometheus_Observe_Spread)->Threads(1)->Threads(8)->UseRealTime();

void BM_AtomicArray_Add_Spread(benchmark::State& state) {
  AtomicCounterArray* floor = SharedFloor();
  const std::vector<int>& values = SpreadValues();
  size_t i = static_cast<size_t>(state.thread_index()) * 977;
  for (auto _ : state)
    floor->Add(values[i++ & (kValueCount - 1)]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AtomicArray_Add_Spread)->Threads(1)->Threads(8)->UseRealTime();

void BM_Histogram_Add_Constant(benchmark::State& state) {
  base::Histogram* histogram = SharedHistogram();
  for (auto _ : state)
    histogram->Add(123);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Histogram_Add_Constant)->Threads(1)->Threads(8)->UseRealTime();

void BM_Prometheus_Observe_Constant(benchmark::State& state) {
  prometheus::Histogram* histogram = SharedPrometheusHistogram();
  for (auto _ : state)
    histogram->Observe(123);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Prometheus_Observe_Constant)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

void BM_AtomicArray_Add_Constant(benchmark::State& state) {
  AtomicCounterArray* floor = SharedFloor();
  for (auto _ : state)
    floor->Add(123);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AtomicArray_Add_Constant)->Threads(1)->Threads(8)->UseRealTime();

// By name every time: argument inspection, one locked look-up, the add.
void BM_OneCallRecorder_ByName(benchmark::State& state) {
  const std::vector<int>& values = SpreadValues();
  size_t i = static_cast<size_t>(state.thread_index()) * 977;
  for (auto _ : state)
    base::ZidHistogramCounts10000("Bench.OneCall",
                                  values[i++ & (kValueCount - 1)]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneCallRecorder_ByName)->Threads(1)->Threads(8)->UseRealTime();

prometheus::Family<prometheus::Histogram>* SharedPrometheusFamily() {
  static prometheus::Registry* registry = new prometheus::Registry();
  static prometheus::Family<prometheus::Histogram>* family =
      &prometheus::BuildHistogram().Name("bench_one_call").Register(*registry);
  return family;
}

void BM_Prometheus_FamilyAddObserve(benchmark::State& state) {
  prometheus::Family<prometheus::Histogram>* family = SharedPrometheusFamily();
  const std::vector<double> boundaries = PrometheusBoundaries();
  const std::vector<int>& values = SpreadValues();
  size_t i = static_cast<size_t>(state.thread_index()) * 977;
  for (auto _ : state) {
    family->Add({{"name", "Bench.OneCall"}}, boundaries)
        .Observe(values[i++ & (kValueCount - 1)]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Prometheus_FamilyAddObserve)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

void BM_SparseHistogram_Add(benchmark::State& state) {
  static base::HistogramBase* histogram =
      base::SparseHistogram::FactoryGet("Bench.Sparse", 0);
  const std::vector<int>& values = SpreadValues();
  size_t i = static_cast<size_t>(state.thread_index()) * 977;
  for (auto _ : state)
    histogram->Add(values[i++ & (kValueCount - 1)]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SparseHistogram_Add)->Threads(1)->Threads(8)->UseRealTime();

struct LockedMap {
  std::mutex mutex;
  std::map<int, int> counts;
};

void BM_MutexMap_Increment(benchmark::State& state) {
  static LockedMap* map = new LockedMap();
  const std::vector<int>& values = SpreadValues();
  size_t i = static_cast<size_t>(state.thread_index()) * 977;
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(map->mutex);
    ++map->counts[values[i++ & (kValueCount - 1)]];
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexMap_Increment)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
