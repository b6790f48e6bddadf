#include "base/synchronization/atomic_flag.h"

#include <thread>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(AtomicFlagTest, StartsClearAndStaysSetOnceSet) {
  AtomicFlag flag;
  EXPECT_FALSE(flag.IsSet());
  flag.Set();
  flag.Set();
  EXPECT_TRUE(flag.IsSet());
  flag.UnsafeResetForTesting();
  EXPECT_FALSE(flag.IsSet());
}

// A value written before Set() must be visible to the thread that sees the
// flag; ThreadSanitizer reports the race if the orderings are too weak.
TEST(AtomicFlagTest, PublishesWritesMadeBeforeSet) {
  AtomicFlag flag;
  int payload = 0;
  std::thread reader([&] {
    while (!flag.IsSet()) {
      std::this_thread::yield();
    }
    EXPECT_EQ(payload, 42);
  });
  payload = 42;
  flag.Set();
  reader.join();
}

}  // namespace
}  // namespace base
