// FeatureList::IsEnabled against the plainest table a program could keep
// itself: std::unordered_map<std::string, bool> with a transparent hash,
// looked up by the feature's name as a string_view (no allocation on
// either side). Both sides start from the same Feature records, so both
// pay for finding the name's length. Cases: 10 and 100 overrides, queries
// that hit and that miss, an override tied to an (already active) trial,
// and no list installed at all. Each iteration asks 16 different features
// in turn, so that no single lookup is learnt by the branch predictor;
// "per_query" is the time of one of them.
//
// The process counts its allocations; every case reports how many it made
// per query ("allocs"), which must be 0.
#include <stddef.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/feature_list.h"
#include "base/metrics/field_trial.h"

namespace {

std::atomic<size_t> g_allocations{0};

}  // namespace

// Kept out of line: inlined next to a new-expression, the compiler would
// pair the new-expression with free() and warn about the mismatch.
__attribute__((noinline)) void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept {
  free(p);
}

namespace {

constexpr size_t kQueried = 16;

struct TransparentHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>()(name);
  }
};

using PeerTable =
    std::unordered_map<std::string, bool, TransparentHash, std::equal_to<>>;

// Feature-like names of 16 to 40 bytes, different from their first bytes
// on, as real feature names are.
std::string NameFor(size_t i, bool present) {
  static const char* const kWords[] = {
      "Background", "Task",     "Pump",   "Timer",     "Priority", "Native",
      "Worker",     "Reclaim",  "Memory", "Scheduler", "Blocking", "Thread",
      "Power",      "Monitor",  "Queue",  "Delayed",   "Mac",      "Pool",
      "Process",    "Sequence", "Trial",  "Metrics",   "Heap",     "Zone"};
  constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  std::string name = kWords[i % kWordCount];
  name += kWords[(i / kWordCount + 7) % kWordCount];
  name += kWords[(i * 5 + 3) % kWordCount];
  name += std::to_string(i);
  name += present ? "On" : "Off";
  return name;
}

// The names and Feature records of one case: `count` overrides, and the
// 16 features asked (present ones for hits, absent ones for misses).
struct Fixture {
  Fixture(size_t count, bool hits) {
    for (size_t i = 0; i < count; ++i)
      override_names.push_back(NameFor(i, true));
    for (size_t i = 0; i < kQueried; ++i) {
      asked_names.push_back(hits ? override_names[(i * 7) % count]
                                 : NameFor(i * 7, false));
    }
    for (const std::string& name : asked_names) {
      features.push_back(
          base::Feature{name.c_str(), base::FeatureState::DISABLED_BY_DEFAULT});
    }
  }

  std::vector<std::string> override_names;
  std::vector<std::string> asked_names;
  std::vector<base::Feature> features;
};

void InstallList(const Fixture& fixture, base::FieldTrial* trial) {
  base::FeatureList::ClearInstanceForTesting();
  auto list = std::make_unique<base::FeatureList>();
  for (size_t i = 0; i < fixture.override_names.size(); ++i) {
    list->RegisterOverride(fixture.override_names[i],
                           i % 2 ? base::FeatureList::OVERRIDE_ENABLE_FEATURE
                                 : base::FeatureList::OVERRIDE_DISABLE_FEATURE,
                           trial);
  }
  base::FeatureList::SetInstance(std::move(list));
}

void Report(benchmark::State& state, size_t allocations_before) {
  const double queries = static_cast<double>(state.iterations() * kQueried);
  const size_t made =
      g_allocations.load(std::memory_order_relaxed) - allocations_before;
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(made) / queries);
  state.counters["per_query"] = benchmark::Counter(
      queries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Asks the fixture's features of whatever list is installed, one pass an
// iteration, then removes the list.
void AskAll(benchmark::State& state, const Fixture& fixture) {
  const size_t before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    for (const base::Feature& feature : fixture.features)
      benchmark::DoNotOptimize(base::FeatureList::IsEnabled(feature));
  }
  Report(state, before);
  base::FeatureList::ClearInstanceForTesting();
}

void BM_FeatureList_IsEnabled(benchmark::State& state) {
  const Fixture fixture(static_cast<size_t>(state.range(0)), state.range(1));
  InstallList(fixture, nullptr);
  AskAll(state, fixture);
}
BENCHMARK(BM_FeatureList_IsEnabled)
    ->ArgNames({"overrides", "hit"})
    ->Args({10, 1})
    ->Args({10, 0})
    ->Args({100, 1})
    ->Args({100, 0});

void BM_UnorderedMap_Find(benchmark::State& state) {
  const Fixture fixture(static_cast<size_t>(state.range(0)), state.range(1));
  PeerTable table;
  for (size_t i = 0; i < fixture.override_names.size(); ++i)
    table.emplace(fixture.override_names[i], i % 2 == 1);
  const size_t before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    for (const base::Feature& feature : fixture.features) {
      auto it = table.find(std::string_view(feature.name));
      benchmark::DoNotOptimize(
          it != table.end() ? it->second
                            : feature.default_state ==
                                  base::FeatureState::ENABLED_BY_DEFAULT);
    }
  }
  Report(state, before);
}
BENCHMARK(BM_UnorderedMap_Find)
    ->ArgNames({"overrides", "hit"})
    ->Args({10, 1})
    ->Args({10, 0})
    ->Args({100, 1})
    ->Args({100, 0});

// Every override tied to one trial, activated by the first query; each
// later query still confirms the activation.
void BM_FeatureList_IsEnabled_TrialTied(benchmark::State& state) {
  base::FieldTrialList trials(nullptr);
  base::FieldTrial* trial =
      base::FieldTrialList::CreateFieldTrial("Study", "Group");
  const Fixture fixture(static_cast<size_t>(state.range(0)), true);
  InstallList(fixture, trial);
  AskAll(state, fixture);
}
BENCHMARK(BM_FeatureList_IsEnabled_TrialTied)
    ->ArgNames({"overrides"})
    ->Arg(10)
    ->Arg(100);

void BM_FeatureList_IsEnabled_NoList(benchmark::State& state) {
  const Fixture fixture(10, true);
  base::FeatureList::ClearInstanceForTesting();
  AskAll(state, fixture);
}
BENCHMARK(BM_FeatureList_IsEnabled_NoList);

}  // namespace
