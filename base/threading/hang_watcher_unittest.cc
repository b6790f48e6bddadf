#include "base/threading/hang_watcher.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/debug/crash_logging.h"
#include "base/debug/dump_without_crashing.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/simple_thread.h"
#include "base/threading/thread_local.h"
#include "base/time/tick_clock.h"
#include "base/time/time_override.h"

namespace base {
namespace {

using internal::HangWatchState;
using WatchStateCopy = HangWatcher::WatchStateSnapShot::WatchStateCopy;

// The one clock of these tests: TimeTicks::Now (deadlines and the monitor)
// and the watcher's tick clock (its waits) both read it, and only the test
// moves it.
std::atomic<int64_t> g_mock_now_us{0};

TimeTicks MockNow() {
  return TimeTicks() + TimeDelta::FromMicroseconds(
                           g_mock_now_us.load(std::memory_order_relaxed));
}

void AdvanceMockClock(TimeDelta delta) {
  g_mock_now_us.fetch_add(delta.InMicroseconds(), std::memory_order_relaxed);
}

class MockTickClock : public TickClock {
 public:
  TimeTicks NowTicks() const override { return MockNow(); }
};

// Keeps the value of every key that is set. Installed once for the process,
// since the watcher allocates its key once.
class RecordingCrashKeys : public debug::CrashKeyImplementation {
 public:
  debug::CrashKeyString* Allocate(const char* name,
                                  debug::CrashKeySize size) override {
    AutoLock auto_lock(lock_);
    keys_.push_back(std::make_unique<debug::CrashKeyString>(name, size));
    return keys_.back().get();
  }
  void Set(debug::CrashKeyString* key, StringPiece value) override {
    AutoLock auto_lock(lock_);
    values_[key->name] = std::string(value);
  }
  void Clear(debug::CrashKeyString* key) override {
    AutoLock auto_lock(lock_);
    values_.erase(key->name);
  }

  std::optional<std::string> Value(const std::string& name) {
    AutoLock auto_lock(lock_);
    auto it = values_.find(name);
    if (it == values_.end())
      return std::nullopt;
    return it->second;
  }

 private:
  Lock lock_;
  std::vector<std::unique_ptr<debug::CrashKeyString>> keys_ GUARDED_BY(lock_);
  std::map<std::string, std::string> values_ GUARDED_BY(lock_);
};

RecordingCrashKeys* CrashKeys() {
  static RecordingCrashKeys* const keys = [] {
    auto owned = std::make_unique<RecordingCrashKeys>();
    RecordingCrashKeys* raw = owned.get();
    debug::SetCrashKeyImplementation(std::move(owned));
    return raw;
  }();
  return keys;
}

constexpr char kHungThreadsKey[] = "list-of-hung-threads";

std::string IdFragment(PlatformThreadId id) {
  return NumberToString(static_cast<uint32_t>(id)) + "|";
}

// A thread that, once registered, does one unit of work at a time on the
// test's command: it opens a scope and stays inside it until released.
class WatchedThread : public SimpleThread {
 public:
  explicit WatchedThread(bool register_with_watcher)
      : SimpleThread("Watched"),
        register_with_watcher_(register_with_watcher),
        command_(WaitableEvent::ResetPolicy::AUTOMATIC),
        in_scope_(WaitableEvent::ResetPolicy::AUTOMATIC),
        release_(WaitableEvent::ResetPolicy::AUTOMATIC),
        scope_closed_(WaitableEvent::ResetPolicy::AUTOMATIC) {}

  void StartAndRegister() {
    Start();
    registered_.Wait();
  }

  // Returns once the thread is inside a scope of `timeout`.
  void EnterWork(TimeDelta timeout) {
    timeout_ = timeout;
    in_work_ = true;
    command_.Signal();
    in_scope_.Wait();
  }
  void LeaveWork() {
    ReleaseWork();
    scope_closed_.Wait();
  }
  // Lets the thread leave its scope without waiting for it.
  void ReleaseWork() {
    in_work_ = false;
    release_.Signal();
  }
  WaitableEvent& scope_closed() { return scope_closed_; }

  // Leaves any work, unregisters and joins.
  void Stop() {
    if (in_work_)
      LeaveWork();
    quit_.store(true, std::memory_order_relaxed);
    command_.Signal();
    Join();
  }

