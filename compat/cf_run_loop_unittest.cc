#include <CoreFoundation/CFRunLoop.h>

#include <Foundation/Foundation.h>
#include <objc/message.h>
#include <objc/runtime.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>

namespace compat::test {
namespace {

CFStringRef Mode(const char* name) {
  return CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
}

// A source that runs a function each time it is performed.
struct Source {
  explicit Source(CFIndex order, std::function<void()> perform = {})
      : perform(std::move(perform)) {
    CFRunLoopSourceContext context = {};
    context.info = this;
    context.perform = [](void* info) {
      auto* self = static_cast<Source*>(info);
      ++self->performed;
      if (self->perform)
        self->perform();
    };
    ref = CFRunLoopSourceCreate(nullptr, order, &context);
  }
  ~Source() { CFRelease(ref); }

  std::function<void()> perform;
  int performed = 0;
  CFRunLoopSourceRef ref;
};

struct Observer {
  explicit Observer(CFOptionFlags activities,
                    std::function<void(CFRunLoopActivity)> told,
                    bool repeats = true)
      : told(std::move(told)) {
    CFRunLoopObserverContext context = {};
    context.info = this;
    ref = CFRunLoopObserverCreate(
        nullptr, activities, repeats, 0,
        [](CFRunLoopObserverRef, CFRunLoopActivity activity, void* info) {
          static_cast<Observer*>(info)->told(activity);
        },
        &context);
  }
  ~Observer() { CFRelease(ref); }

  std::function<void(CFRunLoopActivity)> told;
  CFRunLoopObserverRef ref;
};

struct Timer {
  Timer(CFAbsoluteTime fire_date,
        CFTimeInterval interval,
        std::function<void()> fired = {})
      : fired(std::move(fired)) {
    CFRunLoopTimerContext context = {};
    context.info = this;
    ref = CFRunLoopTimerCreate(
        nullptr, fire_date, interval, 0, 0,
        [](CFRunLoopTimerRef, void* info) {
          auto* self = static_cast<Timer*>(info);
          ++self->fires;
          if (self->fired)
            self->fired();
        },
        &context);
  }
  ~Timer() { CFRelease(ref); }

  std::function<void()> fired;
  int fires = 0;
  CFRunLoopTimerRef ref;
};

std::string ActivityName(CFRunLoopActivity activity) {
  switch (activity) {
    case kCFRunLoopEntry:
      return "entry";
    case kCFRunLoopBeforeTimers:
      return "timers";
    case kCFRunLoopBeforeSources:
      return "sources";
    case kCFRunLoopBeforeWaiting:
      return "wait";
    case kCFRunLoopAfterWaiting:
      return "woken";
    case kCFRunLoopExit:
      return "exit";
  }
  return "?";
}

// Runs `body` on a thread of its own, so that it starts from a run loop
// that nothing else of the process has touched (the application model
// keeps a source in the main thread's common modes, for one).
void OnFreshThread(const std::function<void()>& body) {
  std::thread(body).join();
}

TEST(CFRunLoopTest, EachThreadHasARunLoopOfItsOwn) {
  CFRunLoopRef here = CFRunLoopGetCurrent();
  EXPECT_EQ(here, CFRunLoopGetCurrent());
  CFRunLoopRef there = nullptr;
  std::thread([&] { there = CFRunLoopGetCurrent(); }).join();
  EXPECT_NE(nullptr, there);
  EXPECT_NE(here, there);
}

TEST(CFRunLoopTest, RunResults) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFStringRef mode = Mode("results");
    // Nothing in the mode: finished at once.
    EXPECT_EQ(kCFRunLoopRunFinished, CFRunLoopRunInMode(mode, 10, false));

    Source source(0);
    CFRunLoopAddSource(rl, source.ref, mode);
    EXPECT_EQ(kCFRunLoopRunTimedOut, CFRunLoopRunInMode(mode, 0.01, false));
    CFRunLoopSourceSignal(source.ref);
    EXPECT_EQ(kCFRunLoopRunHandledSource, CFRunLoopRunInMode(mode, 10, true));
    EXPECT_EQ(1, source.performed);

    // A timer firing is not a source handled.
    Timer timer(CFAbsoluteTimeGetCurrent(), 0);
    CFRunLoopAddTimer(rl, timer.ref, mode);
    EXPECT_EQ(kCFRunLoopRunTimedOut, CFRunLoopRunInMode(mode, 0.05, true));
    EXPECT_EQ(1, timer.fires);

