#include "base/synchronization/condition_variable.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/time/time.h"

namespace base {
namespace {

TEST(ConditionVariableTest, TimedWaitSplitsTheSpanTruncatingTowardZero) {
  struct {
    int64_t us;
    time_t sec;
    long nsec;
  } kCases[] = {
      {1500000, 1, 500000000},
      {-1500000, -1, -500000000},
      {999999, 0, 999999000},
      {1, 0, 1000},
      {0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.us);
    timespec ts =
        internal::RelativeTimespecForWait(TimeDelta::FromMicroseconds(c.us));
    EXPECT_EQ(ts.tv_sec, c.sec);
    EXPECT_EQ(ts.tv_nsec, c.nsec);
  }
}

TEST(ConditionVariableTest, SignalWakesAWaiterThatSeesTheChange) {
  Lock lock;
  ConditionVariable cv(&lock);
  bool ready = false;
  bool seen = false;
  std::thread waiter([&] {
    AutoLock auto_lock(lock);
    while (!ready)
      cv.Wait();
    seen = true;
  });
  {
    AutoLock auto_lock(lock);
    ready = true;
  }
  cv.Signal();
  waiter.join();
  EXPECT_TRUE(seen);
}

TEST(ConditionVariableTest, BroadcastWakesEveryWaiter) {
  Lock lock;
  ConditionVariable cv(&lock);
  int waiting = 0;
  bool go = false;
  int woken = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      AutoLock auto_lock(lock);
      ++waiting;
      // Broadcast, not Signal: a Signal could wake another waiter instead
      // of the main thread, which would then never see the count reach 3.
      cv.Broadcast();
      while (!go)
        cv.Wait();
      ++woken;
    });
  }
  {
    AutoLock auto_lock(lock);
    while (waiting < 3)
      cv.Wait();
    go = true;
  }
  cv.Broadcast();
  for (auto& t : waiters)
    t.join();
  EXPECT_EQ(woken, 3);
}

TEST(ConditionVariableTest, TimedWaitReturnsAfterTheSpanWithoutASignal) {
  Lock lock;
  ConditionVariable cv(&lock);
  AutoLock auto_lock(lock);
  TimeTicks start = TimeTicks::Now();
  // Spurious wake-ups are allowed: wait out the whole span.
  while (TimeTicks::Now() - start < TimeDelta::FromMilliseconds(20))
    cv.TimedWait(TimeDelta::FromMilliseconds(20));
  // Negative and zero spans return at once.
  cv.TimedWait(TimeDelta::FromMicroseconds(-1500000));
  cv.TimedWait(TimeDelta());
}

}  // namespace
}  // namespace base
