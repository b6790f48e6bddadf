// The process-wide clock table behind Time::Now, Time::NowFromSystemTime,
// TimeTicks::Now and ThreadTicks::Now, the scope that replaces those clocks
// (for tests that drive time themselves), and the platform clocks that no
// override affects.
//
//   Time FixedNow() { return Time::UnixEpoch(); }
//   ScopedTimeClockOverrides overrides(&FixedNow, nullptr, nullptr);
//   // Time::Now() is the Unix epoch until `overrides` goes.
//
// An override is meant to be installed and removed while no other thread
// reads the clocks.
#ifndef BASE_TIME_TIME_OVERRIDE_H_
#define BASE_TIME_TIME_OVERRIDE_H_

#include <atomic>

#include "base/time/time.h"

namespace base {

using TimeNowFunction = Time (*)();
using TimeTicksNowFunction = TimeTicks (*)();
using ThreadTicksNowFunction = ThreadTicks (*)();

class ScopedTimeClockOverrides {
 public:
  // Each function may be null, leaving that clock alone; the time function
  // serves both Time::Now and Time::NowFromSystemTime.
  ScopedTimeClockOverrides(TimeNowFunction time_override,
                           TimeTicksNowFunction time_ticks_override,
                           ThreadTicksNowFunction thread_ticks_override);
  ScopedTimeClockOverrides(const ScopedTimeClockOverrides&) = delete;
  ScopedTimeClockOverrides& operator=(const ScopedTimeClockOverrides&) = delete;
  // Puts every platform clock back, whatever was replaced.
  ~ScopedTimeClockOverrides();

  // True while an override scope exists.
  static bool IsActive();
};

// The platform clocks, never replaced by an override.
Time TimeNowIgnoringOverride();
Time TimeNowFromSystemTimeIgnoringOverride();
TimeTicks TimeTicksNowIgnoringOverride();
ThreadTicks ThreadTicksNowIgnoringOverride();

namespace internal {

// The clock table. Written only by ScopedTimeClockOverrides; relaxed
// accesses suffice since overrides change while no other thread reads.
extern std::atomic<TimeNowFunction> g_time_now_function;
extern std::atomic<TimeNowFunction> g_time_now_from_system_time_function;
extern std::atomic<TimeTicksNowFunction> g_time_ticks_now_function;
extern std::atomic<ThreadTicksNowFunction> g_thread_ticks_now_function;

}  // namespace internal

}  // namespace base

#endif  // BASE_TIME_TIME_OVERRIDE_H_