    // Stopped from inside, by a source.
    source.perform = [rl] { CFRunLoopStop(rl); };
    CFRunLoopSourceSignal(source.ref);
    EXPECT_EQ(kCFRunLoopRunStopped, CFRunLoopRunInMode(mode, 10, false));

    // The last item removed: finished.
    CFRunLoopRemoveSource(rl, source.ref, mode);
    EXPECT_EQ(kCFRunLoopRunFinished, CFRunLoopRunInMode(mode, 10, false));
    CFRelease(mode);
  });
}

TEST(CFRunLoopTest, SourcesArePerformedByOrderAndOnlyInTheirModes) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFStringRef mode = Mode("ordered");
    CFStringRef other = Mode("other");
    std::string log;
    Source late(2, [&] { log += "2"; });
    Source early(0, [&] { log += "0"; });
    Source middle(1, [&] { log += "1"; });
    Source elsewhere(0, [&] { log += "x"; });
    for (Source* source : {&late, &early, &middle})
      CFRunLoopAddSource(rl, source->ref, mode);
    CFRunLoopAddSource(rl, elsewhere.ref, other);
    for (Source* source : {&late, &early, &middle, &elsewhere})
      CFRunLoopSourceSignal(source->ref);
    EXPECT_EQ(kCFRunLoopRunTimedOut, CFRunLoopRunInMode(mode, 0, false));
    EXPECT_EQ("012", log);
    // Still signalled, for a run in its own mode.
    EXPECT_EQ(kCFRunLoopRunHandledSource, CFRunLoopRunInMode(other, 10, true));
    EXPECT_EQ("012x", log);
    for (Source* source : {&late, &early, &middle})
      CFRunLoopRemoveSource(rl, source->ref, mode);
    CFRunLoopRemoveSource(rl, elsewhere.ref, other);
    CFRelease(mode);
    CFRelease(other);
  });
}

TEST(CFRunLoopTest, CommonItemsJoinEveryCommonModeAlsoOnesAddedLater) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    Source source(0);
    CFRunLoopAddSource(rl, source.ref, kCFRunLoopCommonModes);
    // The default mode is common.
    CFRunLoopSourceSignal(source.ref);
    EXPECT_EQ(kCFRunLoopRunHandledSource,
              CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, true));

    CFStringRef later = Mode("made-common-later");
    EXPECT_EQ(kCFRunLoopRunFinished, CFRunLoopRunInMode(later, 10, true));
    CFRunLoopAddCommonMode(rl, later);
    CFRunLoopSourceSignal(source.ref);
    EXPECT_EQ(kCFRunLoopRunHandledSource, CFRunLoopRunInMode(later, 10, true));
    EXPECT_EQ(2, source.performed);

    // Out of the common modes: out of all of them.
    CFRunLoopRemoveSource(rl, source.ref, kCFRunLoopCommonModes);
    EXPECT_EQ(kCFRunLoopRunFinished, CFRunLoopRunInMode(later, 10, true));
    CFRelease(later);
  });
}

TEST(CFRunLoopTest, ObserversAreToldEveryActivityOfARun) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFStringRef mode = Mode("observed");
    std::vector<std::string> log;
    Observer observer(kCFRunLoopAllActivities, [&](CFRunLoopActivity activity) {
      log.push_back(ActivityName(activity));
    });
    int once_calls = 0;
    Observer once(
        kCFRunLoopBeforeSources, [&](CFRunLoopActivity) { ++once_calls; },
        /*repeats=*/false);
    Source source(0, [&] { log.push_back("perform"); });
    CFRunLoopAddObserver(rl, observer.ref, mode);
    CFRunLoopAddObserver(rl, once.ref, mode);
    CFRunLoopAddSource(rl, source.ref, mode);
    // A timer ends the wait, and the run times out while it is served.
    Timer timer(CFAbsoluteTimeGetCurrent() + 0.005, 0,
                [&] { log.push_back("fire"); });
    CFRunLoopAddTimer(rl, timer.ref, mode);
    CFRunLoopSourceSignal(source.ref);
    CFRunLoopRunInMode(mode, 0.02, true);
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(
        (std::vector<std::string>{"entry", "timers", "sources", "perform"}),
        std::vector<std::string>(log.begin(), log.begin() + 4));
    EXPECT_EQ("exit", log.back());

    log.clear();
    CFRunLoopRunInMode(mode, 0.05, false);  // Waits for the timer, then ends.
    EXPECT_EQ((std::vector<std::string>{"entry", "timers", "sources", "wait"}),
              std::vector<std::string>(log.begin(), log.begin() + 4));
    EXPECT_EQ(1, once_calls);
    CFRunLoopRemoveObserver(rl, observer.ref, mode);
    CFRunLoopRemoveObserver(rl, once.ref, mode);
    CFRunLoopRemoveSource(rl, source.ref, mode);
    CFRelease(mode);
  });
}