  void Run() override {
    HangWatcher::ThreadRegistration registration;
    if (register_with_watcher_)
      registration = HangWatcher::GetInstance()->RegisterThread();
    registered_.Signal();
    for (;;) {
      command_.Wait();
      if (quit_.load(std::memory_order_relaxed))
        break;
      {
        HangWatchScope scope(timeout_);
        in_scope_.Signal();
        release_.Wait();
      }
      scope_closed_.Signal();
    }
  }

 private:
  const bool register_with_watcher_;
  TimeDelta timeout_;
  bool in_work_ = false;
  std::atomic<bool> quit_{false};
  WaitableEvent registered_;
  WaitableEvent command_;
  WaitableEvent in_scope_;
  WaitableEvent release_;
  WaitableEvent scope_closed_;
};

// Drives the watcher one monitoring pass at a time: after each pass it
// parks in the after-monitor hook until the test asks for the next one, so
// the test changes threads and time only while the watcher is parked. Its
// waits take no time (period 0) unless a test simulates a sleep.
class HangWatcherTest : public testing::Test {
 protected:
  HangWatcherTest()
      : pass_done_(WaitableEvent::ResetPolicy::AUTOMATIC),
        next_pass_(WaitableEvent::ResetPolicy::AUTOMATIC) {}

  void SetUp() override {
    CrashKeys();
    g_mock_now_us.store(TimeDelta::FromSeconds(1000).InMicroseconds());
    clock_overrides_.emplace(nullptr, &MockNow, nullptr);

    watcher_ = std::make_unique<HangWatcher>();
    // Set before any thread registers, while the watcher sleeps.
    watcher_->SetMonitoringPeriodForTesting(TimeDelta());
    watcher_->SetTickClockForTesting(&tick_clock_);
    watcher_->SetAfterMonitorClosureForTesting(
        BindRepeating(&HangWatcherTest::AfterMonitor, Unretained(this)));
    watcher_->SetOnHangClosureForTesting(
        BindRepeating(&HangWatcherTest::OnHang, Unretained(this)));
    watcher_->SetAfterWaitCallbackForTesting(
        BindRepeating(&HangWatcherTest::AfterWait, Unretained(this)));
  }

  void TearDown() override {
    for (auto& thread : threads_)
      thread->Stop();
    threads_.clear();
    self_registration_ = HangWatcher::ThreadRegistration();

    watcher_->StopMonitoringForTesting();
    released_.store(true);
    next_pass_.Signal();
    watcher_.reset();
    clock_overrides_.reset();
  }

  // Registered threads; call WaitForFirstPass() once all are registered.
  WatchedThread* AddWatchedThread(bool registered = true) {
    threads_.push_back(std::make_unique<WatchedThread>(registered));
    threads_.back()->StartAndRegister();
    return threads_.back().get();
  }

  void RegisterTestThread() { self_registration_ = watcher_->RegisterThread(); }

  // The first registration wakes the watcher for a pass of its own.
  void WaitForFirstPass() { pass_done_.Wait(); }

  void RunMonitorPass() {
    StartMonitorPass();
    WaitForPassDone();
  }
  void StartMonitorPass() { next_pass_.Signal(); }
  void WaitForPassDone() { pass_done_.Wait(); }

  int hang_count() const { return hang_count_.load(); }
  std::vector<std::string> hang_lists() {
    AutoLock auto_lock(lock_);
    return hang_lists_;
  }

  // The next wait of the watcher comes back this much later.
  void SimulateSleepDuringNextWait(TimeDelta duration) {
    sleep_us_.store(duration.InMicroseconds());
  }

  std::unique_ptr<HangWatcher> watcher_;
  std::vector<std::unique_ptr<WatchedThread>> threads_;

  // Run on the watcher thread in place of the dump; lets a test hold the
  // capture open.
  std::atomic<bool> hold_capture_{false};
  WaitableEvent capture_started_;
  WaitableEvent finish_capture_;

 private:
  void AfterMonitor() {
    pass_done_.Signal();
    if (!released_.load())
      next_pass_.Wait();
  }

  void OnHang() {
    hang_count_.fetch_add(1);
    {
      AutoLock auto_lock(lock_);
      hang_lists_.push_back(CrashKeys()->Value(kHungThreadsKey).value_or(""));
    }
    if (hold_capture_.load()) {
      capture_started_.Signal();
      finish_capture_.Wait();
    }
  }

