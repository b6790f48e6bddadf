// Lazy instances raced for by several threads. Run under ThreadSanitizer.
#include "base/lazy_instance_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "base/lazy_instance.h"
#include "base/time/time.h"
#include "base/time/time_override.h"

namespace base {
namespace {

constexpr int kThreads = 8;

std::atomic<int> g_constructions{0};

// Slow enough to construct that racing threads find it being created; its
// field is written before publication and read by every thread after.
class Slow {
 public:
  Slow() {
    g_constructions.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < 10000; ++i)
      value_ = i;
  }
  int value() const { return value_; }

 private:
  int value_ = 0;
};

TEST(LazyInstanceTest, RacingThreadsConstructOnceAndShareTheAddress) {
  for (int round = 0; round < 20; ++round) {
    g_constructions = 0;
    std::atomic<uintptr_t> state{0};
    alignas(Slow) unsigned char buffer[sizeof(Slow)];
    std::latch start(kThreads);
    Slow* seen[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        seen[i] = subtle::GetOrCreateLazyPointer<Slow>(
            &state, [](void* b) { return new (b) Slow(); }, buffer, nullptr,
            nullptr);
        EXPECT_EQ(9999, seen[i]->value());
      });
    }
    for (auto& thread : threads)
      thread.join();
    EXPECT_EQ(1, g_constructions.load());
    for (Slow* p : seen)
      EXPECT_EQ(reinterpret_cast<Slow*>(buffer), p);
  }
}

// Set once the waiter has found the instance being created and started
// waiting: its wait reads the clock, the first time right after it saw
// the claimed word.
std::atomic<bool> g_waiter_is_waiting{false};
std::thread::id g_creator_thread;

TimeTicks TicksNoticingTheWaiter() {
  if (std::this_thread::get_id() != g_creator_thread)
    g_waiter_is_waiting = true;
  return TimeTicksNowIgnoringOverride();
}

TEST(LazyInstanceTest, AWaiterTakesTheInstanceItsCreatorPublishes) {
  // The main thread plays a creator that has claimed the word; the waiter
  // must neither create nor return before the address is published.
  std::atomic<uintptr_t> state{0};
  ASSERT_TRUE(internal::NeedsLazyInstance(&state));
  static int instance = 5;
  g_creator_thread = std::this_thread::get_id();
  g_waiter_is_waiting = false;
  ScopedTimeClockOverrides clock(nullptr, &TicksNoticingTheWaiter, nullptr);
  std::atomic<int*> got{nullptr};
  std::thread waiter([&] {
    got = subtle::GetOrCreateLazyPointer<int>(
        &state,
        [](void*) -> int* {
          ADD_FAILURE() << "created twice";
          return nullptr;
        },
        nullptr, nullptr, nullptr);
  });
  while (!g_waiter_is_waiting)
    std::this_thread::yield();
  EXPECT_EQ(nullptr, got.load());
  internal::CompleteLazyInstance(&state, reinterpret_cast<uintptr_t>(&instance),
                                 nullptr, nullptr);
  waiter.join();
  EXPECT_EQ(&instance, got.load());
}

TEST(LazyInstanceTest, AfterCreationTheAddressIsReturnedAtOnce) {
  static int instance = 1;
  std::atomic<uintptr_t> state{reinterpret_cast<uintptr_t>(&instance)};
  EXPECT_FALSE(internal::NeedsLazyInstance(&state));
  EXPECT_EQ(&instance, subtle::GetOrCreateLazyPointer<int>(
                           &state,
                           [](void*) -> int* {
                             ADD_FAILURE() << "created again";
                             return nullptr;
                           },
                           nullptr, nullptr, nullptr));
}

void CountDestruction(void* count) {
  ++*static_cast<int*>(count);
}

TEST(LazyInstanceTest, ADestructorGivenOnCompletionRunsAtExit) {
  int destroyed = 0;
  static int instance = 0;
  {
    AtExitManager manager;
    std::atomic<uintptr_t> with{0};
    ASSERT_TRUE(internal::NeedsLazyInstance(&with));
    internal::CompleteLazyInstance(&with,
                                   reinterpret_cast<uintptr_t>(&instance),
                                   &CountDestruction, &destroyed);
    // A null instance registers nothing.
    std::atomic<uintptr_t> without{0};
    ASSERT_TRUE(internal::NeedsLazyInstance(&without));
    internal::CompleteLazyInstance(&without, 0, &CountDestruction, &destroyed);
  }
  EXPECT_EQ(1, destroyed);
}

struct Counted {
  Counted() { ++constructions; }
  static inline int constructions = 0;
};

constinit LazyInstance<Counted> g_counted;

TEST(LazyInstanceTest, LazyInstanceConstructsInPlaceOnFirstUse) {
  EXPECT_FALSE(g_counted.IsCreated());
  Counted* first = g_counted.Pointer();
  EXPECT_TRUE(g_counted.IsCreated());
  EXPECT_EQ(first, &g_counted.Get());
  EXPECT_EQ(1, Counted::constructions);
}

}  // namespace
}  // namespace base
