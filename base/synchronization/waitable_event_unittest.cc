/*
 * Drives events through signals, resets and single, timed and multiple waits, checking above all
 * who consumes a signal. IsSignaled() itself takes the signal of an automatic event, so there each
 * call changes what the next one sees. Threads report progress through further events instead of
 * sleeps, and the tests accept a signal that arrives before its waiter, since it stays queued. The
 * WaitMany strategies of older systems run in child processes, because the system version is
 * settled once per process.
 */
#include "base/synchronization/waitable_event.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/platform_test_support.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/time/time.h"

namespace base {
namespace {

using ResetPolicy = WaitableEvent::ResetPolicy;
using InitialState = WaitableEvent::InitialState;

TEST(WaitableEventTest, ManualEventStaysSignalledUntilReset) {
  WaitableEvent event(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  EXPECT_FALSE(event.IsSignaled());
  event.Signal();
  event.Signal();  // the queue already holds the one message
  EXPECT_TRUE(event.IsSignaled());
  EXPECT_TRUE(event.TimedWait(TimeDelta::FromMilliseconds(10)));
  event.Wait();
  EXPECT_TRUE(event.IsSignaled());
  event.Reset();
  EXPECT_FALSE(event.IsSignaled());
  EXPECT_FALSE(event.TimedWait(TimeDelta::FromMilliseconds(10)));
}

TEST(WaitableEventTest, AutomaticEventIsConsumedByOneWaitOrTest) {
  WaitableEvent event(ResetPolicy::AUTOMATIC, InitialState::SIGNALED);
  EXPECT_TRUE(event.IsSignaled());
  EXPECT_FALSE(event.IsSignaled());
  // Two signals leave one queued message, so the first wait below succeeds and the second times
  // out.
  event.Signal();
  event.Signal();
  EXPECT_TRUE(event.TimedWait(TimeDelta::FromMilliseconds(10)));
  EXPECT_FALSE(event.TimedWait(TimeDelta::FromMilliseconds(1)));
}

TEST(WaitableEventTest, NonPositiveTimedWaitsOnlyTestTheEvent) {
  struct {
    ResetPolicy policy;
    TimeDelta delta;
    // Whether the event still tests signalled after a successful wait; an automatic event has lost
    // its signal to that wait.
    bool signalled_after;
  } kCases[] = {
      {ResetPolicy::MANUAL, TimeDelta(), true},
      {ResetPolicy::MANUAL, TimeDelta::FromSeconds(-5), true},
      {ResetPolicy::MANUAL, TimeDelta::Min(), true},
      {ResetPolicy::AUTOMATIC, TimeDelta(), false},
      {ResetPolicy::AUTOMATIC, TimeDelta::FromMicroseconds(-1), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.delta.InMicroseconds());
    WaitableEvent event(c.policy, InitialState::NOT_SIGNALED);
    // A span of zero or less returns through IsSignaled() before a deadline is computed, so even
    // TimeDelta::Min() is never added to the current time.
    EXPECT_FALSE(event.TimedWait(c.delta));
    event.Signal();
    EXPECT_TRUE(event.TimedWait(c.delta));
    EXPECT_EQ(event.IsSignaled(), c.signalled_after);
  }
}

TEST(WaitableEventTest, TimedWaitTimesOutAfterTheSpan) {
  WaitableEvent event(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  TimeTicks start = TimeTicks::Now();
  EXPECT_FALSE(event.TimedWait(TimeDelta::FromMilliseconds(30)));
  // Only the lower bound is checked, since the scheduler may resume the thread any amount later.
  EXPECT_GE(TimeTicks::Now() - start, TimeDelta::FromMilliseconds(30));
}

TEST(WaitableEventTest, ManualEventWakesBothWaiters) {
  WaitableEvent event(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  WaitableEvent first_waiting(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  WaitableEvent second_waiting(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  std::atomic<int> woken{0};
  auto waiter = [&](WaitableEvent* ready) {
    // Shows that the thread is running, not that it already blocks on the event. Either order
    // passes, because a manual event's signal also serves a waiter that arrives late.
    ready->Signal();
    event.Wait();
    ++woken;
  };
  std::thread a(waiter, &first_waiting);
  std::thread b(waiter, &second_waiting);
  first_waiting.Wait();
  second_waiting.Wait();
  event.Signal();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_TRUE(event.IsSignaled());
}

TEST(WaitableEventTest, AutomaticEventWakesExactlyOneOfTwoWaiters) {
  WaitableEvent event(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  WaitableEvent done(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  std::atomic<int> woken{0};
  auto waiter = [&] {
    event.Wait();
    // Counted before done is signalled, so the main thread finds the count at 1 once done.Wait()
    // returns.
    ++woken;
    done.Signal();
  };
  std::thread a(waiter);
  std::thread b(waiter);
  event.Signal();
  done.Wait();
  // The other waiter is still blocked (or has not started waiting): the one
  // signal was consumed.
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(event.IsSignaled());
  // Frees the waiter that is left; without a second signal one of the joins would never return.
  event.Signal();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

// A waiter may destroy the event as soon as it is woken, while Signal()
// may still be running.
TEST(WaitableEventTest, WokenWaiterMayDestroyTheEvent) {
  // Whether the delete overlaps the send depends on timing, so the race is run many times.
  for (int i = 0; i < 100; ++i) {
    auto* event =
        new WaitableEvent(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
    std::thread signaller([event] { event->Signal(); });
    event->Wait();
    // The signaller is joined only after the delete; joining first would rule out the overlap
    // under test.
    delete event;
    signaller.join();
  }
}

TEST(WaitableEventTest, WaitManyReturnsTheLowestSignalledIndex) {
  struct {
    std::vector<int> signalled;
    size_t expected;
  } kCases[] = {
      {{1, 2}, 1},
      {{2}, 2},
      {{0, 1, 2}, 0},
  };
  for (const auto& c : kCases) {
    WaitableEvent e0(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
    WaitableEvent e1(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
    WaitableEvent e2(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
    WaitableEvent* events[] = {&e0, &e1, &e2};
    for (int i : c.signalled)
      events[i]->Signal();
    // The signals are all queued before the wait. For {1, 2} the call returns 1 and takes e1's
    // message, while e2 stays signalled.
    EXPECT_EQ(WaitableEvent::WaitMany(events, 3), c.expected);
    // Only the chosen automatic event's signal was consumed.
    for (int i : c.signalled) {
      // Index 2 is the manual event, which keeps its signal even when it is the one chosen, as in
      // {2}.
      bool consumed = static_cast<size_t>(i) == c.expected && i != 2;
      EXPECT_EQ(events[i]->IsSignaled(), !consumed) << i;
    }
  }
}

TEST(WaitableEventTest, WaitManyWakesWhenAnEventIsSignalledLater) {
  WaitableEvent e0(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  WaitableEvent e1(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  WaitableEvent* events[] = {&e0, &e1};
  // The signal may come before or during the wait; both orders must give index 1.
  std::thread signaller([&] { e1.Signal(); });
  EXPECT_EQ(WaitableEvent::WaitMany(events, 2), 1u);
  signaller.join();
  EXPECT_FALSE(e1.IsSignaled());
}

// Two threads wait together on one automatic event; one Signal() may wake
// only one of them, so that a second Signal() is taken by the other and
// leaves the event unsignalled. True when that held in every trial.
bool EachSignalWakesOneOfTwoConcurrentWaitMany() {
  for (int trial = 0; trial < 200; ++trial) {
    WaitableEvent event(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
    WaitableEvent unused(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
    // Manual by default, so waiting on one of these leaves its signal in place.
    WaitableEvent ready0, ready1, returned0, returned1;
    WaitableEvent* ready[] = {&ready0, &ready1};
    WaitableEvent* returned[] = {&returned0, &returned1};
    auto waiter = [&](int i) {
      ready[i]->Signal();
      WaitableEvent* events[] = {&unused, &event};
      WaitableEvent::WaitMany(events, 2);
      returned[i]->Signal();
    };
    std::thread a(waiter, 0);
    std::thread b(waiter, 1);
    ready0.Wait();
    ready1.Wait();
    event.Signal();
    const size_t first = WaitableEvent::WaitMany(returned, 2);
    // The first waiter took its message before returning, so the queue has room and this second
    // signal is not merged with the first.
    event.Signal();
    // Picks the other waiter: 1 when first is 0, and 0 when first is 1.
    returned[1 - first]->Wait();
    a.join();
    b.join();
    // Two signals must have met two waits. Had one signal released both threads, the second would
    // still be queued here.
    if (event.IsSignaled())
      return false;
  }
  return true;
}

TEST(WaitableEventTest, WaitManyCallersShareOneSignalOfAnAutomaticEvent) {
  EXPECT_TRUE(EachSignalWakesOneOfTwoConcurrentWaitMany());
}

// The port-set (before 10.11) and libdispatch (10.11) strategies, each in
// a fresh process whose Darwin version is set before the first query.
// 0 when WaitMany picks the lowest signalled index, consumes only its
// signal, and concurrent callers share the signals of an automatic event.
int RunWaitManyStrategy(int darwin_major) {
  // Must precede the first event: the constructor calls UseSlowWatchList(), which keeps its
  // version test in a static for the life of the process.
  test::SetDarwinMajorVersionForTesting(darwin_major);
  WaitableEvent e0(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  WaitableEvent e1(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  WaitableEvent e2(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  WaitableEvent* events[] = {&e0, &e1, &e2};
  e1.Signal();
  e2.Signal();
  size_t index = WaitableEvent::WaitMany(events, 3);
  // Each failed check returns its own code, so the child's exit status tells which one it was.
  if (index != 1 || e1.IsSignaled() || !e2.IsSignaled())
    return 1;
  // Manual events take the slow signalling path on these versions.
  e0.Signal();
  // IsSignaled() goes first: if the signal were missing, the check would fail there instead of
  // entering a wait without end.
  if (!e0.IsSignaled() || !e0.TimedWait(TimeDelta::Max()))
    return 2;
  if (!EachSignalWakesOneOfTwoConcurrentWaitMany())
    return 3;
  return 0;
}

void ExpectStrategyPicksTheLowestSignalledIndex(int darwin_major) {
  if (!test::PlatformIsSteerableForTesting())
    GTEST_SKIP() << "the kernel reports its own version here";
  // The statement runs in a child process, so the version set there does not reach the other
  // tests. _exit() ends the child without running exit handlers or static destructors.
  EXPECT_EXIT(_exit(RunWaitManyStrategy(darwin_major)),
              testing::ExitedWithCode(0), "");
}

TEST(WaitableEventTest, PortSetStrategy) {
  // Darwin 14 is macOS 10.10; its minor version is below 11, which leads WaitMany() to the port
  // set.
  ExpectStrategyPicksTheLowestSignalledIndex(14);
}

TEST(WaitableEventTest, DispatchStrategy) {
  // Darwin 15 is macOS 10.11, the one minor version that WaitMany() sends to libdispatch.
  ExpectStrategyPicksTheLowestSignalledIndex(15);
}

class CountingObserver : public BlockingObserver {
 public:
  void BlockingStarted(BlockingType) override { ++started; }
  void BlockingTypeUpgraded() override {}
  void BlockingEnded() override {}
  int started = 0;
};

TEST(WaitableEventTest, WaitsAreBlockingCallsUnlessUsedOnlyWhileIdle) {
  CountingObserver observer;
  SetBlockingObserverForCurrentThread(&observer);
  // Manual and signalled from the start, so each wait below returns without blocking and only the
  // reporting is measured.
  WaitableEvent event(ResetPolicy::MANUAL, InitialState::SIGNALED);
  event.Wait();
  EXPECT_EQ(observer.started, 1);
  event.TimedWait(TimeDelta());  // only a test: no blocking call
  EXPECT_EQ(observer.started, 1);
  event.MarkUsedOnlyWhileIdle();
  event.Wait();
  EXPECT_EQ(observer.started, 1);
  WaitableEvent* events[] = {&event};
  // WaitMany() opens its blocking scope without consulting the event's idle mark, so the count
  // rises to 2.
  WaitableEvent::WaitMany(events, 1);
  EXPECT_EQ(observer.started, 2);
  // The observer is a local of this test, so it is unregistered before it goes out of scope.
  ClearBlockingObserverForCurrentThread();
}

}  // namespace
}  // namespace base