  void AfterWait(TimeTicks time_before_wait) {
    int64_t sleep_us = sleep_us_.exchange(0);
    if (sleep_us)
      AdvanceMockClock(TimeDelta::FromMicroseconds(sleep_us));
  }

  std::optional<ScopedTimeClockOverrides> clock_overrides_;
  MockTickClock tick_clock_;
  HangWatcher::ThreadRegistration self_registration_;

  WaitableEvent pass_done_;
  WaitableEvent next_pass_;
  std::atomic<bool> released_{false};

  std::atomic<int> hang_count_{0};
  std::atomic<int64_t> sleep_us_{0};
  Lock lock_;
  std::vector<std::string> hang_lists_ GUARDED_BY(lock_);
};

TEST_F(HangWatcherTest, HangIsReportedOnceAndTheNextOnlyAfterItEnds) {
  WatchedThread* first = AddWatchedThread();
  WatchedThread* second = AddWatchedThread();
  WaitForFirstPass();
  EXPECT_FALSE(watcher_->IsWatchListEmpty());

  first->EnterWork(TimeDelta::FromSeconds(10));
  second->EnterWork(TimeDelta::FromSeconds(30));

  AdvanceMockClock(TimeDelta::FromSeconds(15));
  RunMonitorPass();
  ASSERT_EQ(hang_count(), 1);
  EXPECT_EQ(hang_lists()[0], IdFragment(first->tid()));

  // Still hung at 25 s: not reported again.
  AdvanceMockClock(TimeDelta::FromSeconds(10));
  RunMonitorPass();
  EXPECT_EQ(hang_count(), 1);

  // The second thread is overdue too, but the first is still inside the
  // hang already reported, which holds back a new report.
  AdvanceMockClock(TimeDelta::FromSeconds(10));
  RunMonitorPass();
  EXPECT_EQ(hang_count(), 1);

  first->LeaveWork();
  RunMonitorPass();
  ASSERT_EQ(hang_count(), 2);
  EXPECT_EQ(hang_lists()[1], IdFragment(second->tid()));

  RunMonitorPass();
  EXPECT_EQ(hang_count(), 2);
}

TEST_F(HangWatcherTest, ScopeThatEndsInTimeAndIdleThreadsAreNotHangs) {
  WatchedThread* worker = AddWatchedThread();
  AddWatchedThread();  // never does any work
  WaitForFirstPass();

  worker->EnterWork(TimeDelta::FromSeconds(10));
  AdvanceMockClock(TimeDelta::FromSeconds(9));
  RunMonitorPass();
  worker->LeaveWork();

  // Both threads now wait for work far longer than any time-out.
  AdvanceMockClock(TimeDelta::FromMinutes(10));
  RunMonitorPass();
  EXPECT_EQ(hang_count(), 0);
  EXPECT_TRUE(watcher_->GrabWatchStateSnapshotForTesting()
                  .GetHungWatchStateCopies()
                  .empty());
}

TEST_F(HangWatcherTest, ThreadsThatNeverRegisteredAreNotWatched) {
  AddWatchedThread();
  WatchedThread* stranger = AddWatchedThread(/*registered=*/false);
  WaitForFirstPass();

  stranger->EnterWork(TimeDelta::FromSeconds(10));
  AdvanceMockClock(TimeDelta::FromSeconds(60));
  RunMonitorPass();
  EXPECT_EQ(hang_count(), 0);
}

TEST_F(HangWatcherTest, NestedScopesRestoreTheOuterDeadline) {
  RegisterTestThread();
  WaitForFirstPass();
  HangWatchState* state =
      HangWatchState::GetHangWatchStateForCurrentThread()->Get();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->GetDeadline().is_max());