TEST(CFRunLoopTest, TimersFireAtTheirDateAndRepeat) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFStringRef mode = Mode("timed");
    int fires = 0;
    CFAbsoluteTime start = CFAbsoluteTimeGetCurrent();
    Timer repeating(start + 0.01, 0.01, [&] {
      if (++fires == 3)
        CFRunLoopStop(rl);
    });
    EXPECT_EQ(0.01, CFRunLoopTimerGetInterval(repeating.ref));
    CFRunLoopTimerSetTolerance(repeating.ref, 0.25);
    EXPECT_EQ(0.25, CFRunLoopTimerGetTolerance(repeating.ref));
    CFRunLoopAddTimer(rl, repeating.ref, mode);
    EXPECT_EQ(kCFRunLoopRunStopped, CFRunLoopRunInMode(mode, 10, false));
    EXPECT_GE(CFAbsoluteTimeGetCurrent() - start, 0.03);
    EXPECT_TRUE(CFRunLoopTimerIsValid(repeating.ref));

    // A timer moved to a date in the past fires at once; one that fires once
    // is invalid afterwards and leaves the mode.
    Timer once(start + 1000, 0);
    CFRunLoopAddTimer(rl, once.ref, mode);
    CFRunLoopRemoveTimer(rl, repeating.ref, mode);
    CFRunLoopTimerSetNextFireDate(once.ref, start);
    EXPECT_EQ(start, CFRunLoopTimerGetNextFireDate(once.ref));
    EXPECT_EQ(kCFRunLoopRunFinished, CFRunLoopRunInMode(mode, 10, false));
    EXPECT_EQ(1, once.fires);
    EXPECT_FALSE(CFRunLoopTimerIsValid(once.ref));
    CFRelease(mode);
  });
}

TEST(CFRunLoopTest, TheValidityBitIsHonouredBothWays) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFStringRef mode = Mode("validity");
    Timer timer(CFAbsoluteTimeGetCurrent(), 1000);
    CFRunLoopAddTimer(rl, timer.ref, mode);
    // Bit value 8 of the byte after the class pointer.
    uint8_t* flags = reinterpret_cast<uint8_t*>(timer.ref) + sizeof(void*);
    ASSERT_TRUE(*flags & 8);
    *flags &= ~8;
    EXPECT_FALSE(CFRunLoopTimerIsValid(timer.ref));

    // Due, but invalid: neither fires nor wakes the wait (one wait only,
    // which the run's end ends).
    int waits = 0;
    Observer observer(kCFRunLoopBeforeWaiting,
                      [&](CFRunLoopActivity) { ++waits; });
    CFRunLoopAddObserver(rl, observer.ref, mode);
    EXPECT_EQ(kCFRunLoopRunTimedOut, CFRunLoopRunInMode(mode, 0.05, false));
    EXPECT_EQ(0, timer.fires);
    EXPECT_EQ(1, waits);

    // Valid again: it fires.
    *flags |= 8;
    EXPECT_TRUE(CFRunLoopTimerIsValid(timer.ref));
    CFRunLoopRunInMode(mode, 0.05, false);
    EXPECT_EQ(1, timer.fires);
    CFRunLoopRemoveObserver(rl, observer.ref, mode);
    CFRunLoopTimerInvalidate(timer.ref);
    CFRelease(mode);
  });
}

TEST(CFRunLoopTest, NestedRunsEachHaveTheirOwnStop) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFStringRef mode = Mode("nested");
    std::vector<std::string> log;
    Source inner_stopper(1, [&] {
      log.push_back("stop inner");
      CFRunLoopStop(rl);
    });
    Source outer(0, [&] {
      log.push_back("outer");
      CFRunLoopSourceSignal(inner_stopper.ref);
      CFRunLoopRunResult inner = CFRunLoopRunInMode(mode, 10, false);
      log.push_back(inner == kCFRunLoopRunStopped ? "inner stopped" : "?");
      // Callouts run without the run loop's lock: changes from here work.
      CFRunLoopRemoveSource(rl, inner_stopper.ref, mode);
    });
    CFRunLoopAddSource(rl, outer.ref, mode);
    CFRunLoopAddSource(rl, inner_stopper.ref, mode);
    CFRunLoopSourceSignal(outer.ref);
    // The outer run goes on after the inner one's stop, to its own end.
    EXPECT_EQ(kCFRunLoopRunTimedOut, CFRunLoopRunInMode(mode, 0.02, false));
    EXPECT_EQ(
        (std::vector<std::string>{"outer", "stop inner", "inner stopped"}),
        log);
    CFRunLoopRemoveSource(rl, outer.ref, mode);
    CFRelease(mode);
  });
}

