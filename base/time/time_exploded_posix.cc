// Calendar conversions through the C library. localtime_r, gmtime_r, mktime
// and timegm consult process-wide zone state, so every conversion in the
// process goes through one lock.

#include <string.h>
#include <time.h>

#include <algorithm>
#include <limits>

#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace base {
namespace {

// Created on first use and never destroyed.
Lock* GetCalendarLock() {
  static Lock* const lock = new Lock();
  return lock;
}

void SysTimeToTimeStruct(time_t t, struct tm* timestruct, bool is_local) {
  AutoLock auto_lock(*GetCalendarLock());
  if (is_local)
    localtime_r(&t, timestruct);
  else
    gmtime_r(&t, timestruct);
}

time_t SysTimeFromTimeStruct(struct tm* timestruct, bool is_local) {
  AutoLock auto_lock(*GetCalendarLock());
  return is_local ? mktime(timestruct) : timegm(timestruct);
}

}  // namespace

void Time::Explode(bool is_local, Exploded* exploded) const {
  const int64_t millis_since_unix_epoch =
      ToRoundedDownMillisecondsSinceUnixEpoch();

  // Floored, so that times before 1970 get a millisecond in 0 to 999.
  int64_t seconds = millis_since_unix_epoch / 1000;
  int millisecond = static_cast<int>(millis_since_unix_epoch % 1000);
  if (millisecond < 0) {
    --seconds;
    millisecond += 1000;
  }

  struct tm timestruct;
  memset(&timestruct, 0, sizeof(timestruct));
  SysTimeToTimeStruct(static_cast<time_t>(seconds), &timestruct, is_local);

  exploded->year = timestruct.tm_year + 1900;
  exploded->month = timestruct.tm_mon + 1;
  exploded->day_of_week = timestruct.tm_wday;
  exploded->day_of_month = timestruct.tm_mday;
  exploded->hour = timestruct.tm_hour;
  exploded->minute = timestruct.tm_min;
  exploded->second = timestruct.tm_sec;
  exploded->millisecond = millisecond;
}

// static
bool Time::FromExploded(bool is_local, const Exploded& exploded, Time* time) {
  int month = 0;
  int year = 0;
  if (__builtin_sub_overflow(exploded.month, 1, &month) ||
      __builtin_sub_overflow(exploded.year, 1900, &year)) {
    *time = Time();
    return false;
  }

  struct tm timestruct;
  memset(&timestruct, 0, sizeof(timestruct));
  timestruct.tm_sec = exploded.second;
  timestruct.tm_min = exploded.minute;
  timestruct.tm_hour = exploded.hour;
  timestruct.tm_mday = exploded.day_of_month;
  timestruct.tm_mon = month;
  timestruct.tm_year = year;
  timestruct.tm_wday = exploded.day_of_week;  // mktime/timegm ignore this
  timestruct.tm_yday = 0;
  timestruct.tm_isdst = -1;  // let the conversion decide
  timestruct.tm_gmtoff = 0;
  timestruct.tm_zone = nullptr;
  struct tm timestruct0 = timestruct;

  time_t seconds = SysTimeFromTimeStruct(&timestruct, is_local);
  if (seconds == -1) {
    // -1 is both an error and one second before the epoch; around a
    // daylight-saving change the flag decides, so try both settings.
    timestruct = timestruct0;
    timestruct.tm_isdst = 0;
    int64_t seconds_isdst0 = SysTimeFromTimeStruct(&timestruct, is_local);

    timestruct = timestruct0;
    timestruct.tm_isdst = 1;
    int64_t seconds_isdst1 = SysTimeFromTimeStruct(&timestruct, is_local);

    if (seconds_isdst0 < 0)
      seconds = seconds_isdst1;
    else if (seconds_isdst1 < 0)
      seconds = seconds_isdst0;
    else
      seconds = std::min(seconds_isdst0, seconds_isdst1);
  }

  int64_t milliseconds = 0;
  if (seconds == -1 && exploded.year != 1969 && exploded.year != 1970) {
    // Outside what the conversion can express: clamp to the range of a
    // 32-bit count of seconds. (In 1969 and 1970, -1 is a real answer.)
    milliseconds =
        exploded.year < 1969
            ? int64_t{std::numeric_limits<int32_t>::min()} * 1000
            : int64_t{std::numeric_limits<int32_t>::max()} * 1000 + 999;
  } else if (__builtin_mul_overflow(static_cast<int64_t>(seconds), 1000,
                                    &milliseconds) ||
             __builtin_add_overflow(milliseconds, exploded.millisecond,
                                    &milliseconds)) {
    *time = Time();
    return false;
  }

  Time converted_time;
  if (!FromMillisecondsSinceUnixEpoch(milliseconds, &converted_time)) {
    *time = Time();
    return false;
  }

  // The C library normalises out-of-range fields (the 31st of February
  // becomes a day of March): only a round trip tells a real time.
  Exploded to_exploded;
  converted_time.Explode(is_local, &to_exploded);
  if (ExplodedMostlyEquals(to_exploded, exploded)) {
    *time = converted_time;
    return true;
  }
  *time = Time();
  return false;
}

}  // namespace base
