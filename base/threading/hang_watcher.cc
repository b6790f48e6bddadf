#include "base/threading/hang_watcher.h"

#include <algorithm>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/debug/crash_logging.h"
#include "base/debug/dump_without_crashing.h"
#include "base/strings/string_number_conversions.h"
#include "base/threading/thread_local.h"
#include "base/time/default_tick_clock.h"

namespace base {

namespace {

// Read by scopes on every watched thread.
std::atomic<HangWatcher*> g_instance{nullptr};

// A crash-key value holds at most this many characters.
constexpr size_t kHungThreadListMaxLength = 256;

// A wait may come back this much later than asked without being taken for
// a sleep of the machine.
constexpr TimeDelta kWaitDriftTolerance = TimeDelta::FromMilliseconds(100);

internal::HangWatchState* CurrentHangWatchState() {
  return internal::HangWatchState::GetHangWatchStateForCurrentThread()->Get();
}

void UnregisterCurrentThread() {
  HangWatcher* watcher = HangWatcher::GetInstance();
  DCHECK(watcher) << "The watcher was destroyed before a thread unregistered.";
  if (watcher)
    watcher->UnregisterThread();
}

// Allocated on the first hang, so that a process that never hangs has no
// such key.
debug::CrashKeyString* HungThreadListCrashKey() {
  static debug::CrashKeyString* const key = debug::AllocateCrashKeyString(
      "list-of-hung-threads", debug::CrashKeySize::Size256);
  return key;
}

}  // namespace

HangWatchScope::HangWatchScope(TimeDelta timeout) {
  internal::HangWatchState* state = CurrentHangWatchState();
  if (!state)
    return;
  previous_deadline_ = state->GetDeadline();
  state->SetDeadline(TimeTicks::Now() + timeout);
}

HangWatchScope::~HangWatchScope() {
  // A scope that opened before its thread registered has nothing to put
  // back: writing its null deadline would make the thread look hung since
  // forever. Tested before the thread-local lookup, which an unwatched
  // thread (the common case) then never pays twice per scope.
  if (previous_deadline_.is_null())
    return;
  internal::HangWatchState* state = CurrentHangWatchState();
  if (!state)
    return;

  // A hung thread that finishes while its hang is being recorded waits, so
  // that the record shows it hung.
  if (HangWatcher* watcher = HangWatcher::GetInstance())
    watcher->BlockIfCaptureInProgress();

  state->SetDeadline(previous_deadline_);
}

namespace internal {

HangWatchState::HangWatchState()
    : deadline_us_(TimeTicks::Max().ToInternalValue()),
      thread_id_(PlatformThread::CurrentId()) {}

HangWatchState::~HangWatchState() {
  ThreadLocalPointer<HangWatchState>* slot =
      GetHangWatchStateForCurrentThread();
  if (slot->Get() == this)
    slot->Set(nullptr);
}

// static
std::unique_ptr<HangWatchState>
HangWatchState::CreateHangWatchStateForCurrentThread() {
  std::unique_ptr<HangWatchState> state(new HangWatchState());
  GetHangWatchStateForCurrentThread()->Set(state.get());
  return state;
}

// static
ThreadLocalPointer<HangWatchState>*
HangWatchState::GetHangWatchStateForCurrentThread() {
  static auto* const slot = new ThreadLocalPointer<HangWatchState>();
  return slot;
}

TimeTicks HangWatchState::GetDeadline() const {
  return TimeTicks::FromInternalValue(
      deadline_us_.load(std::memory_order_relaxed));
}

void HangWatchState::SetDeadline(TimeTicks deadline) {
  deadline_us_.store(deadline.ToInternalValue(), std::memory_order_relaxed);
}

bool HangWatchState::IsOverDeadline() const {
  return GetDeadline() < TimeTicks::Now();
}

}  // namespace internal

HangWatcher::ThreadRegistration::ThreadRegistration(OnceClosure unregister)
    : unregister_(std::move(unregister)) {}

HangWatcher::ThreadRegistration& HangWatcher::ThreadRegistration::operator=(
    ThreadRegistration&& other) {
  if (this != &other) {
    RunOnceAndReset(&unregister_);
    unregister_ = std::move(other.unregister_);
  }
  return *this;
}

HangWatcher::ThreadRegistration::~ThreadRegistration() {
  RunOnceAndReset(&unregister_);
}

HangWatcher::WatchStateSnapShot::WatchStateSnapShot(
    const std::vector<std::unique_ptr<internal::HangWatchState>>& watch_states,
    TimeTicks snapshot_time,
    TimeTicks deadline_ignore_threshold)
    : snapshot_time_(snapshot_time) {
  std::vector<WatchStateCopy> hung_copies;
  for (const auto& state : watch_states) {
    TimeTicks deadline = state->GetDeadline();
    // A thread still inside the hang reported last holds back any new
    // report until it is out.
    if (deadline <= deadline_ignore_threshold) {
      hung_copies.clear();
      break;
    }
    if (deadline <= snapshot_time)
      hung_copies.push_back({deadline, state->GetThreadID()});
  }
  hung_watch_state_copies_ = std::move(hung_copies);
  SortByDeadline();
}

HangWatcher::WatchStateSnapShot::WatchStateSnapShot(
    TimeTicks snapshot_time,
    std::vector<WatchStateCopy> hung_copies)
    : snapshot_time_(snapshot_time),
      hung_watch_state_copies_(std::move(hung_copies)) {
  SortByDeadline();
}

void HangWatcher::WatchStateSnapShot::SortByDeadline() {
  std::stable_sort(hung_watch_state_copies_.begin(),
                   hung_watch_state_copies_.end(),
                   [](const WatchStateCopy& a, const WatchStateCopy& b) {
                     return a.deadline < b.deadline;
                   });
}

HangWatcher::HangWatcher()
    : should_monitor_(WaitableEvent::ResetPolicy::AUTOMATIC,
                      WaitableEvent::InitialState::NOT_SIGNALED),
      thread_(this, "HangWatcher"),
      tick_clock_(DefaultTickClock::GetInstance()) {
  // The watcher waits on it only between passes: those waits are not the
  // blocking calls of a unit of work.
  should_monitor_.MarkUsedOnlyWhileIdle();

  HangWatcher* previous = g_instance.exchange(this, std::memory_order_acq_rel);
  DCHECK(!previous) << "Only one HangWatcher can exist at a time.";

  Start();
}

HangWatcher::~HangWatcher() {
  g_instance.store(nullptr, std::memory_order_release);
  Stop();
  DCHECK(IsWatchListEmpty()) << "A thread is still registered.";
}

// static
HangWatcher* HangWatcher::GetInstance() {
  return g_instance.load(std::memory_order_acquire);
}

HangWatcher::ThreadRegistration HangWatcher::RegisterThread() {
  AutoLock auto_lock(watch_state_lock_);
  watch_states_.push_back(
      internal::HangWatchState::CreateHangWatchStateForCurrentThread());
  // The watcher sleeps without a time-out while nothing is watched.
  if (watch_states_.size() == 1)
    should_monitor_.Signal();
  return ThreadRegistration(BindOnce(&UnregisterCurrentThread));
}

void HangWatcher::UnregisterThread() {
  AutoLock auto_lock(watch_state_lock_);
  internal::HangWatchState* current = CurrentHangWatchState();
  auto it = std::find_if(
      watch_states_.begin(), watch_states_.end(),
      [current](const std::unique_ptr<internal::HangWatchState>& state) {
        return state.get() == current;
      });
  if (!current || it == watch_states_.end())
    return;
  // Destroying the state clears the thread's slot.
  watch_states_.erase(it);
}

bool HangWatcher::IsWatchListEmpty() {
  AutoLock auto_lock(watch_state_lock_);
  return watch_states_.empty();
}

void HangWatcher::BlockIfCaptureInProgress() {
  if (capture_in_progress_.load(std::memory_order_acquire))
    AutoLock wait_for_capture(capture_lock_);
}

// static
std::string HangWatcher::PrepareHungThreadListCrashKey(
    const WatchStateSnapShot& snapshot) {
  std::string list;
  // Most overdue first, so that the threads that hang longest are listed
  // when not all fit.
  for (const WatchStateSnapShot::WatchStateCopy& copy :
       snapshot.GetHungWatchStateCopies()) {
    std::string fragment =
        NumberToString(static_cast<uint32_t>(copy.thread_id)) + "|";
    if (list.size() + fragment.size() >= kHungThreadListMaxLength)
      break;
    list += fragment;
  }
  return list;
}

void HangWatcher::SetAfterMonitorClosureForTesting(RepeatingClosure closure) {
  after_monitor_closure_for_testing_ = std::move(closure);
}

void HangWatcher::SetOnHangClosureForTesting(RepeatingClosure closure) {
  on_hang_closure_for_testing_ = std::move(closure);
}

void HangWatcher::SetAfterWaitCallbackForTesting(
    RepeatingCallback<void(TimeTicks)> callback) {
  after_wait_callback_for_testing_ = std::move(callback);
}

void HangWatcher::SetMonitoringPeriodForTesting(TimeDelta period) {
  monitor_period_ = period;
}

void HangWatcher::SetTickClockForTesting(const TickClock* tick_clock) {
  tick_clock_ = tick_clock;
}

void HangWatcher::StopMonitoringForTesting() {
  keep_monitoring_.store(false, std::memory_order_relaxed);
}

void HangWatcher::SignalMonitorEventForTesting() {
  should_monitor_.Signal();
}

HangWatcher::WatchStateSnapShot
HangWatcher::GrabWatchStateSnapshotForTesting() {
  AutoLock auto_lock(watch_state_lock_);
  return WatchStateSnapShot(watch_states_, TimeTicks::Now(),
                            deadline_ignore_threshold_);
}

void HangWatcher::Run() {
  while (keep_monitoring_.load(std::memory_order_relaxed)) {
    if (IsWatchListEmpty()) {
      should_monitor_.Wait();
    } else {
      Monitor();
      if (after_monitor_closure_for_testing_)
        after_monitor_closure_for_testing_.Run();
    }

    if (keep_monitoring_.load(std::memory_order_relaxed))
      Wait();
  }
}

void HangWatcher::Start() {
  thread_.Start();
}

void HangWatcher::Stop() {
  keep_monitoring_.store(false, std::memory_order_relaxed);
  should_monitor_.Signal();
  thread_.Join();
}

void HangWatcher::Wait() {
  for (;;) {
    TimeTicks time_before_wait = tick_clock_->NowTicks();
    bool was_signaled = should_monitor_.TimedWait(monitor_period_);
    if (after_wait_callback_for_testing_)
      after_wait_callback_for_testing_.Run(time_before_wait);
    TimeTicks time_after_wait = tick_clock_->NowTicks();

    if (time_after_wait - time_before_wait <=
        monitor_period_ + kWaitDriftTolerance) {
      return;
    }

    // The wait overran its period: the machine most likely slept, and the
    // deadlines open now passed during the sleep, not in a hang. Threads
    // outside any scope (the maximum deadline) have nothing open; counting
    // them would silence the watcher for good.
    {
      AutoLock auto_lock(watch_state_lock_);
      TimeTicks latest_deadline;
      for (const auto& state : watch_states_) {
        TimeTicks deadline = state->GetDeadline();
        if (!deadline.is_max() && deadline > latest_deadline)
          latest_deadline = deadline;
      }
      deadline_ignore_threshold_ = latest_deadline;
    }

    if (was_signaled)
      return;
  }
}

void HangWatcher::Monitor() {
  AutoLock auto_lock(watch_state_lock_);
  if (watch_states_.empty())
    return;

  TimeTicks now = TimeTicks::Now();
  for (const auto& state : watch_states_) {
    TimeTicks deadline = state->GetDeadline();
    if (deadline > deadline_ignore_threshold_ && deadline < now) {
      CaptureHang(now);
      return;
    }
  }
}

void HangWatcher::CaptureHang(TimeTicks capture_time) {
  capture_in_progress_.store(true, std::memory_order_release);
  {
    AutoLock capture_lock(capture_lock_);

    WatchStateSnapShot snapshot(watch_states_, capture_time,
                                deadline_ignore_threshold_);
    std::string list = PrepareHungThreadListCrashKey(snapshot);

    // An empty list means the hung threads left their scopes meanwhile, or
    // a hang already reported still goes on: nothing new to record.
    if (!list.empty()) {
      debug::SetCrashKeyString(HungThreadListCrashKey(), list);
      TimeTicks latest_hung_deadline =
          snapshot.GetHungWatchStateCopies().back().deadline;

      if (on_hang_closure_for_testing_)
        on_hang_closure_for_testing_.Run();
      else
        RecordHang();

      // Reported once: a new hang is reported only when every deadline
      // open now is later than this one.
      deadline_ignore_threshold_ = latest_hung_deadline;
    }

    capture_in_progress_.store(false, std::memory_order_release);
    if (!list.empty())
      debug::ClearCrashKeyString(HungThreadListCrashKey());
  }
}

void HangWatcher::RecordHang() {
  debug::DumpWithoutCrashing();
}

}  // namespace base
