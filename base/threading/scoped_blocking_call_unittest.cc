/*
 * Checks what blocking-call scopes report to the thread's observer, that they preserve errno, and
 * how their duration feeds the jank monitor. The observer tests nest scopes and compare the exact
 * list of notifications. The jank tests move a mock clock while a scope is open, then turn the
 * monitoring windows over and compare the (janky, total) pairs passed to the reporting callback.
 * The observer registration, the callback and the mock time outlive a single scope, so the
 * fixtures set them up and undo the registrations around each test.
 */
#include "base/threading/scoped_blocking_call.h"

#include <errno.h>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/time/time_override.h"

namespace base {
namespace {

// Keeps the notifications as strings in arrival order, so one comparison covers their number,
// order and starting type.
class RecordingObserver : public BlockingObserver {
 public:
  void BlockingStarted(BlockingType type) override {
    events.push_back(type == BlockingType::MAY_BLOCK ? "started:may"
                                                     : "started:will");
  }
  void BlockingTypeUpgraded() override { events.push_back("upgraded"); }
  void BlockingEnded() override { events.push_back("ended"); }

  std::vector<std::string> events;
};

class ScopedBlockingCallTest : public testing::Test {
 protected:
  void SetUp() override { SetBlockingObserverForCurrentThread(&observer_); }
  void TearDown() override { ClearBlockingObserverForCurrentThread(); }

  RecordingObserver observer_;
};

// Three scopes are open at once, yet one "started" and one "ended" are expected. The inner two
// stay silent both on opening and on closing.
TEST_F(ScopedBlockingCallTest, OnlyTheOutermostScopeTellsTheObserver) {
  {
    ScopedBlockingCall outer(FROM_HERE, BlockingType::MAY_BLOCK);
    ScopedBlockingCall inner(FROM_HERE, BlockingType::MAY_BLOCK);
    ScopedBlockingCallWithBaseSyncPrimitives wait(FROM_HERE,
                                                  BlockingType::MAY_BLOCK);
  }
  EXPECT_EQ(observer_.events,
            (std::vector<std::string>{"started:may", "ended"}));
}

// In the first block `will` upgrades the nest and `will_again` finds it already upgraded, so
// "upgraded" appears once. In the second the outermost scope is WILL_BLOCK from the start, which
// leaves nothing to upgrade.
TEST_F(ScopedBlockingCallTest, WillBlockInsideMayBlockUpgradesOnce) {
  {
    ScopedBlockingCall outer(FROM_HERE, BlockingType::MAY_BLOCK);
    ScopedBlockingCall will(FROM_HERE, BlockingType::WILL_BLOCK);
    ScopedBlockingCall will_again(FROM_HERE, BlockingType::WILL_BLOCK);
  }
  {
    ScopedBlockingCall outer(FROM_HERE, BlockingType::WILL_BLOCK);
    ScopedBlockingCall will(FROM_HERE, BlockingType::WILL_BLOCK);
  }
  EXPECT_EQ(observer_.events,
            (std::vector<std::string>{"started:may", "upgraded", "ended",
                                      "started:will", "ended"}));
}

// The observer overwrites errno with EAGAIN while the scope closes. Reading EBADF afterwards shows
// that the scope puts back the value the wrapped call left.
TEST_F(ScopedBlockingCallTest, ErrnoOfTheWrappedCallSurvivesTheScope) {
  class ErrnoClobberingObserver : public RecordingObserver {
    void BlockingEnded() override { errno = EAGAIN; }
  } clobbering;
  SetBlockingObserverForCurrentThread(&clobbering);
  {
    ScopedBlockingCall scope(FROM_HERE, BlockingType::MAY_BLOCK);
    errno = EBADF;
  }
  EXPECT_EQ(errno, EBADF);
}

// A plain TEST without the fixture, because the first scope has to open while the thread has no
// observer.
TEST(UnobservedScopedBlockingCallTest, KeepsTheNestAndErrnoWithoutObserver) {
  RecordingObserver observer;
  {
    ScopedBlockingCall unobserved(FROM_HERE, BlockingType::MAY_BLOCK);
    SetBlockingObserverForCurrentThread(&observer);
    // Nested in a scope that had no observer to tell: not outermost, so
    // silent.
    ScopedBlockingCall inner(FROM_HERE, BlockingType::MAY_BLOCK);
    // The observer is removed while both scopes are still open, so their closing runs without one.
    ClearBlockingObserverForCurrentThread();
    errno = EBADF;
  }
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(observer.events.empty());

  // The unobserved scope's closing left no scope open behind it.
  SetBlockingObserverForCurrentThread(&observer);
  { ScopedBlockingCall next(FROM_HERE, BlockingType::MAY_BLOCK); }
  ClearBlockingObserverForCurrentThread();
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"started:may", "ended"}));
}

