// What the activity tracker costs the paths it sits on, in one run: a
// contended Lock acquisition without and with a tracker (std::mutex under
// the same contention is the peer) and what the tracker adds to an
// acquisition that waits, a tracked generic scope against the
// clock read it contains (the aim: at most TimeTicks::Now + 15 ns), and a
// blocking-call scope without and with a tracker, whose recorded form is
// then taken apart: the user-data record lent and given back (its 1 KiB
// cleared), the two values set, and the user-data lock alone.

#include <benchmark/benchmark.h>

#include <string.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/debug/activity_tracker.h"
#include "base/location.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/time/time.h"

namespace {

using base::debug::ActivityUserData;
using base::debug::GlobalActivityTracker;

// The process-wide tracker for one benchmark; gone again at its end, with
// the calling thread's record (other threads give theirs back first).
class ScopedTracker {
 public:
  explicit ScopedTracker(bool enabled) : enabled_(enabled) {
    if (enabled_) {
      GlobalActivityTracker::CreateWithLocalMemory(4 << 20, 0, "Benchmark", 8,
                                                   0);
    }
  }
  ~ScopedTracker() {
    if (enabled_)
      GlobalActivityTracker::ReleaseForTesting();
  }

 private:
  const bool enabled_;
};

// Holds the lock for a short while again and again, so that the measured
// thread mostly finds it taken and waits.
template <typename Mutex>
class Contender {
 public:
  Contender(Mutex& mutex, bool tracked)
      : thread_([this, &mutex, tracked] {
          if (tracked)
            GlobalActivityTracker::Get()->GetOrCreateTrackerForCurrentThread();
          while (!stop_.load(std::memory_order_relaxed)) {
            mutex.lock();
            for (int i = 0; i < 50; ++i)
              benchmark::DoNotOptimize(i);
            mutex.unlock();
            base::PlatformThread::YieldCurrentThread();
          }
        }) {}
  ~Contender() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// base::Lock in the shape Contender takes.
struct LockAdapter {
  void lock() { lock_.Acquire(); }
  void unlock() { lock_.Release(); }
  base::Lock lock_;
};

void BM_Lock_Contended(benchmark::State& state) {
  const bool tracked = state.range(0);
  ScopedTracker tracker(tracked);
  LockAdapter lock;
  int counter = 0;
  {
    Contender<LockAdapter> contender(lock, tracked);
    for (auto _ : state) {
      lock.lock();
      benchmark::DoNotOptimize(++counter);
      lock.unlock();
    }
  }
  state.SetLabel(tracked ? "tracker" : "no tracker");
}
BENCHMARK(BM_Lock_Contended)->Arg(0)->Arg(1)->UseRealTime();

void BM_StdMutex_Contended(benchmark::State& state) {
  std::mutex mutex;
  int counter = 0;
  Contender<std::mutex> contender(mutex, false);
  for (auto _ : state) {
    mutex.lock();
    benchmark::DoNotOptimize(++counter);
    mutex.unlock();
  }
}
BENCHMARK(BM_StdMutex_Contended)->UseRealTime();

// What the tracker adds to an acquisition that has to wait, without the
// wait: the failed try, and the lock-acquire activity pushed and popped
// (the lock is held by another thread throughout).
void BM_Lock_WaitRecording(benchmark::State& state) {
  ScopedTracker tracker(true);
  base::Lock lock;
  base::WaitableEvent held;
  base::WaitableEvent done;
  std::thread holder([&] {
    base::AutoLock hold(lock);
    held.Signal();
    done.Wait();
  });
  held.Wait();
  for (auto _ : state) {
    if (!lock.Try()) {
      base::debug::ScopedLockAcquireActivity activity(base::GetProgramCounter(),
                                                      &lock);
      benchmark::DoNotOptimize(&activity);
    }
  }
  done.Signal();
  holder.join();
}
BENCHMARK(BM_Lock_WaitRecording);

void BM_TimeTicks_Now(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(base::TimeTicks::Now());
}
BENCHMARK(BM_TimeTicks_Now);

void BM_ScopedActivity(benchmark::State& state) {
  const bool tracked = state.range(0);
  ScopedTracker tracker(tracked);
  for (auto _ : state) {
    base::debug::ScopedActivity activity(base::GetProgramCounter(), 1, 2, 3);
    benchmark::DoNotOptimize(&activity);
  }
  state.SetLabel(tracked ? "tracker" : "no tracker");
}
BENCHMARK(BM_ScopedActivity)->Arg(0)->Arg(1);

__attribute__((noinline)) void BlockingWork(int* counter) {
  ++*counter;
  benchmark::ClobberMemory();
}

void BM_ScopedBlockingCall(benchmark::State& state) {
  const bool tracked = state.range(0);
  ScopedTracker tracker(tracked);
  int counter = 0;
  for (auto _ : state) {
    base::ScopedBlockingCall scope(FROM_HERE, base::BlockingType::MAY_BLOCK);
    BlockingWork(&counter);
  }
  state.SetLabel(tracked ? "tracker" : "no tracker");
}
BENCHMARK(BM_ScopedBlockingCall)->Arg(0)->Arg(1);

// The recorded blocking-call scope, piece by piece.

// A scope whose user data is asked for but left empty: the user-data lock
// twice, a record lent from the cache and given back cleared.
void BM_ScopedActivity_LendUserData(benchmark::State& state) {
  ScopedTracker tracker(true);
  for (auto _ : state) {
    base::debug::ScopedActivity activity(base::GetProgramCounter(), 0, 1, 0);
    benchmark::DoNotOptimize(&activity.user_data());
  }
}
BENCHMARK(BM_ScopedActivity_LendUserData);

// Only the clearing retype of a 1 KiB record and back.
void BM_ClearUserDataRecord(benchmark::State& state) {
  base::LocalPersistentMemoryAllocator segment(64 << 10, 0, "");
  const base::PersistentMemoryAllocator::Reference ref =
      segment.Allocate(GlobalActivityTracker::kUserDataSize,
                       GlobalActivityTracker::kTypeIdUserDataRecord);
  for (auto _ : state) {
    segment.ChangeType(ref, GlobalActivityTracker::kTypeIdUserDataRecordFree,
                       GlobalActivityTracker::kTypeIdUserDataRecord, true);
    segment.ChangeType(ref, GlobalActivityTracker::kTypeIdUserDataRecord,
                       GlobalActivityTracker::kTypeIdUserDataRecordFree, false);
  }
}
BENCHMARK(BM_ClearUserDataRecord);

// The two values a blocking-call scope stores, into a record cleared each
// time (memset here, in place of the clearing retype measured above), so
// that each Set writes and indexes a new field.
void BM_UserData_SetTwoValues(benchmark::State& state) {
  alignas(8) char memory[GlobalActivityTracker::kUserDataSize];
  for (auto _ : state) {
    memset(memory, 0, sizeof(memory));
    benchmark::ClobberMemory();
    ActivityUserData data(memory, sizeof(memory), /*process_id=*/1);
    const uint64_t now = 1;
    const uint64_t type = 0;
    data.Set("timestamp_us", ActivityUserData::USER_VALUE_UNSIGNED, &now,
             sizeof(now));
    data.Set("blocking_type", ActivityUserData::USER_VALUE_UNSIGNED, &type,
             sizeof(type));
  }
}
BENCHMARK(BM_UserData_SetTwoValues);

// The user-data lock alone: with a tracker, an uncontended Lock is a try
// and nothing recorded.
void BM_Lock_Uncontended(benchmark::State& state) {
  const bool tracked = state.range(0);
  ScopedTracker tracker(tracked);
  base::Lock lock;
  for (auto _ : state) {
    lock.Acquire();
    lock.Release();
  }
  state.SetLabel(tracked ? "tracker" : "no tracker");
}
BENCHMARK(BM_Lock_Uncontended)->Arg(0)->Arg(1);

}  // namespace
