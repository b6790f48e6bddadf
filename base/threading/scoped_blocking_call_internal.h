// The machinery under ScopedBlockingCall: the blocking type, the per-thread
// BlockingObserver, the scope core shared by both scope kinds, and the I/O
// jank monitor, which counts per minute the one-second intervals in which
// some outermost blocking call had been blocking for at least a second.
//
// The jank monitor is off until an embedder installs a reporting callback
// with IOJankMonitoringWindow::SetReportingCallback.
#ifndef BASE_THREADING_SCOPED_BLOCKING_CALL_INTERNAL_H_
#define BASE_THREADING_SCOPED_BLOCKING_CALL_INTERNAL_H_

#include <stdint.h>

#include <atomic>

#include "base/callback.h"
#include "base/debug/activity_tracker.h"
#include "base/lazy_instance.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/threading/thread_local.h"
#include "base/time/time.h"

namespace base {

enum class BlockingType {
  // The call may block (a file read that may hit the cache).
  MAY_BLOCK,
  // The call will block (a wait for a process).
  WILL_BLOCK,
};

// Told about the outermost blocking scopes of the thread it is installed
// on, on that thread.
class BlockingObserver {
 public:
  virtual ~BlockingObserver() = default;

  virtual void BlockingStarted(BlockingType blocking_type) = 0;
  // A MAY_BLOCK scope was joined by a nested WILL_BLOCK scope.
  virtual void BlockingTypeUpgraded() = 0;
  virtual void BlockingEnded() = 0;
};

// Installs the calling thread's observer (not owned).
void SetBlockingObserverForCurrentThread(BlockingObserver* blocking_observer);
void ClearBlockingObserverForCurrentThread();

namespace internal {

enum class BlockingCallKind { REGULAR, BASE_SYNC_PRIMITIVES };

// One minute of jank counts: bucket i counts the outermost blocking calls
// that were blocking during second i of the window. When its last
// reference goes, a window that was not canceled reports (janky intervals,
// total janks) through the reporting callback.
class IOJankMonitoringWindow
    : public RefCountedThreadSafe<IOJankMonitoringWindow> {
 public:
  static constexpr int kNumIntervals = 60;
  static constexpr TimeDelta kIOJankInterval = TimeDelta::FromSeconds(1);
  static constexpr TimeDelta kMonitoringWindow =
      TimeDelta::FromSeconds(kNumIntervals);
  // A gap of this much after a window's due end cancels it.
  static constexpr TimeDelta kTimeDiscrepancyTimeout =
      TimeDelta::FromSeconds(10);

  explicit IOJankMonitoringWindow(TimeTicks start_time);
  IOJankMonitoringWindow(const IOJankMonitoringWindow&) = delete;
  IOJankMonitoringWindow& operator=(const IOJankMonitoringWindow&) = delete;

  using IOJankReportingCallback =
      RepeatingCallback<void(int janky_intervals_per_minute,
                             int total_janks_per_minute)>;

  // Turns the monitor on (or replaces its callback); the first window
  // starts at once.
  static void SetReportingCallback(IOJankReportingCallback reporting_callback);

  // The window that covers `recent_now`, starting a new one when it is due;
  // null while the monitor is off.
  static scoped_refptr<IOJankMonitoringWindow> MonitorNextJankWindowIfNecessary(
      TimeTicks recent_now);

  // Records one finished outermost blocking call that began in this window.
  void AddJank(TimeTicks call_start, TimeTicks call_end);

  // Drops the current window (which may report) and turns the monitor off.
  static void CancelMonitoringForTesting();

  // Whether a reporting callback is installed; read without a lock by every
  // blocking scope.
  static bool IsMonitoringEnabled() {
    return monitoring_enabled_.load(std::memory_order_relaxed);
  }

 private:
  friend class RefCountedThreadSafe<IOJankMonitoringWindow>;
  ~IOJankMonitoringWindow();

  // Set with the reporting callback, under the jank lock. Scopes test it
  // before they read the clock or take the jank lock: with the monitor off
  // a monitored call would hold no window anyway.
  static constinit inline std::atomic<bool> monitoring_enabled_{false};

  Lock intervals_lock_;
  uint64_t intervals_jank_count_[kNumIntervals] GUARDED_BY(
      intervals_lock_) = {};
  const TimeTicks start_time_;
  // The window after this one, so that a long call can carry its count
  // over. Set under the jank lock; read under it too while the window is
  // alive.
  scoped_refptr<IOJankMonitoringWindow> next_;
  // Set under the jank lock, before the window can end.
  bool canceled_ = false;
};

class UncheckedScopedBlockingCall;

// The calling thread's observer and its innermost open scope, each in a
// thread-local slot created on first use and never destroyed. Both read as
// null on a thread that never set them.
inline constinit LazyInstance<ThreadLocalPointer<BlockingObserver>>
    g_blocking_observer_for_thread;
inline constinit LazyInstance<ThreadLocalPointer<UncheckedScopedBlockingCall>>
    g_last_scoped_blocking_call_for_thread;

inline ThreadLocalPointer<BlockingObserver>& BlockingObserverForThread() {
  return g_blocking_observer_for_thread.Get();
}
inline ThreadLocalPointer<UncheckedScopedBlockingCall>&
LastScopedBlockingCallForThread() {
  return g_last_scoped_blocking_call_for_thread.Get();
}

// The activity id every blocking-call scope records.
inline constexpr uint32_t kActivityBlockingId = 0x11BE9915;

// The core shared by ScopedBlockingCall and
// ScopedBlockingCallWithBaseSyncPrimitives. Scopes nest strictly on one
// thread; only the outermost one of a nest talks to the observer and only
// an outermost REGULAR, non-will-block one is monitored for jank.
//
// Every file operation opens one, so the common case is inline: a lone
// scope on a thread without an observer, while the jank monitor is off,
// reads its two slots, writes one on opening and one on closing, and does
// nothing else.
class UncheckedScopedBlockingCall {
 public:
  UncheckedScopedBlockingCall(const Location& from_here,
                              BlockingType blocking_type,
                              BlockingCallKind blocking_call_kind)
      : UncheckedScopedBlockingCall(from_here,
                                    blocking_type,
                                    blocking_call_kind,
                                    LastScopedBlockingCallForThread()) {}
  UncheckedScopedBlockingCall(const UncheckedScopedBlockingCall&) = delete;
  UncheckedScopedBlockingCall& operator=(const UncheckedScopedBlockingCall&) =
      delete;
  ~UncheckedScopedBlockingCall() {
    if (blocking_observer_ || monitored_call_.window) [[unlikely]] {
      ReportClosing();
      return;
    }
    // Nothing here can touch errno: a slot write on a thread that has its
    // slot vector (this scope's opening made it) is a plain store.
    LastScopedBlockingCallForThread().Set(previous_scope_);
  }

