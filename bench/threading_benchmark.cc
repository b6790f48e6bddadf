// The threading layer against its standard-library peers, in one run:
// lock round trips, thread-local reads, clock reads, an event signalled and
// waited for on one thread, the first of two events taken on one thread
// (against poll() over two pipes), an event ping-pong
// between two threads (also with one side waiting for the first of two
// events) and the cost of a blocking-call scope with nothing observing it.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <thread>

#include "base/location.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/threading/thread_local_storage.h"
#include "base/time/time.h"

namespace {

void BM_Lock_AcquireRelease(benchmark::State& state) {
  base::Lock lock;
  for (auto _ : state) {
    lock.Acquire();
    lock.Release();
  }
}
BENCHMARK(BM_Lock_AcquireRelease);

// The protocol Lock asks of its mutex, without Lock around it: shows what
// priority inheritance itself costs against the default mutex.
void BM_PthreadMutexPriorityInherit_LockUnlock(benchmark::State& state) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  pthread_mutex_t mutex;
  pthread_mutex_init(&mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  for (auto _ : state) {
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
  }
  pthread_mutex_destroy(&mutex);
}
BENCHMARK(BM_PthreadMutexPriorityInherit_LockUnlock);

void BM_StdMutex_LockUnlock(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdMutex_LockUnlock);

void BM_ThreadLocalStorageSlot_Get(benchmark::State& state) {
  static base::ThreadLocalStorage::Slot slot;
  int value = 0;
  slot.Set(&value);
  for (auto _ : state)
    benchmark::DoNotOptimize(slot.Get());
}
BENCHMARK(BM_ThreadLocalStorageSlot_Get);

thread_local int* g_thread_local_value = nullptr;

void BM_ThreadLocal_Get(benchmark::State& state) {
  int value = 0;
  g_thread_local_value = &value;
  for (auto _ : state) {
    // Keeps the compiler from hoisting the read out of the loop.
    benchmark::ClobberMemory();
    // The value must reach a register. DoNotOptimize lets gcc pass it as a
    // memory operand, and the loop then reads nothing at all.
    int* read = g_thread_local_value;
    asm volatile("" : "+r"(read));
  }
}
BENCHMARK(BM_ThreadLocal_Get);

void BM_TimeTicks_Now(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(base::TimeTicks::Now());
}
BENCHMARK(BM_TimeTicks_Now);

void BM_SteadyClock_Now(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_SteadyClock_Now);

// The wrapped "call": a function the compiler cannot inline.
__attribute__((noinline)) void BlockingWork(int* counter) {
  ++*counter;
  benchmark::ClobberMemory();
}

void BM_ScopedBlockingCall(benchmark::State& state) {
  int counter = 0;
  for (auto _ : state) {
    base::ScopedBlockingCall scope(FROM_HERE, base::BlockingType::MAY_BLOCK);
    BlockingWork(&counter);
  }
}
BENCHMARK(BM_ScopedBlockingCall);

void BM_BareCall(benchmark::State& state) {
  int counter = 0;
  for (auto _ : state)
    BlockingWork(&counter);
}
BENCHMARK(BM_BareCall);

// Signal and wait on one thread: the event's own cost, with no thread to
// wake, against the semaphore's.
void BM_WaitableEvent_SignalWait(benchmark::State& state) {
  base::WaitableEvent event(base::WaitableEvent::ResetPolicy::AUTOMATIC);
  for (auto _ : state) {
    event.Signal();
    event.Wait();
  }
}
BENCHMARK(BM_WaitableEvent_SignalWait);

void BM_StdBinarySemaphore_ReleaseAcquire(benchmark::State& state) {
  std::binary_semaphore semaphore(0);
  for (auto _ : state) {
    semaphore.release();
    semaphore.acquire();
  }
}
BENCHMARK(BM_StdBinarySemaphore_ReleaseAcquire);

// The first of two events on one thread: WaitMany's own cost (its kqueue,
// the wait and the taking of the signal) with nothing to wake, against
// poll() over two pipes, one of them readable, whose byte is read back.
void BM_WaitableEvent_WaitManySignalled(benchmark::State& state) {
  base::WaitableEvent never(base::WaitableEvent::ResetPolicy::AUTOMATIC);
  base::WaitableEvent event(base::WaitableEvent::ResetPolicy::AUTOMATIC);
  base::WaitableEvent* waitables[] = {&never, &event};
  for (auto _ : state) {
    event.Signal();
    benchmark::DoNotOptimize(base::WaitableEvent::WaitMany(waitables, 2));
  }
}
BENCHMARK(BM_WaitableEvent_WaitManySignalled);

void BM_PollTwoPipes_WriteReadFirst(benchmark::State& state) {
  int never[2], ready[2];
  if (pipe(never) != 0 || pipe(ready) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  struct pollfd fds[2] = {{never[0], POLLIN, 0}, {ready[0], POLLIN, 0}};
  char byte = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(ready[1], &byte, 1));
    benchmark::DoNotOptimize(poll(fds, 2, -1));
    benchmark::DoNotOptimize(read(ready[0], &byte, 1));
  }
  for (int fd : {never[0], never[1], ready[0], ready[1]})
    close(fd);
}
BENCHMARK(BM_PollTwoPipes_WriteReadFirst);

