#include <mach/mach_time.h>

#include <time.h>

// Ticks are nanoseconds of the monotonic clock, which, like Mach's absolute
// time, stands still while the machine sleeps. The timebase is therefore
// 1/1, as on Intel Macs.
extern "C" uint64_t mach_absolute_time(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<uint64_t>(ts.tv_nsec);
}

extern "C" kern_return_t mach_timebase_info(mach_timebase_info_t info) {
  info->numer = 1;
  info->denom = 1;
  return KERN_SUCCESS;
}