// The jank monitor, driven by a mock clock.
TimeTicks g_mock_now;
// A plain function reading a global, since the clock override takes a function pointer and cannot
// carry state.
TimeTicks MockNow() {
  return g_mock_now;
}

// Runs the monitor on mock time. Times passed to the helpers are seconds from window_start_, so a
// bucket number can be read straight from a call's start: 3.0 falls in bucket 3.
class IOJankMonitorTest : public testing::Test {
 protected:
  using Window = internal::IOJankMonitoringWindow;

  // The clock starts at 1000 s because a zero TimeTicks counts as null. It does not move during
  // SetUp, so window_start_ equals the time at which the callback was set.
  void SetUp() override {
    g_mock_now = TimeTicks::FromInternalValue(1000 * kMicrosecondsPerSecond);
    Window::SetReportingCallback(
        BindRepeating([](std::vector<std::pair<int, int>>* reports, int janky,
                         int total) { reports->emplace_back(janky, total); },
                      &reports_));
    window_start_ = g_mock_now;
  }
  // The callback holds a raw pointer to reports_, so monitoring must end before the fixture's
  // members are destroyed.
  void TearDown() override { Window::CancelMonitoringForTesting(); }

  void Advance(TimeDelta delta) { g_mock_now += delta; }

  // A monitored blocking call from `start` (seconds into the first window)
  // lasting `length`.
  void BlockingCall(double start, double length) {
    // Sets the clock to an absolute position, so calls may be made out of time order. With start
    // 1.2 and length 1.0 the scope opens at 1.2 s and closes at 2.2 s.
    g_mock_now = window_start_ + TimeDelta::FromSecondsD(start);
    ScopedBlockingCall call(FROM_HERE, BlockingType::MAY_BLOCK);
    g_mock_now += TimeDelta::FromSecondsD(length);
  }

  // Turns the windows over so that those that ended report.
  void TurnOver(double at) {
    (void)Window::MonitorNextJankWindowIfNecessary(window_start_ +
                                                   TimeDelta::FromSecondsD(at));
  }

  // Being a member, the override is active before SetUp runs. Only the tick clock is replaced.
  ScopedTimeClockOverrides overrides_{nullptr, &MockNow, nullptr};
  TimeTicks window_start_;
  std::vector<std::pair<int, int>> reports_;
};

// The 0.9 s call adds nothing and the 1.5 s call counts as one second. Buckets 1, 1 and 3 are hit,
// which makes two distinct janky seconds and a total of three: {2, 3}.
TEST_F(IOJankMonitorTest, CountsWholeSecondsOfOutermostCalls) {
  BlockingCall(5.0, 0.9);  // too short to count
  BlockingCall(1.0, 1.5);  // bucket 1
  BlockingCall(1.2, 1.0);  // bucket 1 again
  BlockingCall(3.0, 1.0);  // bucket 3
  EXPECT_TRUE(reports_.empty());
  TurnOver(60);
  EXPECT_EQ(reports_, (std::vector<std::pair<int, int>>{{2, 3}}));
}

