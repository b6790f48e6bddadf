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

#include <optional>

#include "base/callback.h"
#include "base/debug/activity_tracker.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace base {

class Location;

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
  static scoped_refptr<IOJankMonitoringWindow>
  MonitorNextJankWindowIfNecessary(TimeTicks recent_now);

  // Records one finished outermost blocking call that began in this window.
  void AddJank(TimeTicks call_start, TimeTicks call_end);

  // Drops the current window (which may report) and turns the monitor off.
  static void CancelMonitoringForTesting();

  // Whether a reporting callback is installed; read without a lock by every
  // blocking scope.
  static bool IsMonitoringEnabled();

 private:
  friend class RefCountedThreadSafe<IOJankMonitoringWindow>;
  ~IOJankMonitoringWindow();

  Lock intervals_lock_;
  uint64_t intervals_jank_count_[kNumIntervals] GUARDED_BY(intervals_lock_) =
      {};
  const TimeTicks start_time_;
  // The window after this one, so that a long call can carry its count
  // over. Set under the jank lock; read under it too while the window is
  // alive.
  scoped_refptr<IOJankMonitoringWindow> next_;
  // Set under the jank lock, before the window can end.
  bool canceled_ = false;
};

// The core shared by ScopedBlockingCall and
// ScopedBlockingCallWithBaseSyncPrimitives. Scopes nest strictly on one
// thread; only the outermost one of a nest talks to the observer and only
// an outermost REGULAR, non-will-block one is monitored for jank.
class UncheckedScopedBlockingCall {
 public:
  UncheckedScopedBlockingCall(const Location& from_here,
                              BlockingType blocking_type,
                              BlockingCallKind blocking_call_kind);
  UncheckedScopedBlockingCall(const UncheckedScopedBlockingCall&) = delete;
  UncheckedScopedBlockingCall& operator=(const UncheckedScopedBlockingCall&) =
      delete;
  ~UncheckedScopedBlockingCall();

 private:
  // A monitored outermost call: when it started and the window it counts
  // in. A nested will-block or sync-primitive scope drops the window, and
  // the call then counts nothing.
  struct JankMonitoredCall {
    TimeTicks call_start;
    scoped_refptr<IOJankMonitoringWindow> window;
  };

  BlockingObserver* const blocking_observer_;
  // The scope that was innermost when this one opened; null when this one
  // is outermost.
  UncheckedScopedBlockingCall* const previous_scope_;
  // Inherited inward: a scope nested in a WILL_BLOCK scope will block too.
  const bool is_will_block_;
  debug::ScopedActivity scoped_activity_;
  std::optional<JankMonitoredCall> monitored_call_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_THREADING_SCOPED_BLOCKING_CALL_INTERNAL_H_
