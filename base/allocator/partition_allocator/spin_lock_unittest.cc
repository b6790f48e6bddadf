#include "base/allocator/partition_allocator/spin_lock.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace subtle {
namespace {

// Each thread makes a non-atomic read-modify-write under the lock; a lock
// that let two holders in would lose increments (and, under the thread
// sanitizer, report the race).
TEST(SpinLockTest, HoldersAreMutuallyExclusive) {
  SpinLock lock;
  int counter = 0;
  constexpr int kThreads = 4;
  constexpr int kIterations = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        SpinLock::Guard guard(lock);
        int value = counter;
        if (i % 1000 == 0)
          std::this_thread::yield();  // stretch the hold so that waiters spin
        counter = value + 1;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(kThreads * kIterations, counter);
}

}  // namespace
}  // namespace subtle
}  // namespace base