TEST(CFRunLoopTest, AStopFromAnExitObserverEndsTheEnclosingRun) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFStringRef mode = Mode("exit-stop");
    int depth = 0;
    // Told as each run ends; when the inner one ends, its stop is the
    // outer run's.
    Observer exit_observer(kCFRunLoopExit, [&](CFRunLoopActivity) {
      if (depth == 1)
        CFRunLoopStop(rl);
    });
    Source inner(0, [&] {
      ++depth;
      CFRunLoopRunInMode(mode, 0, false);
      --depth;
    });
    CFRunLoopAddObserver(rl, exit_observer.ref, mode);
    CFRunLoopAddSource(rl, inner.ref, mode);
    CFRunLoopSourceSignal(inner.ref);
    EXPECT_EQ(kCFRunLoopRunStopped, CFRunLoopRunInMode(mode, 10, false));
    CFRunLoopRemoveObserver(rl, exit_observer.ref, mode);
    CFRunLoopRemoveSource(rl, inner.ref, mode);
    CFRelease(mode);
  });
}

TEST(CFRunLoopTest, CurrentModeIsTheInnermostRuns) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    EXPECT_EQ(nullptr, CFRunLoopCopyCurrentMode(rl));
    CFStringRef mode = Mode("current");
    CFStringRef seen = nullptr;
    Source source(0, [&] { seen = CFRunLoopCopyCurrentMode(rl); });
    CFRunLoopAddSource(rl, source.ref, mode);
    CFRunLoopSourceSignal(source.ref);
    CFRunLoopRunInMode(mode, 10, true);
    ASSERT_NE(nullptr, seen);
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(seen, mode, 0));
    CFRelease(seen);
    CFRunLoopRemoveSource(rl, source.ref, mode);
    CFRelease(mode);
  });
}

template <typename R = id, typename... Args>
R Send(id receiver, const char* selector, Args... args) {
  return reinterpret_cast<R (*)(id, SEL, Args...)>(objc_msgSend)(
      receiver, sel_registerName(selector), args...);
}

id ClassNamed(const char* name) {
  return reinterpret_cast<id>(objc_getClass(name));
}

TEST(NSRunLoopTest, RunsTheThreadsRunLoopOnceInAMode) {
  id run_loop = Send(ClassNamed("NSRunLoop"), "currentRunLoop");
  EXPECT_EQ(run_loop, Send(ClassNamed("NSRunLoop"), "currentRunLoop"));
  EXPECT_EQ(CFRunLoopGetCurrent(),
            Send<CFRunLoopRef>(run_loop, "getCFRunLoop"));
  id future = Send(ClassNamed("NSDate"), "distantFuture");
  EXPECT_GT(Send<double>(future, "timeIntervalSinceNow"), 6e10);
  EXPECT_LT(Send<double>(Send(ClassNamed("NSDate"), "distantPast"),
                         "timeIntervalSinceNow"),
            -6e10);

  // Nothing in the mode: NO at once.
  CFStringRef mode = Mode("ns-run-loop");
  id ns_mode = reinterpret_cast<id>(const_cast<__CFString*>(mode));
  EXPECT_FALSE(Send<BOOL>(run_loop, "runMode:beforeDate:", ns_mode, future));
  Source source(0);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source.ref, mode);
  CFRunLoopSourceSignal(source.ref);
  EXPECT_TRUE(Send<BOOL>(run_loop, "runMode:beforeDate:", ns_mode, future));
  EXPECT_EQ(1, source.performed);
  CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source.ref, mode);
  CFRelease(mode);

  // Foundation's default mode is Core Foundation's.
  EXPECT_EQ(reinterpret_cast<const void*>(NSDefaultRunLoopMode),
            reinterpret_cast<const void*>(kCFRunLoopDefaultMode));
}

TEST(NSThreadTest, TheMainThreadIsTheInitialOne) {
  EXPECT_TRUE(Send<BOOL>(ClassNamed("NSThread"), "isMainThread"));
  BOOL elsewhere = YES;
  std::thread([&] {
    elsewhere = Send<BOOL>(ClassNamed("NSThread"), "isMainThread");
  }).join();
  EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace compat::test
