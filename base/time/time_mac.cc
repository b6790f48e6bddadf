// The clocks of macOS: the wall clock from Core Foundation, monotonic time
// from Mach absolute time, thread CPU time from the thread's Mach port.

#include <CoreFoundation/CFDate.h>
#include <mach/mach.h>
#include <mach/mach_time.h>
#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <limits>

#include "base/time/time.h"
#include "base/time/time_override.h"

namespace base {
namespace {

// The timebase is filled on first use without a lock: concurrent first
// readers store the same values. A non-zero denominator publishes the
// numerator: it is stored last with release and read first with acquire,
// so a reader that sees it also sees the numerator stored before it.
std::atomic<uint32_t> g_timebase_numer{0};
std::atomic<uint32_t> g_timebase_denom{0};

// Mach absolute time units to microseconds. A timebase that cannot be read
// or a value that does not fit would make every later time wrong: trap.
int64_t MachTimeToMicroseconds(uint64_t mach_time) {
  uint32_t denom = g_timebase_denom.load(std::memory_order_acquire);
  uint32_t numer = g_timebase_numer.load(std::memory_order_relaxed);
  if (denom == 0) {
    mach_timebase_info_data_t timebase_info;
    kern_return_t kr = mach_timebase_info(&timebase_info);
    if (kr != KERN_SUCCESS)
      timebase_info.denom = 0;
    numer = timebase_info.numer;
    denom = timebase_info.denom;
    g_timebase_numer.store(numer, std::memory_order_relaxed);
    g_timebase_denom.store(denom, std::memory_order_release);
  }
  if (denom == 0)
    __builtin_trap();

  // Dividing first keeps the product small: precision below a microsecond
  // is not needed.
  uint64_t result = mach_time / kNanosecondsPerMicrosecond;
  // A 1/1 timebase (Intel Macs have it) scales nothing: skip the division,
  // the dearest step of every clock read.
  if (numer != denom) {
    if (__builtin_mul_overflow(result, uint64_t{numer}, &result))
      __builtin_trap();
    result /= denom;
  }
  if (result > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    __builtin_trap();
  return static_cast<int64_t>(result);
}

}  // namespace

namespace internal {

int64_t MachAbsoluteTimeToMicroseconds(uint64_t mach_time) {
  return MachTimeToMicroseconds(mach_time);
}

}  // namespace internal

// static
Time Time::FromCFAbsoluteTime(CFAbsoluteTime t) {
  if (t == 0)
    return Time();
  if (t == std::numeric_limits<CFAbsoluteTime>::infinity())
    return Max();
  return Time(time_internal::SaturatedAddMicroseconds(
      kTimeTToMicrosecondsOffset,
      TimeDelta::FromSecondsD(t + kCFAbsoluteTimeIntervalSince1970)));
}

CFAbsoluteTime Time::ToCFAbsoluteTime() const {
  if (is_null())
    return 0;
  if (is_max())
    return std::numeric_limits<CFAbsoluteTime>::infinity();
  int64_t since_epoch = time_internal::SaturatedSubMicroseconds(
      us_, TimeDelta::FromMicroseconds(kTimeTToMicrosecondsOffset));
  return static_cast<CFAbsoluteTime>(since_epoch) / kMicrosecondsPerSecond -
         kCFAbsoluteTimeIntervalSince1970;
}

Time TimeNowIgnoringOverride() {
  return Time::FromCFAbsoluteTime(CFAbsoluteTimeGetCurrent());
}

Time TimeNowFromSystemTimeIgnoringOverride() {
  return TimeNowIgnoringOverride();
}

TimeTicks TimeTicksNowIgnoringOverride() {
  return TimeTicks::FromInternalValue(
      MachTimeToMicroseconds(mach_absolute_time()));
}

ThreadTicks ThreadTicksNowIgnoringOverride() {
  mach_port_t thread_port = pthread_mach_thread_np(pthread_self());
  if (thread_port == MACH_PORT_NULL)
    return ThreadTicks();

  thread_basic_info_data_t thread_info_data;
  mach_msg_type_number_t thread_info_count = THREAD_BASIC_INFO_COUNT;
  kern_return_t kr = thread_info(
      thread_port, THREAD_BASIC_INFO,
      reinterpret_cast<thread_info_t>(&thread_info_data), &thread_info_count);
  // An unreadable thread has used no measurable time.
  if (kr != KERN_SUCCESS)
    return ThreadTicks();

  int64_t absolute_micros = (int64_t{thread_info_data.user_time.seconds} +
                             thread_info_data.system_time.seconds) *
                                kMicrosecondsPerSecond +
                            thread_info_data.user_time.microseconds +
                            thread_info_data.system_time.microseconds;
  return ThreadTicks::FromInternalValue(absolute_micros);
}

}  // namespace base
