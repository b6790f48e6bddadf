#include "base/message_loop/message_pump_default.h"

#include <mach/mach.h>

#include "base/mac/scoped_nsautorelease_pool.h"

namespace base {

MessagePumpDefault::MessagePumpDefault()
    : event_(WaitableEvent::ResetPolicy::AUTOMATIC,
             WaitableEvent::InitialState::NOT_SIGNALED) {
  // The pump waits only when it has nothing to do: an idle thread is not a
  // blocked one.
  event_.MarkUsedOnlyWhileIdle();
}

MessagePumpDefault::~MessagePumpDefault() = default;

void MessagePumpDefault::Run(Delegate* delegate) {
  // A nested Run ends with keep_running_ false; the enclosing one must go
  // on afterwards.
  const bool outer_keep_running = keep_running_;
  keep_running_ = true;
  mac::ScopedNSAutoreleasePool autorelease_pool;

  Delegate::NextWorkInfo next_work_info = delegate->DoWork();
  while (keep_running_) {
    bool has_more_immediate_work = next_work_info.is_immediate();
    if (!has_more_immediate_work) {
      has_more_immediate_work = delegate->DoIdleWork();
      if (!keep_running_)
        break;
    }

    if (!has_more_immediate_work) {
      delegate->BeforeWait();
      if (next_work_info.delayed_run_time.is_max()) {
        event_.Wait();
      } else {
        // A time already passed gives a non-positive delay, which returns
        // at once.
        event_.TimedWait(next_work_info.delayed_run_time -
                         next_work_info.recent_now);
      }
    }

    autorelease_pool.Recycle();
    next_work_info = delegate->DoWork();
    if (!keep_running_)
      break;
  }
  keep_running_ = outer_keep_running;
}

void MessagePumpDefault::Quit() {
  keep_running_ = false;
}

void MessagePumpDefault::ScheduleWork() {
  event_.Signal();
}

void MessagePumpDefault::ScheduleDelayedWork(
    const TimeTicks& delayed_work_time) {}

void MessagePumpDefault::SetTimerSlack(TimerSlack timer_slack) {
  thread_latency_qos_policy_data_t policy{};
  policy.thread_latency_qos_tier = timer_slack == TIMER_SLACK_MAXIMUM
                                       ? LATENCY_QOS_TIER_3
                                       : LATENCY_QOS_TIER_UNSPECIFIED;
  mach_port_t thread_port = mach_thread_self();
  // Best effort: a thread that keeps its latency tier still works.
  thread_policy_set(thread_port, THREAD_LATENCY_QOS_POLICY,
                    reinterpret_cast<thread_policy_t>(&policy),
                    THREAD_LATENCY_QOS_POLICY_COUNT);
  mach_port_deallocate(mach_task_self(), thread_port);
}

}  // namespace base
