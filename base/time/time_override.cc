/*
 * Routes the clock reads of Time, TimeTicks and ThreadTicks through a table of function pointers,
 * so that a test can supply its own time. The table starts on the platform clocks,
 * ScopedTimeClockOverrides swaps entries in its constructor, and its destructor swaps the platform
 * clocks back. TimeTicks::UnixEpoch goes around the table.
 */
#include "base/time/time_override.h"

namespace base {
namespace internal {

// Initialised with constant addresses, so the table is usable before dynamic initialisers run. The
// constructor below skips null arguments, so Now() can call an entry without checking it.
std::atomic<TimeNowFunction> g_time_now_function{&TimeNowIgnoringOverride};
std::atomic<TimeNowFunction> g_time_now_from_system_time_function{
    &TimeNowFromSystemTimeIgnoringOverride};
std::atomic<TimeTicksNowFunction> g_time_ticks_now_function{
    &TimeTicksNowIgnoringOverride};
std::atomic<ThreadTicksNowFunction> g_thread_ticks_now_function{
    &ThreadTicksNowIgnoringOverride};

}  // namespace internal

namespace {

// Read without a lock by the thread pool's blocking observer.
std::atomic<bool> g_overrides_active{false};

}  // namespace

ScopedTimeClockOverrides::ScopedTimeClockOverrides(
    TimeNowFunction time_override,
    TimeTicksNowFunction time_ticks_override,
    ThreadTicksNowFunction thread_ticks_override) {
  g_overrides_active.store(true, std::memory_order_relaxed);
  if (time_override) {
    internal::g_time_now_function.store(time_override,
                                        std::memory_order_relaxed);
    internal::g_time_now_from_system_time_function.store(
        time_override, std::memory_order_relaxed);
  }
  if (time_ticks_override) {
    internal::g_time_ticks_now_function.store(time_ticks_override,
                                              std::memory_order_relaxed);
  }
  if (thread_ticks_override) {
    internal::g_thread_ticks_now_function.store(thread_ticks_override,
                                                std::memory_order_relaxed);
  }
}

ScopedTimeClockOverrides::~ScopedTimeClockOverrides() {
  // Earlier entries are not remembered: the end of an inner scope would also drop an outer scope's
  // functions, so use one scope at a time.
  internal::g_time_now_function.store(&TimeNowIgnoringOverride,
                                      std::memory_order_relaxed);
  internal::g_time_now_from_system_time_function.store(
      &TimeNowFromSystemTimeIgnoringOverride, std::memory_order_relaxed);
  internal::g_time_ticks_now_function.store(&TimeTicksNowIgnoringOverride,
                                            std::memory_order_relaxed);
  internal::g_thread_ticks_now_function.store(&ThreadTicksNowIgnoringOverride,
                                              std::memory_order_relaxed);
  g_overrides_active.store(false, std::memory_order_relaxed);
}

// static
bool ScopedTimeClockOverrides::IsActive() {
  return g_overrides_active.load(std::memory_order_relaxed);
}

// static
Time Time::Now() {
  return internal::g_time_now_function.load(std::memory_order_relaxed)();
}

// static
Time Time::NowFromSystemTime() {
  return internal::g_time_now_from_system_time_function.load(
      std::memory_order_relaxed)();
}

// static
TimeTicks TimeTicks::Now() {
  return internal::g_time_ticks_now_function.load(std::memory_order_relaxed)();
}

// static
TimeTicks TimeTicks::UnixEpoch() {
  // Computed on the first call and then fixed, even if the wall clock is set later. With ticks at
  // 500 s and the wall clock 800 s past 1970, the result is -300 s. Reading the platform clocks
  // keeps a first call made under an override from freezing an invented value.
  static const TimeTicks epoch =
      TimeTicksNowIgnoringOverride() -
      (TimeNowIgnoringOverride() - Time::UnixEpoch());
  return epoch;
}

// static
ThreadTicks ThreadTicks::Now() {
  return internal::g_thread_ticks_now_function.load(
      std::memory_order_relaxed)();
}

}  // namespace base
