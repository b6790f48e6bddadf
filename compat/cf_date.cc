#include <CoreFoundation/CFDate.h>

#include <time.h>

extern "C" CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970) +
         static_cast<double>(now.tv_nsec) / 1e9;
}
