// Parses arbitrary text as a date and time, as Time::FromString and
// Time::FromUTCString do for dates that arrive from elsewhere (headers,
// files). A failed parse leaves the output as it was; in a process whose
// local time is UTC both forms give the same time; and a time parsed within
// the years the parser surely handles, written again as a date of its own,
// reads back as the same second.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "base/check.h"
#include "base/time/time.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256)
    return 0;
  // The parser reads a NUL-terminated text: the input up to its first NUL.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const base::Time kUntouched = base::Time::FromInternalValue(42);

  base::Time local = kUntouched;
  const bool local_ok = base::Time::FromString(text.c_str(), &local);
  base::Time utc = kUntouched;
  const bool utc_ok = base::Time::FromUTCString(text.c_str(), &utc);
  CHECK_EQ(local_ok, utc_ok);
  if (!local_ok) {
    CHECK(local == kUntouched);
    CHECK(utc == kUntouched);
    return 0;
  }
  CHECK(local == utc);

  base::Time::Exploded exploded;
  utc.UTCExplode(&exploded);
  if (exploded.year < 1971 || exploded.year > 2037)
    return 0;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};
  char again[64];
  snprintf(again, sizeof(again), "%02d %s %04d %02d:%02d:%02d GMT",
           exploded.day_of_month, kMonths[exploded.month - 1], exploded.year,
           exploded.hour, exploded.minute, exploded.second);
  base::Time reparsed;
  CHECK(base::Time::FromUTCString(again, &reparsed)) << again;
  CHECK_EQ((utc - base::Time::UnixEpoch()).InSeconds(),
           (reparsed - base::Time::UnixEpoch()).InSeconds())
      << again;
  return 0;
}