  const TimeTicks start = MockNow();
  {
    HangWatchScope outer;  // 10 s by default
    EXPECT_EQ(state->GetDeadline(), start + TimeDelta::FromSeconds(10));
    {
      AdvanceMockClock(TimeDelta::FromSeconds(1));
      HangWatchScope inner(TimeDelta::FromSeconds(60));
      EXPECT_EQ(state->GetDeadline(), start + TimeDelta::FromSeconds(61));

      // Past the outer deadline, but the inner one rules.
      AdvanceMockClock(TimeDelta::FromSeconds(14));
      RunMonitorPass();
      EXPECT_EQ(hang_count(), 0);
    }
    EXPECT_EQ(state->GetDeadline(), start + TimeDelta::FromSeconds(10));
    EXPECT_TRUE(state->IsOverDeadline());

    RunMonitorPass();
    ASSERT_EQ(hang_count(), 1);
    EXPECT_EQ(hang_lists()[0], IdFragment(PlatformThread::CurrentId()));
  }
  EXPECT_TRUE(state->GetDeadline().is_max());
}

TEST_F(HangWatcherTest, ScopeOpenedBeforeRegisteringLeavesNoDeadlineBehind) {
  WatchedThread* worker = AddWatchedThread();
  {
    HangWatchScope opened_unwatched;
    RegisterTestThread();
  }
  WaitForFirstPass();
  EXPECT_TRUE(HangWatchState::GetHangWatchStateForCurrentThread()
                  ->Get()
                  ->GetDeadline()
                  .is_max());

  // A deadline left at zero would look like a hang reported long ago and
  // hold back every report.
  worker->EnterWork(TimeDelta::FromSeconds(10));
  AdvanceMockClock(TimeDelta::FromSeconds(11));
  RunMonitorPass();
  ASSERT_EQ(hang_count(), 1);
  EXPECT_EQ(hang_lists()[0], IdFragment(worker->tid()));
}

TEST_F(HangWatcherTest, RegistrationLastsUntilItsHolderIsDestroyed) {
  ThreadLocalPointer<HangWatchState>* slot =
      HangWatchState::GetHangWatchStateForCurrentThread();
  {
    HangWatcher::ThreadRegistration registration = watcher_->RegisterThread();
    HangWatchState* state = slot->Get();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetThreadID(), PlatformThread::CurrentId());

    HangWatcher::ThreadRegistration moved = std::move(registration);
    EXPECT_EQ(slot->Get(), state);
    EXPECT_FALSE(watcher_->IsWatchListEmpty());
  }
  EXPECT_EQ(slot->Get(), nullptr);
  EXPECT_TRUE(watcher_->IsWatchListEmpty());

  // Neither a second unregistration nor a scope on the thread does anything.
  watcher_->UnregisterThread();
  HangWatchScope scope;
  EXPECT_EQ(slot->Get(), nullptr);
}

TEST_F(HangWatcherTest, CrashKeyListsTheMostOverdueFirstDuringTheDump) {
  static std::atomic<int> dumps{0};
  static Lock* dump_lock = new Lock();
  static std::string* key_at_dump = new std::string();
  dumps.store(0);
  // The real dump path, not the test hook.
  watcher_->SetOnHangClosureForTesting(RepeatingClosure());
  debug::SetDumpWithoutCrashingFunction([] {
    dumps.fetch_add(1);
    AutoLock auto_lock(*dump_lock);
    *key_at_dump = CrashKeys()->Value(kHungThreadsKey).value_or("<unset>");
  });

  WatchedThread* a = AddWatchedThread();
  WatchedThread* b = AddWatchedThread();
  WatchedThread* c = AddWatchedThread();
  WaitForFirstPass();
  a->EnterWork(TimeDelta::FromSeconds(10));  // 3 s overdue at 13 s
  b->EnterWork(TimeDelta::FromSeconds(12));  // 1 s overdue
  c->EnterWork(TimeDelta::FromSeconds(11));  // 2 s overdue

  AdvanceMockClock(TimeDelta::FromSeconds(13));
  RunMonitorPass();
  debug::SetDumpWithoutCrashingFunction(nullptr);

  EXPECT_EQ(dumps.load(), 1);
  {
    AutoLock auto_lock(*dump_lock);
    EXPECT_EQ(*key_at_dump, IdFragment(a->tid()) + IdFragment(c->tid()) +
                                IdFragment(b->tid()));
  }
  // Cleared once the dump is taken.
  EXPECT_EQ(CrashKeys()->Value(kHungThreadsKey), std::nullopt);
}

