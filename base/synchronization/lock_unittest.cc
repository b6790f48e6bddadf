/*
 * Checks mutual exclusion by probing a lock with Try() from a second thread, because the mutex is
 * not recursive and its holder cannot usefully probe it. Each thread is joined before its result
 * is read, so the plain variables it writes need no atomics. The last test covers activity scopes
 * in a process without a global tracker.
 */
#include "base/synchronization/lock.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/debug/activity_tracker.h"

namespace base {
namespace {

TEST(LockTest, TryFailsWhileAnotherThreadHoldsTheLockAndLeavesItHeld) {
  Lock lock;
  lock.Acquire();
  // Starts as the opposite of the expected result, so the check also fails if the thread's body
  // never runs.
  bool acquired_elsewhere = true;
  std::thread([&] {
    acquired_elsewhere = false;
    if (lock.Try()) {
      acquired_elsewhere = true;
      lock.Release();
    }
  }).join();
  EXPECT_FALSE(acquired_elsewhere);
  lock.Release();

  std::thread([&] {
    acquired_elsewhere = false;
    if (lock.Try()) {
      acquired_elsewhere = true;
      lock.Release();
    }
  }).join();
  EXPECT_TRUE(acquired_elsewhere);
}

TEST(LockTest, SerialisesIncrementsFromManyThreads) {
  Lock lock;
  // A plain int on purpose: without mutual exclusion increments can be lost and the total falls
  // short of 4 * 20000 = 80000.
  int counter = 0;
  constexpr int kThreads = 4;
  constexpr int kIterations = 20000;
  std::thread threads[kThreads];
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < kIterations; ++i) {
        AutoLock auto_lock(lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counter, kThreads * kIterations);
}

TEST(LockTest, AutoUnlockReleasesForItsScopeAndReacquires) {
  Lock lock;
  AutoLock auto_lock(lock);
  {
    AutoUnlock unlock(lock);
    bool acquired_elsewhere = false;
    std::thread([&] {
      if (lock.Try()) {
        acquired_elsewhere = true;
        lock.Release();
      }
    }).join();
    EXPECT_TRUE(acquired_elsewhere);
  }
  // The inner scope has ended and AutoUnlock has taken the lock again, so this probe must fail.
  bool acquired_elsewhere = true;
  std::thread([&] {
    acquired_elsewhere = false;
    if (lock.Try()) {
      acquired_elsewhere = true;
      lock.Release();
    }
  }).join();
  EXPECT_FALSE(acquired_elsewhere);
}

TEST(LockTest, HandlesMultipleThreadPriorities) {
  EXPECT_TRUE(Lock::HandlesMultipleThreadPriorities());
}

TEST(ScopedActivityTest, ScopesAreInertWithoutAGlobalTracker) {
  ASSERT_EQ(debug::GlobalActivityTracker::Get(), nullptr);
  Lock lock;
  debug::ScopedActivity generic(nullptr, 3, 7, -1);
  debug::ScopedLockAcquireActivity lock_activity(nullptr, &lock);
  EXPECT_FALSE(generic.IsRecorded());
  EXPECT_FALSE(lock_activity.IsRecorded());
}

}  // namespace
}  // namespace base
