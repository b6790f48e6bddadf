// The bound state's count and the weak flag behind cancellation, used from
// several threads at once. Run under ThreadSanitizer.
#include "base/callback_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/callback.h"
#include "base/memory/weak_ptr.h"

namespace base {
namespace {

constexpr int kThreads = 8;

// Read by every run, written by the destructor: a last release that did not
// see the other threads' runs would race with them.
class Payload {
 public:
  explicit Payload(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~Payload() {
    value_ = -1;
    destroyed_->fetch_add(1, std::memory_order_relaxed);
  }
  int value() const { return value_; }

 private:
  int value_ = 7;
  std::atomic<int>* destroyed_;
};

TEST(CallbackThreadsTest, CopiesDroppedOnManyThreadsDestroyTheStateOnce) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> destroyed{0};
    std::atomic<int> sum{0};
    RepeatingClosure cb = BindRepeating(
        [](std::atomic<int>* sum, const Payload* payload) {
          sum->fetch_add(payload->value(), std::memory_order_relaxed);
        },
        &sum, Owned(new Payload(&destroyed)));

    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([copy = cb, &start]() mutable {
        start.arrive_and_wait();
        for (int j = 0; j < 100; ++j) {
          RepeatingClosure again = copy;
          again.Run();
        }
        // The last of these drops, on whichever thread, frees the state.
        copy.Reset();
      });
    }
    cb.Reset();
    for (auto& thread : threads)
      thread.join();
    EXPECT_EQ(1, destroyed.load());
    EXPECT_EQ(kThreads * 100 * 7, sum.load());
  }
}

class Observer {
 public:
  void Notify() { ++notified_; }
  WeakPtr<Observer> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }
  void InvalidateWeakPtrs() { weak_factory_.InvalidateWeakPtrs(); }

 private:
  int notified_ = 0;
  WeakPtrFactory<Observer> weak_factory_{this};
};

TEST(CallbackThreadsTest, OtherThreadsSeeTheInvalidationAndWhatPrecededIt) {
  Observer observer;
  RepeatingClosure cb = BindRepeating(&Observer::Notify, observer.GetWeakPtr());
  int written_before_invalidation = 0;
  std::latch started(2);

  std::thread watcher([copy = cb, &started, &written_before_invalidation] {
    started.arrive_and_wait();
    while (copy.MaybeValid()) {
    }
    // The invalidation's releasing store orders this read after the write.
    EXPECT_EQ(1, written_before_invalidation);
  });
  started.arrive_and_wait();
  written_before_invalidation = 1;
  observer.InvalidateWeakPtrs();
  watcher.join();
  EXPECT_TRUE(cb.IsCancelled());
}

}  // namespace
}  // namespace base
