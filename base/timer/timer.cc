/*
 * Posts tasks that lead to a user closure, and reuses a queued task when a restart moves the
 * deadline later. Start stores the closure and goes through Reset, which keeps the queued task or
 * posts another; the task's record then calls RunScheduledTask, which reposts for a remainder or
 * hands over to the subclass's RunUserTask. Timer and record hold raw pointers to each other, so
 * both are cleared before user code runs.
 */
#include "base/timer/timer.h"

#include <utility>

#include "base/bind.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/time/tick_clock.h"

namespace base {
namespace internal {

// The posted task's link to its timer. The posted closure owns it; the
// timer points at it while it is the live task, and either side clears the
// link when it gives up the other, so that neither ever reaches a freed
// object.
class BaseTimerTaskInternal {
 public:
  explicit BaseTimerTaskInternal(TimerBase* timer) : timer_(timer) {}
  BaseTimerTaskInternal(const BaseTimerTaskInternal&) = delete;
  BaseTimerTaskInternal& operator=(const BaseTimerTaskInternal&) = delete;

  // The runner dropped the task unrun (refused the post, or was destroyed
  // with it queued): the timer must not wait for a task that will not come.
  ~BaseTimerTaskInternal() {
    if (timer_) {
      // Copied first, because AbandonScheduledTask clears timer_ through Abandon. It also drops
      // the timer's pointer to this dying record before Stop runs.
      TimerBase* timer = timer_;
      timer->AbandonScheduledTask();
      timer->Stop();
    }
  }

  void Run() {
    if (!timer_)
      return;
    TimerBase* timer = timer_;
    // A null scheduled_task_ lets the timer post a successor, and a null timer_ keeps this
    // record's destructor from stopping a restarted timer or touching one that the user task
    // destroyed.
    timer->scheduled_task_ = nullptr;
    timer_ = nullptr;
    timer->RunScheduledTask();
  }

  void Abandon() { timer_ = nullptr; }