TEST_F(HangWatcherTest, HungThreadLeavingItsScopeWaitsForTheDump) {
  WatchedThread* hung = AddWatchedThread();
  WaitForFirstPass();
  hung->EnterWork(TimeDelta::FromSeconds(10));
  AdvanceMockClock(TimeDelta::FromSeconds(11));

  hold_capture_.store(true);
  StartMonitorPass();
  capture_started_.Wait();
  hung->ReleaseWork();
  // Held in its scope's end while the hang is recorded.
  bool closed_during_capture =
      hung->scope_closed().TimedWait(TimeDelta::FromMilliseconds(50));
  EXPECT_FALSE(closed_during_capture);
  finish_capture_.Signal();
  if (!closed_during_capture)
    hung->scope_closed().Wait();
  WaitForPassDone();
  EXPECT_EQ(hang_count(), 1);
}

TEST_F(HangWatcherTest, DeadlinesOpenDuringASleepAreNotReported) {
  WatchedThread* sleeper = AddWatchedThread();
  WatchedThread* idle = AddWatchedThread();
  WaitForFirstPass();
  sleeper->EnterWork(TimeDelta::FromSeconds(10));

  // The machine sleeps 20 s during the watcher's wait.
  SimulateSleepDuringNextWait(TimeDelta::FromSeconds(20));
  RunMonitorPass();
  EXPECT_EQ(hang_count(), 0);
  RunMonitorPass();
  EXPECT_EQ(hang_count(), 0);

  // Work that starts after the sleep is watched again, also on the thread
  // that was idle during it.
  sleeper->LeaveWork();
  idle->EnterWork(TimeDelta::FromSeconds(10));
  AdvanceMockClock(TimeDelta::FromSeconds(11));
  RunMonitorPass();
  ASSERT_EQ(hang_count(), 1);
  EXPECT_EQ(hang_lists()[0], IdFragment(idle->tid()));
}

TEST(HangWatcherCrashKeyTest, IdsInSnapshotOrderWhileTheyFit) {
  const TimeTicks now = TimeTicks() + TimeDelta::FromSeconds(100);
  auto overdue = [now](int seconds) {
    return now - TimeDelta::FromSeconds(seconds);
  };
  auto repeated = [](int id, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
      text += NumberToString(id) + "|";
    return text;
  };

  struct Case {
    const char* name;
    std::vector<WatchStateCopy> copies;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"most overdue first",
       {{overdue(3), 7}, {overdue(1), 12}, {overdue(2), 300}},
       "7|300|12|"},
      {"none", {}, ""},
      {"ids are unsigned", {{overdue(1), -1}}, "4294967295|"},
  };
  // 51 fragments of 5 characters fill exactly 255.
  std::vector<WatchStateCopy> exact;
  for (int i = 0; i < 60; ++i)
    exact.push_back({overdue(100 - i), 1234});
  cases.push_back({"fills 255 characters", exact, repeated(1234, 51)});
  // Stops at the first fragment that does not fit, even when a later,
  // shorter one would.
  std::vector<WatchStateCopy> stops;
  for (int i = 0; i < 50; ++i)
    stops.push_back({overdue(100 - i), 1234});
  stops.push_back({overdue(40), 123456});
  stops.push_back({overdue(30), 7});
  cases.push_back({"stops at the first misfit", stops, repeated(1234, 50)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HangWatcher::WatchStateSnapShot snapshot(now, c.copies);
    std::string list = HangWatcher::PrepareHungThreadListCrashKey(snapshot);
    EXPECT_EQ(list, c.expected);
    EXPECT_LT(list.size(), 256u);
  }
}

// Without test hooks the watcher sleeps untimed while nothing is watched:
// it reads its clock only once the first thread registers.
class SignallingTickClock : public TickClock {
 public:
  TimeTicks NowTicks() const override {
    read_.Signal();
    return TimeTicks();
  }
  mutable WaitableEvent read_;
};

TEST(HangWatcherWakeTest, FirstRegistrationWakesTheWatcherAtOnce) {
  SignallingTickClock clock;
  HangWatcher watcher;
  watcher.SetTickClockForTesting(&clock);
  watcher.SetMonitoringPeriodForTesting(TimeDelta::FromHours(1));
  EXPECT_TRUE(watcher.IsWatchListEmpty());
  EXPECT_FALSE(clock.read_.IsSignaled());
  {
    HangWatcher::ThreadRegistration registration = watcher.RegisterThread();
    EXPECT_FALSE(watcher.IsWatchListEmpty());
    // The watcher starts its hour-long wait.
    clock.read_.Wait();
  }
  EXPECT_TRUE(watcher.IsWatchListEmpty());
}

}  // namespace
}  // namespace base
