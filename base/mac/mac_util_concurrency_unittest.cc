#include "base/mac/mac_util.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace mac {
namespace {

// Threads that ask at once for the fallback colour space all get the one
// published; the others' spaces are released (the leak checker sees any
// that is not).
TEST(MacUtilConcurrencyTest, OneSystemColorSpaceForAllThreads) {
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::vector<CGColorSpaceRef> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Start together, so that several meet an empty slot.
      waiting.fetch_sub(1);
      while (waiting.load() > 0)
        std::this_thread::yield();
      seen[i] = GetSystemColorSpace();
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  ASSERT_NE(nullptr, seen[0]);
  for (CGColorSpaceRef space : seen)
    EXPECT_EQ(seen[0], space);
  EXPECT_EQ(seen[0], GetSystemColorSpace());
}

}  // namespace
}  // namespace mac
}  // namespace base
