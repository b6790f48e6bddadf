// The thread pool against oneTBB and asio, case by case, in one run. Every
// side has the same number of workers (kWorkers), its pool made once
// outside the timed loop, and every case ends when the last task
// decrements one shared counter and signals the same completion helper
// (no pool's own wait call):
//  - PostFromOneThread: a million empty tasks posted from one thread to a
//    parallel runner (oneTBB: task_group::run in the arena; asio: post to
//    the pool) and run to completion;
//  - PostFromEightThreads: the same, 125,000 from each of eight threads;
//  - FanOut: 10,000 tasks that each spin a calibrated 10 microseconds (the
//    same spin on every side, not a sleep), until the last is done;
//  - Sequenced: 100,000 tasks through one sequenced runner (asio: a strand;
//    oneTBB has no serial executor, so the benchmark brings the usual one:
//    a locked queue drained by at most one arena task at a time).
// The pool records no histograms (empty label) and tracing is off.

#include <benchmark/benchmark.h>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/task_runner.h"
#include "base/task/thread_pool/thread_pool_impl.h"

namespace {

constexpr int kWorkers = 4;
constexpr int kPostingThreads = 8;
constexpr int kManyTasks = 1000000;
constexpr int kFanOutTasks = 10000;
constexpr int kSequencedTasks = 100000;

// Counts the tasks of one case down; the last one wakes the waiter. The
// same on every side.
class Completion {
 public:
  void Reset(int tasks) {
    remaining_.store(tasks, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = false;
  }
  void TaskDone() {
    if (remaining_.fetch_sub(1, std::memory_order_acq_rel) != 1)
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    cv_.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
  }

 private:
  std::atomic<int> remaining_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

// A busy loop of a calibrated length, the same on every side.
class Spin {
 public:
  static const Spin& Get() {
    static const Spin spin;
    return spin;
  }
  void TenMicroseconds() const { Loop(iterations_per_10us_); }

 private:
  Spin() {
    // Long enough to average out a preemption or two.
    uint64_t iterations = 1 << 16;
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      Loop(iterations);
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (elapsed >= std::chrono::milliseconds(20)) {
        iterations_per_10us_ =
            iterations * 10000 /
            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)
                .count();
        return;
      }
      iterations *= 2;
    }
  }
  static void Loop(uint64_t iterations) {
    uint64_t x = 0;
    for (uint64_t i = 0; i < iterations; ++i) {
      x += i * i;
      benchmark::DoNotOptimize(x);
    }
  }
  uint64_t iterations_per_10us_ = 0;
};

Completion& SharedCompletion() {
  static Completion* completion = new Completion();
  return *completion;
}

void EmptyTask() {
  SharedCompletion().TaskDone();
}

void SpinTask() {
  Spin::Get().TenMicroseconds();
  SharedCompletion().TaskDone();
}

// Runs `post(count)` on `threads` threads at once, `tasks` in all.
template <typename Post>
void PostFrom(int threads, int tasks, const Post& post) {
  if (threads == 1) {
    post(tasks);
    return;
  }
  std::vector<std::thread> posters;
  for (int i = 0; i < threads; ++i)
    posters.emplace_back([&post, tasks, threads] { post(tasks / threads); });
  for (std::thread& poster : posters)
    poster.join();
}

// The sides -----------------------------------------------------------------

base::internal::ThreadPoolImpl& ThreadPool() {
  static base::internal::ThreadPoolImpl* pool = [] {
    auto* pool = new base::internal::ThreadPoolImpl("");
    pool->Start(base::ThreadPoolInstance::InitParams(kWorkers));
    return pool;
  }();
  return *pool;
}

struct Tbb {
  static Tbb& Get() {
    static Tbb* tbb = new Tbb();
    return *tbb;
  }
  // Every slot for a worker: the posting thread does not take one away
  // from the tasks once it leaves.
  tbb::task_arena arena{kWorkers, 0};
  tbb::task_group group;
};

asio::thread_pool& Asio() {
  static asio::thread_pool* pool = new asio::thread_pool(kWorkers);
  return *pool;
}

// oneTBB's side of the sequenced case: tasks queue under a lock, and one
// arena task at a time drains them in order.
class TbbSerialExecutor {
 public:
  explicit TbbSerialExecutor(tbb::task_arena* arena) : arena_(arena) {}

  void Post(void (*task)()) {
    bool start_drain;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(task);
      start_drain = !draining_;
      draining_ = true;
    }
    if (start_drain)
      arena_->enqueue([this] { Drain(); });
  }

 private:
  void Drain() {
    for (;;) {
      void (*task)();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) {
          draining_ = false;
          return;
        }
        task = queue_.front();
        queue_.pop_front();
      }
      task();
    }
  }

  tbb::task_arena* const arena_;
  std::mutex mutex_;
  std::deque<void (*)()> queue_;
  bool draining_ = false;
};

// The cases ------------------------------------------------------------------

template <typename RunCase>
void Measure(benchmark::State& state, int tasks, const RunCase& run_case) {
  for (auto _ : state) {
    SharedCompletion().Reset(tasks);
    run_case();
    SharedCompletion().Wait();
  }
  state.SetItemsProcessed(state.iterations() * tasks);
}

