// Hang watching: a thread that registers with the process's HangWatcher
// arms a deadline for each unit of work it does (a HangWatchScope) and
// restores the previous one when the unit ends. The watcher thread,
// "HangWatcher", wakes every 10 seconds; when a registered thread's deadline
// has passed it records a dump without crashing, with the ids of the hung
// threads in the crash key "list-of-hung-threads", and reports that hang
// once. A thread that is not inside a scope (waiting for work) is never hung.
//
//   // On the thread to watch, for as long as it should be watched:
//   HangWatcher::ThreadRegistration registration;
//   if (HangWatcher* watcher = HangWatcher::GetInstance())
//     registration = watcher->RegisterThread();
//   for (;;) {
//     WaitForWork();                 // no scope open: never reported
//     HangWatchScope scope;          // 10 seconds for this unit of work
//     DoWork();
//   }
//
// Scopes on threads that never registered do nothing, so code may open them
// whether or not a watcher exists.
#ifndef BASE_THREADING_HANG_WATCHER_H_
#define BASE_THREADING_HANG_WATCHER_H_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/thread_annotations.h"
#include "base/threading/platform_thread.h"
#include "base/threading/simple_thread.h"
#include "base/time/time.h"

namespace base {

class TickClock;

template <typename T>
class ThreadLocalPointer;

// Arms the calling thread's hang deadline at now + `timeout` for the life
// of the scope, and puts back the deadline it found when it ends, so scopes
// nest. Does nothing on a thread that is not registered with the watcher.
// While the watcher records a hang, a scope that ends on a hung thread waits
// for the record to be complete.
class HangWatchScope {
 public:
  static constexpr TimeDelta kDefaultHangWatchTime = TimeDelta::FromSeconds(10);

  explicit HangWatchScope(TimeDelta timeout = kDefaultHangWatchTime);
  HangWatchScope(const HangWatchScope&) = delete;
  HangWatchScope& operator=(const HangWatchScope&) = delete;
  ~HangWatchScope();

 private:
  // The deadline to put back; null when the thread was not watched when the
  // scope opened.
  TimeTicks previous_deadline_;
};

namespace internal {

// The watch state of one registered thread: its current deadline, written
// by its thread and read by the watcher. The thread finds it through
// GetHangWatchStateForCurrentThread(); the watcher owns it.
class HangWatchState {
 public:
  HangWatchState(const HangWatchState&) = delete;
  HangWatchState& operator=(const HangWatchState&) = delete;
  // Clears the calling thread's slot when it holds this state.
  ~HangWatchState();

  // A state for the calling thread, with no deadline armed (the maximum
  // time), stored in the thread's slot.
  static std::unique_ptr<HangWatchState> CreateHangWatchStateForCurrentThread();

  // The slot through which a thread finds its state; null when the thread
  // is not registered.
  static ThreadLocalPointer<HangWatchState>*
  GetHangWatchStateForCurrentThread();

  TimeTicks GetDeadline() const;
  void SetDeadline(TimeTicks deadline);
  // The deadline is before TimeTicks::Now().
  bool IsOverDeadline() const;

  PlatformThreadId GetThreadID() const { return thread_id_; }

 private:
  HangWatchState();

  // A single 64-bit word in microseconds so that the watcher can read it
  // without a lock; a stale read moves a report by at most one period.
  std::atomic<int64_t> deadline_us_;
  const PlatformThreadId thread_id_;
};

}  // namespace internal

class HangWatcher : public DelegateSimpleThread::Delegate {
 public:
  static constexpr TimeDelta kMonitoringPeriod = TimeDelta::FromSeconds(10);

  // Keeps a thread registered; unregisters it when destroyed, which must
  // happen on the registered thread. Empty when default-constructed.
  class ThreadRegistration {
   public:
    ThreadRegistration() = default;
    explicit ThreadRegistration(OnceClosure unregister);
    ThreadRegistration(ThreadRegistration&&) = default;
    ThreadRegistration& operator=(ThreadRegistration&& other);
    ~ThreadRegistration();

   private:
    OnceClosure unregister_;
  };

  // The overdue states at one moment, most overdue first.
  class WatchStateSnapShot {
   public:
    struct WatchStateCopy {
      TimeTicks deadline;
      PlatformThreadId thread_id;
    };

