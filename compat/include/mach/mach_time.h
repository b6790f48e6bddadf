// The monotonic tick counter and the ratio that turns ticks into
// nanoseconds.
#ifndef COMPAT_MACH_MACH_TIME_H_
#define COMPAT_MACH_MACH_TIME_H_

#include <stdint.h>

#include <mach/kern_return.h>

struct mach_timebase_info {
  uint32_t numer;
  uint32_t denom;
};
typedef struct mach_timebase_info* mach_timebase_info_t;
typedef struct mach_timebase_info mach_timebase_info_data_t;

#ifdef __cplusplus
extern "C" {
#endif

// Ticks of a clock that only moves forward and does not count time the
// machine spends asleep. ticks * numer / denom gives nanoseconds.
uint64_t mach_absolute_time(void);
kern_return_t mach_timebase_info(mach_timebase_info_t info);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_MACH_TIME_H_