// The partner of a ping-pong: on its own thread, answers each ping with a
// pong until Stop, which wakes it one last time.
class Echo {
 public:
  template <typename WaitForPing, typename SignalPong>
  Echo(WaitForPing wait_for_ping, SignalPong signal_pong)
      : thread_([this, wait_for_ping, signal_pong]() mutable {
          for (;;) {
            wait_for_ping();
            if (stop_.load(std::memory_order_relaxed))
              return;
            signal_pong();
          }
        }) {}

  template <typename SignalPing>
  void Stop(SignalPing signal_ping) {
    stop_.store(true);
    signal_ping();
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_WaitableEvent_PingPong(benchmark::State& state) {
  base::WaitableEvent ping(base::WaitableEvent::ResetPolicy::AUTOMATIC);
  base::WaitableEvent pong(base::WaitableEvent::ResetPolicy::AUTOMATIC);
  Echo partner([&] { ping.Wait(); }, [&] { pong.Signal(); });
  for (auto _ : state) {
    ping.Signal();
    pong.Wait();
  }
  partner.Stop([&] { ping.Signal(); });
}
BENCHMARK(BM_WaitableEvent_PingPong)->UseRealTime();

// The same exchange with the main thread waiting for the first of two
// events, the way the sequence manager and the message pumps wait.
void BM_WaitableEvent_WaitManyPingPong(benchmark::State& state) {
  base::WaitableEvent ping(base::WaitableEvent::ResetPolicy::AUTOMATIC);
  base::WaitableEvent pong(base::WaitableEvent::ResetPolicy::AUTOMATIC);
  base::WaitableEvent never(base::WaitableEvent::ResetPolicy::AUTOMATIC);
  base::WaitableEvent* waitables[] = {&never, &pong};
  Echo partner([&] { ping.Wait(); }, [&] { pong.Signal(); });
  for (auto _ : state) {
    ping.Signal();
    benchmark::DoNotOptimize(base::WaitableEvent::WaitMany(waitables, 2));
  }
  partner.Stop([&] { ping.Signal(); });
}
BENCHMARK(BM_WaitableEvent_WaitManyPingPong)->UseRealTime();

void BM_StdBinarySemaphore_PingPong(benchmark::State& state) {
  std::binary_semaphore ping(0);
  std::binary_semaphore pong(0);
  Echo partner([&] { ping.acquire(); }, [&] { pong.release(); });
  for (auto _ : state) {
    ping.release();
    pong.acquire();
  }
  partner.Stop([&] { ping.release(); });
}
BENCHMARK(BM_StdBinarySemaphore_PingPong)->UseRealTime();

}  // namespace