 private:
  UncheckedScopedBlockingCall(
      const Location& from_here,
      BlockingType blocking_type,
      BlockingCallKind blocking_call_kind,
      ThreadLocalPointer<UncheckedScopedBlockingCall>& last_scope_slot)
      : blocking_observer_(BlockingObserverForThread().Get()),
        previous_scope_(last_scope_slot.Get()),
        is_will_block_(blocking_type == BlockingType::WILL_BLOCK ||
                       (previous_scope_ && previous_scope_->is_will_block_)),
        scoped_activity_(from_here.program_counter(),
                         0,
                         kActivityBlockingId,
                         0) {
    last_scope_slot.Set(this);
    if (blocking_observer_ || previous_scope_ ||
        IOJankMonitoringWindow::IsMonitoringEnabled()) [[unlikely]] {
      ReportOpened(blocking_type, blocking_call_kind);
    }
    if (scoped_activity_.IsRecorded()) [[unlikely]]
      RecordActivityUserData(blocking_type);
  }

  // The rest of the opening, for a nested scope, a thread with an observer
  // or a running jank monitor.
  void ReportOpened(BlockingType blocking_type,
                    BlockingCallKind blocking_call_kind);
  // The whole closing, for a scope that has an observer to tell or a
  // monitored call to end; leaves errno as it found it.
  void ReportClosing();
  // When the call began and how it blocks, in the activity's user data, for
  // a reader of the activity record.
  void RecordActivityUserData(BlockingType blocking_type);

  // A monitored outermost call: when it started and the window it counts
  // in. `window` holds a reference, taken at the opening and given back at
  // the closing, or earlier when a nested will-block or sync-primitive scope
  // cancels the call, which then counts nothing. Null while no call is
  // monitored: a raw pointer keeps the inline closing free of a release.
  struct JankMonitoredCall {
    TimeTicks call_start;
    IOJankMonitoringWindow* window = nullptr;
  };

  BlockingObserver* const blocking_observer_;
  // The scope that was innermost when this one opened; null when this one
  // is outermost.
  UncheckedScopedBlockingCall* const previous_scope_;
  // Inherited inward: a scope nested in a WILL_BLOCK scope will block too.
  const bool is_will_block_;
  debug::ScopedActivity scoped_activity_;
  JankMonitoredCall monitored_call_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_THREADING_SCOPED_BLOCKING_CALL_INTERNAL_H_
