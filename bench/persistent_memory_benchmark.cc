// The persistent memory allocator against Boost.Interprocess's
// managed_shared_memory, in one run: small records allocated (and, for the
// allocator, made iterable, which is what its users do with them) from one
// thread and from eight at once. Each batch of records goes into a fresh
// segment, made while the clock is stopped.
//
// And recording into a histogram whose counts live in a persistent segment
// against the same histogram on the heap.

#include <benchmark/benchmark.h>

#include <barrier>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <boost/interprocess/managed_shared_memory.hpp>

#include "base/metrics/histogram.h"
#include "base/metrics/persistent_histogram_allocator.h"
#include "base/metrics/persistent_memory_allocator.h"

namespace {

constexpr size_t kRecordSize = 32;
constexpr int kBatch = 16384;
constexpr size_t kSegmentSize = 4 << 20;
constexpr uint32_t kRecordType = 0x1234;

// Runs one function on `count` threads at once and waits for them all; one
// thread runs it on the caller's own thread.
class Workers {
 public:
  explicit Workers(int count)
      : count_(count), start_(count + 1), done_(count + 1) {
    if (count_ == 1)
      return;
    for (int t = 0; t < count_; ++t) {
      threads_.emplace_back([this, t] {
        for (;;) {
          start_.arrive_and_wait();
          if (stop_)
            return;
          work_(t);
          done_.arrive_and_wait();
        }
      });
    }
  }
  ~Workers() {
    if (count_ == 1)
      return;
    stop_ = true;
    start_.arrive_and_wait();
    for (auto& thread : threads_)
      thread.join();
  }

  void Run(std::function<void(int)> work) {
    if (count_ == 1) {
      work(0);
      return;
    }
    work_ = std::move(work);
    start_.arrive_and_wait();
    done_.arrive_and_wait();
  }

 private:
  const int count_;
  std::barrier<> start_;
  std::barrier<> done_;
  std::function<void(int)> work_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

template <typename Peer>
void RunBatches(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int per_thread = kBatch / threads;
  Workers workers(threads);
  Peer peer;
  for (auto _ : state) {
    state.PauseTiming();
    peer.FreshSegment();
    state.ResumeTiming();
    workers.Run([&](int) {
      for (int i = 0; i < per_thread; ++i)
        peer.Allocate();
    });
  }
  state.SetItemsProcessed(state.iterations() * per_thread * threads);
}

class PersistentAllocatorPeer {
 public:
  void FreshSegment() {
    allocator_.reset();
    allocator_ = std::make_unique<base::LocalPersistentMemoryAllocator>(
        kSegmentSize, 0, "");
  }
  void Allocate() {
    base::PersistentMemoryAllocator::Reference ref =
        allocator_->Allocate(kRecordSize, kRecordType);
    allocator_->MakeIterable(ref);
    benchmark::DoNotOptimize(ref);
  }

 private:
  std::unique_ptr<base::LocalPersistentMemoryAllocator> allocator_;
};

class BoostInterprocessPeer {
 public:
  BoostInterprocessPeer()
      : name_("rx_persistent_memory_benchmark_" + std::to_string(getpid())) {}
  ~BoostInterprocessPeer() {
    segment_.reset();
    boost::interprocess::shared_memory_object::remove(name_.c_str());
  }
  void FreshSegment() {
    segment_.reset();
    boost::interprocess::shared_memory_object::remove(name_.c_str());
    segment_ = std::make_unique<boost::interprocess::managed_shared_memory>(
        boost::interprocess::create_only, name_.c_str(), kSegmentSize);
  }
  void Allocate() {
    void* memory = segment_->allocate(kRecordSize);
    benchmark::DoNotOptimize(memory);
  }

 private:
  const std::string name_;
  std::unique_ptr<boost::interprocess::managed_shared_memory> segment_;
};

void BM_PersistentMemoryAllocator_AllocateMakeIterable(
    benchmark::State& state) {
  RunBatches<PersistentAllocatorPeer>(state);
}
BENCHMARK(BM_PersistentMemoryAllocator_AllocateMakeIterable)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime();

void BM_BoostManagedSharedMemory_Allocate(benchmark::State& state) {
  RunBatches<BoostInterprocessPeer>(state);
}
BENCHMARK(BM_BoostManagedSharedMemory_Allocate)->Arg(1)->Arg(8)->UseRealTime();

// One histogram of each kind of storage, the same layout: the heap one made
// before the global allocator exists, the persistent one after.
struct Histograms {
  base::HistogramBase* heap;
  base::HistogramBase* persistent;
};

const Histograms& GetHistograms() {
  static const Histograms histograms = [] {
    Histograms made;
    made.heap = base::Histogram::FactoryGet("Bench.Heap", 1, 10000, 50, 0);
    base::GlobalHistogramAllocator::CreateWithLocalMemory(1 << 20, 0, "Bench");
    made.persistent =
        base::Histogram::FactoryGet("Bench.Persistent", 1, 10000, 50, 0);
    return made;
  }();
  return histograms;
}

void AddValues(benchmark::State& state, base::HistogramBase* histogram) {
  int value = 0;
  for (auto _ : state) {
    histogram->Add(value);
    value = (value + 37) & 8191;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Histogram_Add_Heap(benchmark::State& state) {
  AddValues(state, GetHistograms().heap);
}
BENCHMARK(BM_Histogram_Add_Heap);

void BM_Histogram_Add_Persistent(benchmark::State& state) {
  const Histograms& histograms = GetHistograms();
  if (!(histograms.persistent->flags() & base::HistogramBase::kPersistent)) {
    state.SkipWithError("the histogram is not persistent");
    return;
  }
  AddValues(state, histograms.persistent);
}
BENCHMARK(BM_Histogram_Add_Persistent);

}  // namespace