void PostToThreadPool(benchmark::State& state,
                      int threads,
                      int tasks,
                      void (*task)()) {
  base::scoped_refptr<base::TaskRunner> runner =
      ThreadPool().CreateTaskRunner(base::TaskTraits());
  Measure(state, tasks, [&] {
    PostFrom(threads, tasks, [&runner, task](int count) {
      for (int i = 0; i < count; ++i)
        runner->PostTask(FROM_HERE, base::BindOnce(task));
    });
  });
}

void PostToTbb(benchmark::State& state,
               int threads,
               int tasks,
               void (*task)()) {
  Tbb& tbb = Tbb::Get();
  Measure(state, tasks, [&] {
    PostFrom(threads, tasks, [&tbb, task](int count) {
      tbb.arena.execute([&tbb, task, count] {
        for (int i = 0; i < count; ++i)
          tbb.group.run(task);
      });
    });
  });
  // Outside the timed loop: the group must be waited on before it goes.
  tbb.arena.execute([&tbb] { tbb.group.wait(); });
}

void PostToAsio(benchmark::State& state,
                int threads,
                int tasks,
                void (*task)()) {
  // Made here, not by the first post inside the timed loop.
  asio::thread_pool& pool = Asio();
  Measure(state, tasks, [&] {
    PostFrom(threads, tasks, [&pool, task](int count) {
      for (int i = 0; i < count; ++i)
        asio::post(pool, task);
    });
  });
}

void BM_PostFromOneThread_ThreadPool(benchmark::State& state) {
  PostToThreadPool(state, 1, kManyTasks, &EmptyTask);
}
void BM_PostFromOneThread_Tbb(benchmark::State& state) {
  PostToTbb(state, 1, kManyTasks, &EmptyTask);
}
void BM_PostFromOneThread_Asio(benchmark::State& state) {
  PostToAsio(state, 1, kManyTasks, &EmptyTask);
}

void BM_PostFromEightThreads_ThreadPool(benchmark::State& state) {
  PostToThreadPool(state, kPostingThreads, kManyTasks, &EmptyTask);
}
void BM_PostFromEightThreads_Tbb(benchmark::State& state) {
  PostToTbb(state, kPostingThreads, kManyTasks, &EmptyTask);
}
void BM_PostFromEightThreads_Asio(benchmark::State& state) {
  PostToAsio(state, kPostingThreads, kManyTasks, &EmptyTask);
}

void BM_FanOutSpin_ThreadPool(benchmark::State& state) {
  Spin::Get();
  PostToThreadPool(state, 1, kFanOutTasks, &SpinTask);
}
void BM_FanOutSpin_Tbb(benchmark::State& state) {
  Spin::Get();
  PostToTbb(state, 1, kFanOutTasks, &SpinTask);
}
void BM_FanOutSpin_Asio(benchmark::State& state) {
  Spin::Get();
  PostToAsio(state, 1, kFanOutTasks, &SpinTask);
}

void BM_Sequenced_ThreadPool(benchmark::State& state) {
  base::scoped_refptr<base::SequencedTaskRunner> runner =
      ThreadPool().CreateSequencedTaskRunner(base::TaskTraits());
  Measure(state, kSequencedTasks, [&] {
    for (int i = 0; i < kSequencedTasks; ++i)
      runner->PostTask(FROM_HERE, base::BindOnce(&EmptyTask));
  });
}
void BM_Sequenced_Tbb(benchmark::State& state) {
  TbbSerialExecutor executor(&Tbb::Get().arena);
  Measure(state, kSequencedTasks, [&] {
    for (int i = 0; i < kSequencedTasks; ++i)
      executor.Post(&EmptyTask);
  });
}
void BM_Sequenced_Asio(benchmark::State& state) {
  auto strand = asio::make_strand(Asio().get_executor());
  Measure(state, kSequencedTasks, [&] {
    for (int i = 0; i < kSequencedTasks; ++i)
      asio::post(strand, &EmptyTask);
  });
}

// Five repetitions each, reported as aggregates (the median is the figure
// to compare); the work happens on the pools' threads, so wall time.
#define RX_POOL_BENCHMARK(name, iterations) \
  BENCHMARK(name)                           \
      ->Iterations(iterations)              \
      ->Repetitions(5)                      \
      ->ReportAggregatesOnly(true)          \
      ->UseRealTime()                       \
      ->Unit(benchmark::kMillisecond)

RX_POOL_BENCHMARK(BM_PostFromOneThread_ThreadPool, 1);
RX_POOL_BENCHMARK(BM_PostFromOneThread_Tbb, 1);
RX_POOL_BENCHMARK(BM_PostFromOneThread_Asio, 1);
RX_POOL_BENCHMARK(BM_PostFromEightThreads_ThreadPool, 1);
RX_POOL_BENCHMARK(BM_PostFromEightThreads_Tbb, 1);
RX_POOL_BENCHMARK(BM_PostFromEightThreads_Asio, 1);
RX_POOL_BENCHMARK(BM_FanOutSpin_ThreadPool, 10);
RX_POOL_BENCHMARK(BM_FanOutSpin_Tbb, 10);
RX_POOL_BENCHMARK(BM_FanOutSpin_Asio, 10);
RX_POOL_BENCHMARK(BM_Sequenced_ThreadPool, 3);
RX_POOL_BENCHMARK(BM_Sequenced_Tbb, 3);
RX_POOL_BENCHMARK(BM_Sequenced_Asio, 3);

}  // namespace