 private:
  TimerBase* timer_;
};

TimerBase::TimerBase() : TimerBase(nullptr) {}

TimerBase::TimerBase(const TickClock* tick_clock) : tick_clock_(tick_clock) {}

TimerBase::TimerBase(const Location& posted_from, TimeDelta delay)
    : TimerBase(posted_from, delay, nullptr) {}

TimerBase::TimerBase(const Location& posted_from,
                     TimeDelta delay,
                     const TickClock* tick_clock)
    : posted_from_(posted_from), delay_(delay), tick_clock_(tick_clock) {}

TimerBase::~TimerBase() {
  // Calling Stop here would reach the pure virtual OnStop, as the derived part is already gone.
  AbandonScheduledTask();
}

void TimerBase::SetTaskRunner(scoped_refptr<SequencedTaskRunner> task_runner) {
  task_runner_.swap(task_runner);
}

void TimerBase::Stop() {
  is_running_ = false;
  OnStop();
}

void TimerBase::Reset() {
  if (!scheduled_task_) {
    PostNewScheduledTask(delay_);
    return;
  }

  // Null for a zero or negative delay, which sorts before a positive time: a queued delayed task
  // is then replaced, a queued immediate one kept.
  desired_run_time_ = delay_ > TimeDelta() ? Now() + delay_ : TimeTicks();

  // The posted task arrives first and reposts for the remainder.
  if (desired_run_time_ >= scheduled_run_time_) {
    // With a task due at 10 s, a restart at 4 s for 10 s wants 14 s and keeps it; one at 1 s for 2
    // s wants 3 s and does not get here. The flag is set again because Stop leaves the task
    // queued, and RunScheduledTask ignores a stopped timer.
    is_running_ = true;
    return;
  }

  AbandonScheduledTask();
  PostNewScheduledTask(delay_);
}

void TimerBase::StartInternal(const Location& posted_from, TimeDelta delay) {
  // The location takes effect with the next post; a reused task keeps the one it was posted with.
  posted_from_ = posted_from;
  delay_ = delay;
  Reset();
}

TimeTicks TimerBase::Now() const {
  return tick_clock_ ? tick_clock_->NowTicks() : TimeTicks::Now();
}

void TimerBase::AbandonScheduledTask() {
  if (scheduled_task_) {
    scheduled_task_->Abandon();
    scheduled_task_ = nullptr;
  }
}

void TimerBase::PostNewScheduledTask(TimeDelta delay) {
  // Set before posting, since a refused post destroys the record at once and so stops the timer;
  // set afterwards, the flag would undo that. Callers ensure that no live record exists, or the
  // old one would still point here.
  is_running_ = true;
  auto* record = new BaseTimerTaskInternal(this);
  scheduled_task_ = record;
  OnceClosure task = BindOnce(&BaseTimerTaskInternal::Run, Owned(record));
  if (delay > TimeDelta()) {
    scheduled_run_time_ = desired_run_time_ = Now() + delay;
    GetTaskRunner()->PostDelayedTask(posted_from_, std::move(task), delay);
  } else {
    scheduled_run_time_ = desired_run_time_ = TimeTicks();
    GetTaskRunner()->PostTask(posted_from_, std::move(task));
  }
}

scoped_refptr<SequencedTaskRunner> TimerBase::GetTaskRunner() {
  return task_runner_ ? task_runner_ : SequencedTaskRunnerHandle::Get();
}

void TimerBase::RunScheduledTask() {
  if (!is_running_)
    return;

  // A restart after this task was posted moved the deadline later.
  if (desired_run_time_ > scheduled_run_time_) {
    // Due at 10 s with a deadline of 14 s, the timer reposts for 4 s, leaving delay_ whole for
    // later resets. If the task ran late, at 15 s, the user task runs at once.
    TimeTicks now = Now();
    if (desired_run_time_ > now) {
      PostNewScheduledTask(desired_run_time_ - now);
      return;
    }
  }

  RunUserTask();
}

}  // namespace internal

// OneShotTimer -------------------------------------------------------------

OneShotTimer::OneShotTimer() = default;
OneShotTimer::OneShotTimer(const TickClock* tick_clock)
    : TimerBase(tick_clock) {}
OneShotTimer::~OneShotTimer() = default;

void OneShotTimer::Start(const Location& posted_from,
                         TimeDelta delay,
                         OnceClosure user_task) {
  user_task_ = std::move(user_task);
  StartInternal(posted_from, delay);
}

void OneShotTimer::OnStop() {
  user_task_.Reset();
}

void OneShotTimer::RunUserTask() {
  // Moved out first because Stop resets user_task_. Stopping after the run instead would cancel a
  // Start made by the closure.
  OnceClosure task = std::move(user_task_);
  Stop();
  // Reset after a Stop finds no closure: the one-shot timer has nothing
  // left to run.
  if (task)
    std::move(task).Run();
}

// RepeatingTimer -----------------------------------------------------------

RepeatingTimer::RepeatingTimer() = default;
RepeatingTimer::RepeatingTimer(const TickClock* tick_clock)
    : TimerBase(tick_clock) {}
RepeatingTimer::RepeatingTimer(const Location& posted_from,
                               TimeDelta delay,
                               RepeatingClosure user_task)
    : TimerBase(posted_from, delay), user_task_(std::move(user_task)) {}
RepeatingTimer::RepeatingTimer(const Location& posted_from,
                               TimeDelta delay,
                               RepeatingClosure user_task,
                               const TickClock* tick_clock)
    : TimerBase(posted_from, delay, tick_clock),
      user_task_(std::move(user_task)) {}
RepeatingTimer::~RepeatingTimer() = default;

void RepeatingTimer::Start(const Location& posted_from,
                           TimeDelta delay,
                           RepeatingClosure user_task) {
  user_task_ = std::move(user_task);
  StartInternal(posted_from, delay);
}

void RepeatingTimer::OnStop() {}

void RepeatingTimer::RunUserTask() {
  // Without a closure, as after Reset on a default-constructed timer, stopping ends the cycle.
  if (!user_task_) {
    Stop();
    return;
  }
  // A copy: the task may restart the timer with another closure, or destroy
  // it.
  RepeatingClosure task = user_task_;
  // Posted before the run, so the period does not include the task's own duration, and a Stop or
  // Start inside the task acts on the new post.
  PostNewScheduledTask(delay());
  task.Run();
}

// RetainingOneShotTimer ----------------------------------------------------

RetainingOneShotTimer::RetainingOneShotTimer() = default;
RetainingOneShotTimer::RetainingOneShotTimer(const TickClock* tick_clock)
    : TimerBase(tick_clock) {}
RetainingOneShotTimer::RetainingOneShotTimer(const Location& posted_from,
                                             TimeDelta delay,
                                             RepeatingClosure user_task)
    : TimerBase(posted_from, delay), user_task_(std::move(user_task)) {}
RetainingOneShotTimer::RetainingOneShotTimer(const Location& posted_from,
                                             TimeDelta delay,
                                             RepeatingClosure user_task,
                                             const TickClock* tick_clock)
    : TimerBase(posted_from, delay, tick_clock),
      user_task_(std::move(user_task)) {}
RetainingOneShotTimer::~RetainingOneShotTimer() = default;

void RetainingOneShotTimer::Start(const Location& posted_from,
                                  TimeDelta delay,
                                  RepeatingClosure user_task) {
  user_task_ = std::move(user_task);
  StartInternal(posted_from, delay);
}

void RetainingOneShotTimer::OnStop() {}

void RetainingOneShotTimer::RunUserTask() {
  RepeatingClosure task = user_task_;
  // Stopped before the run, so that a Reset inside the closure stays in force.
  Stop();
  if (task)
    task.Run();
}

}  // namespace base
