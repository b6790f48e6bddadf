// Watching a value for a short while before sleeping on it.
//
// Putting a thread to sleep and waking it costs tens of microseconds where
// its processor goes idle and has to be woken too (in a virtual machine the
// host wakes it), while the answer of a thread that was just sent a message
// often comes within a few microseconds: a waiter still watching takes it
// without either side entering the kernel's scheduler. A SpinBudget follows
// how long the recent waits of one kind lasted, so that threads waiting
// long and often (an idle worker) soon stop spending processor time on it.
#ifndef COMPAT_INTERNAL_SPIN_H_
#define COMPAT_INTERNAL_SPIN_H_

#include <sched.h>
#include <stdint.h>

#include <atomic>
#include <chrono>

namespace compat::internal {

using SpinClock = std::chrono::steady_clock;

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Watches until `moved()` holds (true) or until `until` (false). After the
// first microseconds the watch yields the processor between looks: the
// thread that will answer may be waiting for this very processor (the
// scheduler likes to run a woken thread where its waker ran).
template <typename Moved>
bool SpinUntil(Moved moved,
               SpinClock::time_point start,
               SpinClock::time_point until) {
  constexpr auto kPauseTime = std::chrono::microseconds(5);
  // A clock read costs as much as a round of pauses.
  constexpr int kPausesPerRound = 16;
  const SpinClock::time_point yield_from = start + kPauseTime;
  for (;;) {
    for (int i = 0; i < kPausesPerRound; ++i) {
      if (moved())
        return true;
      SpinPause();
    }
    const SpinClock::time_point now = SpinClock::now();
    if (now >= until)
      return false;
    if (now >= yield_from)
      sched_yield();
  }
}

// How long the next wait of one kind spins before it sleeps.
class SpinBudget {
 public:
  SpinClock::duration Get() const {
    return std::chrono::nanoseconds(ns_.load(std::memory_order_relaxed));
  }

  void Spun() { ns_.store(kMaxNs, std::memory_order_relaxed); }

  // After a wait that spun for `budget`, then slept, `waited` in all. One
  // that ended soon after the spin gave up is worth spinning for next time
  // (the other side was only late, or was itself asleep and slow to wake);
  // after a long one the next spin is shorter.
  void Slept(SpinClock::duration waited, SpinClock::duration budget) {
    const uint32_t next =
        waited < kShortWait
            ? kMaxNs
            : static_cast<uint32_t>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(budget)
                      .count() /
                  2);
    ns_.store(next, std::memory_order_relaxed);
  }

 private:
  // The longest spin. It covers the answer of a thread that was awake, and
  // many wake-ups of one that was not.
  static constexpr uint32_t kMaxNs = 50 * 1000;
  // Waits up to this long count as short.
  static constexpr auto kShortWait = std::chrono::milliseconds(1);

  std::atomic<uint32_t> ns_{kMaxNs};
};

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_SPIN_H_
