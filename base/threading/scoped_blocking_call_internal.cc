#include "base/threading/scoped_blocking_call_internal.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/post_task.h"
#include "base/task/scoped_set_task_priority_for_current_thread.h"
#include "base/task/thread_pool/environment_config.h"
#include "base/threading/thread_local.h"

namespace base {
namespace {

// The process-wide jank state, created on first use and never destroyed.
struct JankState {
  Lock lock;
  scoped_refptr<internal::IOJankMonitoringWindow> current_window
      GUARDED_BY(lock);
  internal::IOJankMonitoringWindow::IOJankReportingCallback reporting_callback
      GUARDED_BY(lock);
};

JankState& GetJankState() {
  static JankState* const state = new JankState();
  return *state;
}

}  // namespace

void SetBlockingObserverForCurrentThread(BlockingObserver* blocking_observer) {
  internal::BlockingObserverForThread().Set(blocking_observer);
}

void ClearBlockingObserverForCurrentThread() {
  internal::BlockingObserverForThread().Set(nullptr);
}

namespace internal {

// IOJankMonitoringWindow -----------------------------------------------------

IOJankMonitoringWindow::IOJankMonitoringWindow(TimeTicks start_time)
    : start_time_(start_time) {}

IOJankMonitoringWindow::~IOJankMonitoringWindow() {
  // The last reference went: no monitored call that began here is still
  // open, this window is no longer current and its predecessor has ended.
  if (canceled_)
    return;

  int janky_intervals_count = 0;
  int total_jank_count = 0;
  {
    AutoLock auto_lock(intervals_lock_);
    for (uint64_t interval_jank_count : intervals_jank_count_) {
      if (interval_jank_count > 0) {
        ++janky_intervals_count;
        total_jank_count += static_cast<int>(interval_jank_count);
      }
    }
  }

  // Never run with the jank lock held: windows are released outside it.
  IOJankReportingCallback reporting_callback;
  {
    JankState& state = GetJankState();
    AutoLock auto_lock(state.lock);
    reporting_callback = state.reporting_callback;
  }
  if (!reporting_callback.is_null())
    reporting_callback.Run(janky_intervals_count, total_jank_count);
}

// static
void IOJankMonitoringWindow::SetReportingCallback(
    IOJankReportingCallback reporting_callback) {
  {
    JankState& state = GetJankState();
    AutoLock auto_lock(state.lock);
    state.reporting_callback = std::move(reporting_callback);
    monitoring_enabled_.store(!state.reporting_callback.is_null(),
                              std::memory_order_relaxed);
  }
  MonitorNextJankWindowIfNecessary(TimeTicks::Now());
}

// static
void IOJankMonitoringWindow::CancelMonitoringForTesting() {
  JankState& state = GetJankState();
  scoped_refptr<IOJankMonitoringWindow> current_window;
  {
    AutoLock auto_lock(state.lock);
    current_window = std::move(state.current_window);
  }
  // The dropped window may report, with the callback still in place.
  current_window = nullptr;
  AutoLock auto_lock(state.lock);
  state.reporting_callback = IOJankReportingCallback();
  monitoring_enabled_.store(false, std::memory_order_relaxed);
}

// static
scoped_refptr<IOJankMonitoringWindow>
IOJankMonitoringWindow::MonitorNextJankWindowIfNecessary(TimeTicks recent_now) {
  JankState& state = GetJankState();
  scoped_refptr<IOJankMonitoringWindow> new_window;
  // Released only after the jank lock: its end may report.
  scoped_refptr<IOJankMonitoringWindow> previous_window;
  {
    AutoLock auto_lock(state.lock);
    if (state.reporting_callback.is_null())
      return nullptr;

    TimeTicks next_window_start_time =
        state.current_window
            ? state.current_window->start_time_ + kMonitoringWindow
            : recent_now;
    if (next_window_start_time > recent_now)
      return state.current_window;

    // After a long gap (the process was suspended, say) the old window's
    // counts mean nothing: it reports nothing, and the new one starts now.
    if (recent_now - next_window_start_time >= kTimeDiscrepancyTimeout) {
      if (state.current_window)
        state.current_window->canceled_ = true;
      next_window_start_time = recent_now;
    }

    new_window = MakeRefCounted<IOJankMonitoringWindow>(next_window_start_time);
    if (state.current_window && !state.current_window->canceled_)
      state.current_window->next_ = new_window;
    previous_window = std::move(state.current_window);
    state.current_window = new_window;
  }
  // Outside the jank lock: windows keep turning over every 60 s even when
  // no blocking call comes. Without a pool the post is refused and windows
  // turn over when a call reaches past the current one's end.
  ThreadPool::PostDelayedTask(
      Location::CreateFromHere("MonitorNextJankWindowIfNecessary", __FILE__,
                               __LINE__),
      BindOnce([] {
        // The window it returns lives on in the jank state.
        (void)MonitorNextJankWindowIfNecessary(TimeTicks::Now());
      }),
      kMonitoringWindow - (recent_now - new_window->start_time_));
  return new_window;
}

void IOJankMonitoringWindow::AddJank(TimeTicks call_start, TimeTicks call_end) {
  if (call_end - call_start < kIOJankInterval)
    return;

  // Make sure the chain of windows reaches the call's end.
  if (call_end >= start_time_ + kMonitoringWindow)
    MonitorNextJankWindowIfNecessary(call_end);

  int64_t start_interval = (call_start - start_time_).IntDiv(kIOJankInterval);
  int64_t num_intervals = (call_end - call_start).IntDiv(kIOJankInterval);
  // A call that read the clock just before another thread opened this
  // window starts before it: count only the part inside the window.
  if (start_interval < 0) {
    num_intervals += start_interval;
    start_interval = 0;
    if (num_intervals <= 0)
      return;
  }

  scoped_refptr<IOJankMonitoringWindow> current_jank_window = this;
  while (current_jank_window) {
    const int64_t end_interval = start_interval + num_intervals;
    const int64_t capped_end = std::min<int64_t>(end_interval, kNumIntervals);
    {
      AutoLock auto_lock(current_jank_window->intervals_lock_);
      for (int64_t i = start_interval; i < capped_end; ++i)
        ++current_jank_window->intervals_jank_count_[i];
    }
    if (end_interval <= kNumIntervals)
      break;

    // The rest of the call falls in the following windows.
    scoped_refptr<IOJankMonitoringWindow> next;
    {
      AutoLock auto_lock(GetJankState().lock);
      next = current_jank_window->next_;
    }
    // Outside the jank lock: dropping a window may end it, and its end
    // takes the lock.
    current_jank_window = std::move(next);
    start_interval = 0;
    num_intervals = end_interval - kNumIntervals;
  }
}

// UncheckedScopedBlockingCall ------------------------------------------------

void UncheckedScopedBlockingCall::ReportOpened(
    BlockingType blocking_type,
    BlockingCallKind blocking_call_kind) {
  // A best-effort task on a background thread is expected to wait: its
  // calls are not jank.
  const bool is_background_thread =
      GetTaskPriorityForCurrentThread() == TaskPriority::BEST_EFFORT &&
      CanUseBackgroundPriorityForWorkerThread();
  const bool is_monitored_type =
      blocking_call_kind == BlockingCallKind::REGULAR && !is_will_block_;
  if (is_background_thread) {
    // Neither monitored nor cancelling an enclosing monitored call.
  } else if (is_monitored_type && !previous_scope_) {
    if (IOJankMonitoringWindow::IsMonitoringEnabled()) {
      monitored_call_.call_start = TimeTicks::Now();
      monitored_call_.window =
          IOJankMonitoringWindow::MonitorNextJankWindowIfNecessary(
              monitored_call_.call_start)
              .release();
    }
  } else if (!is_monitored_type && previous_scope_ &&
             previous_scope_->monitored_call_.window) {
    // The enclosing call is really a wait: it counts no jank. Giving the
    // reference back may end the window.
    std::exchange(previous_scope_->monitored_call_.window, nullptr)->Release();
  }

  if (blocking_observer_) {
    if (!previous_scope_) {
      blocking_observer_->BlockingStarted(blocking_type);
    } else if (blocking_type == BlockingType::WILL_BLOCK &&
               !previous_scope_->is_will_block_) {
      blocking_observer_->BlockingTypeUpgraded();
    }
  }
}

void UncheckedScopedBlockingCall::RecordActivityUserData(
    BlockingType blocking_type) {
  debug::ActivityUserData& user_data = scoped_activity_.user_data();
  const uint64_t timestamp_us =
      static_cast<uint64_t>(TimeTicks::Now().since_origin().InMicroseconds());
  const uint64_t type = static_cast<uint64_t>(blocking_type);
  user_data.Set("timestamp_us", debug::ActivityUserData::USER_VALUE_UNSIGNED,
                &timestamp_us, sizeof(timestamp_us));
  user_data.Set("blocking_type", debug::ActivityUserData::USER_VALUE_UNSIGNED,
                &type, sizeof(type));
}

void UncheckedScopedBlockingCall::ReportClosing() {
  // The wrapped call's error must survive the bookkeeping below, the jank
  // report included (a window's end runs the reporting callback).
  const int saved_errno = errno;
  errno = 0;
  LastScopedBlockingCallForThread().Set(previous_scope_);
  if (blocking_observer_ && !previous_scope_)
    blocking_observer_->BlockingEnded();

  if (IOJankMonitoringWindow* window =
          std::exchange(monitored_call_.window, nullptr)) {
    window->AddJank(monitored_call_.call_start, TimeTicks::Now());
    window->Release();
  }
  errno = saved_errno;
}

}  // namespace internal
}  // namespace base