// The call runs from 30.2 s to 120.2 s, which is 90 whole seconds: 30 fall in the first window and
// 60 in the second.
TEST_F(IOJankMonitorTest, LongCallOverflowsIntoTheNextWindow) {
  {
    g_mock_now = window_start_ + TimeDelta::FromSecondsD(30.2);
    ScopedBlockingCall call(FROM_HERE, BlockingType::MAY_BLOCK);
    // The windows turn over every minute while the call blocks.
    TurnOver(60);
    // The first window is over, but the open call still holds it, so its report has to wait until
    // the call closes.
    EXPECT_TRUE(reports_.empty());
    g_mock_now += TimeDelta::FromSeconds(90);
  }
  // Buckets 30 to 59 of the first window and all of the second; the call
  // was the last holder of both.
  EXPECT_EQ(reports_, (std::vector<std::pair<int, int>>{{30, 30}, {60, 60}}));
}

// The two janky seconds recorded at 1 s are lost with the cancelled window. The replacement runs
// from 70 s to 130 s, so 129.9 s is still too early for a report and 130 s delivers {1, 1}.
TEST_F(IOJankMonitorTest, AGapOfTenSecondsCancelsTheOldWindow) {
  BlockingCall(1.0, 2.0);
  // Due at 60 s; the next turn-over comes 10 s late.
  TurnOver(70);
  EXPECT_TRUE(reports_.empty());
  // The new window started at 70 s: a call at 75 s is in its bucket 5.
  BlockingCall(75.0, 1.0);
  TurnOver(129.9);
  EXPECT_TRUE(reports_.empty());
  TurnOver(130);
  EXPECT_EQ(reports_, (std::vector<std::pair<int, int>>{{1, 1}}));
}

// Each block lasts 5 s and would count if it were a plain MAY_BLOCK call. The window still
// reports, with zeros, so {0, 0} differs from a cancelled window, which reports nothing.
TEST_F(IOJankMonitorTest, NestedWaitsAndWillBlockScopesCancelTheOuterCall) {
  {
    g_mock_now = window_start_ + TimeDelta::FromSeconds(1);
    ScopedBlockingCall outer(FROM_HERE, BlockingType::MAY_BLOCK);
    ScopedBlockingCallWithBaseSyncPrimitives wait(FROM_HERE,
                                                  BlockingType::MAY_BLOCK);
    Advance(TimeDelta::FromSeconds(5));
  }
  {
    g_mock_now = window_start_ + TimeDelta::FromSeconds(10);
    ScopedBlockingCall outer(FROM_HERE, BlockingType::MAY_BLOCK);
    ScopedBlockingCall will(FROM_HERE, BlockingType::WILL_BLOCK);
    Advance(TimeDelta::FromSeconds(5));
  }
  {
    // An outermost WILL_BLOCK call is not monitored at all.
    g_mock_now = window_start_ + TimeDelta::FromSeconds(20);
    ScopedBlockingCall will(FROM_HERE, BlockingType::WILL_BLOCK);
    Advance(TimeDelta::FromSeconds(5));
  }
  TurnOver(60);
  EXPECT_EQ(reports_, (std::vector<std::pair<int, int>>{{0, 0}}));
}

// The assertion also depends on earlier jank tests having cancelled their monitoring in TearDown.
// The last scope opens and closes with no window to report to.
TEST(IOJankMonitorOffTest, WithoutACallbackNothingIsMonitored) {
  ASSERT_FALSE(internal::IOJankMonitoringWindow::IsMonitoringEnabled());
  EXPECT_EQ(internal::IOJankMonitoringWindow::MonitorNextJankWindowIfNecessary(
                TimeTicks::Now()),
            nullptr);
  ScopedBlockingCall call(FROM_HERE, BlockingType::MAY_BLOCK);
}

}  // namespace
}  // namespace base