    // The states whose deadline is at or before `snapshot_time`. Empty when
    // any deadline is at or before `deadline_ignore_threshold`: that
    // deadline belongs to a hang already reported, which is still going on.
    WatchStateSnapShot(
        const std::vector<std::unique_ptr<internal::HangWatchState>>&
            watch_states,
        TimeTicks snapshot_time,
        TimeTicks deadline_ignore_threshold);
    // The given copies, sorted by deadline.
    WatchStateSnapShot(TimeTicks snapshot_time,
                       std::vector<WatchStateCopy> hung_copies);

    TimeTicks snapshot_time() const { return snapshot_time_; }
    const std::vector<WatchStateCopy>& GetHungWatchStateCopies() const {
      return hung_watch_state_copies_;
    }

   private:
    // Earliest deadline (most overdue) first.
    void SortByDeadline();

    TimeTicks snapshot_time_;
    std::vector<WatchStateCopy> hung_watch_state_copies_;
  };

  // Becomes the process's watcher and starts its thread. One at a time.
  HangWatcher();
  HangWatcher(const HangWatcher&) = delete;
  HangWatcher& operator=(const HangWatcher&) = delete;
  // Stops and joins the thread. Every registered thread must have been
  // unregistered before.
  ~HangWatcher() override;

  // The process's watcher, or null when none exists.
  static HangWatcher* GetInstance();

  // Registers the calling thread, which stays watched while the result
  // lives. The first registration wakes the watcher.
  [[nodiscard]] ThreadRegistration RegisterThread();
  // Unregisters the calling thread, destroying its state; nothing when it
  // is not registered. The registration calls it.
  void UnregisterThread();

  bool IsWatchListEmpty();

  // Waits until a hang being recorded has been recorded.
  void BlockIfCaptureInProgress();

  // The text of the crash key: each thread id in decimal followed by "|",
  // in the snapshot's order, as many as fit in 255 characters.
  static std::string PrepareHungThreadListCrashKey(
      const WatchStateSnapShot& snapshot);

  // For tests; the setters are called before the first thread registers.
  // Run on the watcher thread: after each monitoring pass; in place of the
  // dump when a hang is found (with the crash key set); after each wait,
  // given the tick-clock time before it.
  void SetAfterMonitorClosureForTesting(RepeatingClosure closure);
  void SetOnHangClosureForTesting(RepeatingClosure closure);
  void SetAfterWaitCallbackForTesting(
      RepeatingCallback<void(TimeTicks)> callback);
  void SetMonitoringPeriodForTesting(TimeDelta period);
  // The clock that measures the watcher's own waits; not owned.
  void SetTickClockForTesting(const TickClock* tick_clock);
  // Ends the watcher's loop after the current pass.
  void StopMonitoringForTesting();
  // Wakes the watcher from its wait.
  void SignalMonitorEventForTesting();
  // The snapshot the watcher would take now.
  WatchStateSnapShot GrabWatchStateSnapshotForTesting();

 private:
  // The watcher thread's loop.
  void Run() override;

  void Start();
  void Stop();

  // Sleeps one period. A wait that overran it (the machine slept) makes
  // every deadline open at that moment ignored.
  void Wait();

  // Records a hang when a deadline past the ignore threshold has passed.
  void Monitor();
  void CaptureHang(TimeTicks capture_time)
      EXCLUSIVE_LOCKS_REQUIRED(watch_state_lock_);
  void RecordHang();

  TimeDelta monitor_period_ = kMonitoringPeriod;

  std::atomic<bool> keep_monitoring_{true};

  // Wakes the watcher: for the first registration and to stop.
  WaitableEvent should_monitor_;

  Lock watch_state_lock_;
  std::vector<std::unique_ptr<internal::HangWatchState>> watch_states_
      GUARDED_BY(watch_state_lock_);

  DelegateSimpleThread thread_;

  RepeatingClosure after_monitor_closure_for_testing_;
  RepeatingClosure on_hang_closure_for_testing_;
  RepeatingCallback<void(TimeTicks)> after_wait_callback_for_testing_;

  // Held for the whole of a capture; scopes that end on watched threads
  // wait for it while `capture_in_progress_` is set. Taken after
  // `watch_state_lock_`.
  Lock capture_lock_ ACQUIRED_AFTER(watch_state_lock_);
  std::atomic<bool> capture_in_progress_{false};

  const TickClock* tick_clock_;

  // Deadlines at or before it are never reported (again): the latest
  // deadline of the last reported hang, or of the deadlines open when the
  // machine slept.
  TimeTicks deadline_ignore_threshold_ GUARDED_BY(watch_state_lock_);
};

}  // namespace base

#endif  // BASE_THREADING_HANG_WATCHER_H_
