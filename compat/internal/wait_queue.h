// WaitQueue: threads waiting, with a Mutex, for a state that the mutex
// guards, woken through a futex of their own rather than a condition
// variable.
//
//   // Waiter, with `mutex` held:
//   while (!ready)
//     queue.Wait(mutex);
//   // Waker:
//   { MutexLock lock(mutex); ready = true; }
//   queue.Signal();   // or with the lock still held
//
// The difference from CondVar is the return from a wait: a woken thread
// takes the mutex back with an ordinary lock. The C library's condition
// variable takes it back marked as contended, so every woken waiter pays a
// futex wake-up system call when it next unlocks, whether or not anyone
// waits for the mutex. A waker may wake after releasing the mutex.
//
// A waiter first watches for a short while before it sleeps (see spin.h),
// and a waker makes the wake-up system call only when someone sleeps: an
// answer that comes quickly, as between two threads passing messages to and
// fro, costs neither side a trip through the kernel's scheduler.
#ifndef COMPAT_INTERNAL_WAIT_QUEUE_H_
#define COMPAT_INTERNAL_WAIT_QUEUE_H_

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "compat/internal/mutex.h"
#include "compat/internal/spin.h"

namespace compat::internal {

class WaitQueue {
 public:
  // CLOCK_MONOTONIC, the clock of the futex time-outs.
  using Clock = std::chrono::steady_clock;

  WaitQueue() = default;
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  // Both return with `mutex` held again, after a wake-up, a time-out or for
  // no reason at all: callers test their state again.
  void Wait(Mutex& mutex) COMPAT_REQUIRES(mutex) { WaitImpl(mutex, nullptr); }
  // False when the deadline passed.
  bool WaitUntil(Mutex& mutex, Clock::time_point deadline)
      COMPAT_REQUIRES(mutex) {
    const timespec at = ToTimespec(deadline);
    return WaitImpl(mutex, &at);
  }

  // Wakes at least one waiter, or every waiter. With the mutex held or not,
  // once the state change that the waiters test was made under it.
  void Signal() { Wake(1); }
  void Broadcast() { Wake(INT_MAX); }

 private:
  bool WaitImpl(Mutex& mutex, const timespec* deadline) COMPAT_REQUIRES(mutex) {
    // Counted and read under the mutex. A waker whose state change comes in
    // a later critical section is ordered after this one by the mutex: it
    // sees the count, and its increment of the generation comes after the
    // value read here, so the spin below sees it, or the futex wait returns
    // at once or is woken. Relaxed is enough for both; the mutex orders them.
    waiters_.fetch_add(1, std::memory_order_relaxed);
    const uint32_t generation = generation_.load(std::memory_order_relaxed);
    const int saved_errno = errno;
    mutex.Unlock();
    const Clock::time_point start = Clock::now();
    const Clock::duration budget = spin_budget_.Get();
    Clock::time_point until = start + budget;
    if (deadline) {
      const Clock::time_point at(std::chrono::duration_cast<Clock::duration>(
          std::chrono::seconds(deadline->tv_sec) +
          std::chrono::nanoseconds(deadline->tv_nsec)));
      until = std::min(until, at);
    }
    auto moved = [&] {
      return generation_.load(std::memory_order_acquire) != generation;
    };
    bool timed_out = false;
    if (SpinUntil(moved, start, until)) {
      spin_budget_.Spun();
    } else {
      // Counted before the futex reads the generation, while the waker
      // moves the generation on before it reads this count: either the
      // waker sees a sleeper and wakes it, or the futex wait sees the new
      // generation and returns at once.
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      long rv = syscall(SYS_futex, &generation_, FUTEX_WAIT_BITSET_PRIVATE,
                        generation, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
      timed_out = rv == -1 && errno == ETIMEDOUT;
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      spin_budget_.Slept(Clock::now() - start, budget);
    }
    mutex.Lock();
    waiters_.fetch_sub(1, std::memory_order_relaxed);
    errno = saved_errno;
    return !timed_out;
  }

  void Wake(int count) {
    // A waiter that counted itself after the caller's state change saw that
    // change and needs no wake-up.
    if (waiters_.load(std::memory_order_relaxed) == 0)
      return;
    // Ends every spin; only sleepers need the system call.
    generation_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) == 0)
      return;
    const int saved_errno = errno;
    syscall(SYS_futex, &generation_, FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
    errno = saved_errno;
  }

  // The futex word: moves on with every wake, so that a waiter between its
  // unlock and its futex wait returns at once.
  std::atomic<uint32_t> generation_{0};
  // Threads between the count in WaitImpl and the count back.
  std::atomic<uint32_t> waiters_{0};
  // Those of them that gave up spinning and sleep, or are about to.
  std::atomic<uint32_t> sleepers_{0};
  SpinBudget spin_budget_;
};

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_WAIT_QUEUE_H_
