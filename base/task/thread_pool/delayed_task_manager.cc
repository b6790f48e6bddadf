/*
 * Keeps delayed tasks ordered by run time and hands each to its callback once it is due. Adding a
 * task, starting, or processing ripe tasks picks the earliest task under queue_lock_ and, if it
 * has no wake-up yet, posts one to the service thread after the lock is released. That wake-up
 * runs ProcessRipeTasks, which takes out what is due and arranges the next one. Tasks added before
 * Start wait in the queue.
 */
#include "base/task/thread_pool/delayed_task_manager.h"

#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/check.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/task_runner.h"
#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"

namespace base {
namespace internal {

DelayedTaskManager::DelayedTask::DelayedTask() = default;

DelayedTaskManager::DelayedTask::DelayedTask(
    Task task_in,
    PostTaskNowCallback callback_in,
    scoped_refptr<TaskRunner> task_runner_in)
    : task(std::move(task_in)),
      callback(std::move(callback_in)),
      task_runner(std::move(task_runner_in)) {}

DelayedTaskManager::DelayedTask::DelayedTask(DelayedTask&& other) noexcept =
    default;

DelayedTaskManager::DelayedTask& DelayedTaskManager::DelayedTask::operator=(
    DelayedTask&& other) noexcept = default;

DelayedTaskManager::DelayedTask::~DelayedTask() = default;

// Equal run times fall back to sequence_order, so of two tasks due together, number 4 comes out
// before number 5.
bool DelayedTaskManager::DelayedTask::operator>(
    const DelayedTask& other) const {
  if (task.delayed_run_time != other.task.delayed_run_time)
    return task.delayed_run_time > other.task.delayed_run_time;
  return task.sequence_order > other.task.sequence_order;
}

// The closure holds a bare pointer to this manager, which must therefore outlive any wake-up still
// able to run. A null clock selects the default one.
DelayedTaskManager::DelayedTaskManager(const TickClock* tick_clock)
    : process_ripe_tasks_closure_(
          BindRepeating(&DelayedTaskManager::ProcessRipeTasks,
                        Unretained(this))),
      tick_clock_(tick_clock ? tick_clock : DefaultTickClock::GetInstance()) {
  AutoLock auto_lock(queue_lock_);
  delayed_task_queue_.reserve(4);
}

DelayedTaskManager::~DelayedTaskManager() = default;

void DelayedTaskManager::Start(
    scoped_refptr<SequencedTaskRunner> service_thread_task_runner) {
  DCHECK(service_thread_task_runner);
  TimeTicks process_ripe_tasks_time;
  {
    AutoLock auto_lock(queue_lock_);
    DCHECK(!service_thread_task_runner_);
    service_thread_task_runner_ = service_thread_task_runner;
    // Tasks queued before Start have no wake-up yet. One for the earliest is enough, since
    // ProcessRipeTasks arranges the next.
    process_ripe_tasks_time = GetTimeToScheduleProcessRipeTasksLockRequired();
  }
  ScheduleProcessRipeTasksOnServiceThread(process_ripe_tasks_time,
                                          service_thread_task_runner);
}

void DelayedTaskManager::AddDelayedTask(
    Task task,
    PostTaskNowCallback post_task_now_callback,
    scoped_refptr<TaskRunner> task_runner) {
  CHECK(task.task);
  DCHECK(!task.delayed_run_time.is_null());
  TimeTicks process_ripe_tasks_time;
  scoped_refptr<SequencedTaskRunner> service_thread_task_runner;
  {
    AutoLock auto_lock(queue_lock_);
    delayed_task_queue_.insert(DelayedTask(std::move(task),
                                           std::move(post_task_now_callback),
                                           std::move(task_runner)));
    if (!service_thread_task_runner_)
      return;
    // Yields a time only if the earliest task lacks a wake-up. With one posted for 10 s, adding a
    // task for 12 s posts nothing, while one for 5 s posts a second wake-up.
    process_ripe_tasks_time = GetTimeToScheduleProcessRipeTasksLockRequired();
    service_thread_task_runner = service_thread_task_runner_;
  }
  ScheduleProcessRipeTasksOnServiceThread(process_ripe_tasks_time,
                                          service_thread_task_runner);
}

// May find nothing due: if the wake-up for 5 s runs late, at 11 s, it also takes the task due at
// 10 s, and the later wake-up has no work.
void DelayedTaskManager::ProcessRipeTasks() {
  std::vector<DelayedTask> ripe_delayed_tasks;
  TimeTicks process_ripe_tasks_time;
  scoped_refptr<SequencedTaskRunner> service_thread_task_runner;
  {
    AutoLock auto_lock(queue_lock_);
    const TimeTicks now = tick_clock_->NowTicks();
    while (!delayed_task_queue_.empty() &&
           delayed_task_queue_.top().task.delayed_run_time <= now) {
      ripe_delayed_tasks.push_back(delayed_task_queue_.pop());
    }
    // The new earliest task may have been added behind an earlier one and so have no wake-up;
    // without this step it could stay in the queue.
    process_ripe_tasks_time = GetTimeToScheduleProcessRipeTasksLockRequired();
    service_thread_task_runner = service_thread_task_runner_;
  }
  ScheduleProcessRipeTasksOnServiceThread(process_ripe_tasks_time,
                                          service_thread_task_runner);

  // In the order taken; each entry (and its runner reference) goes right
  // after its task was handed on.
  for (DelayedTask& delayed_task : ripe_delayed_tasks) {
    // Run without queue_lock_, so a callback may add another delayed task.
    std::move(delayed_task.callback).Run(std::move(delayed_task.task));
    delayed_task = DelayedTask();
  }
}

std::optional<TimeTicks> DelayedTaskManager::NextScheduledRunTime() const {
  AutoLock auto_lock(queue_lock_);
  if (delayed_task_queue_.empty())
    return std::nullopt;
  return delayed_task_queue_.top().task.delayed_run_time;
}

// The caller must hold queue_lock_. Max means there is nothing to post.
TimeTicks DelayedTaskManager::GetTimeToScheduleProcessRipeTasksLockRequired() {
  if (delayed_task_queue_.empty() || delayed_task_queue_.top().scheduled)
    return TimeTicks::Max();
  // Only the flag changes: the order stays. The heap hands out const
  // elements; the element itself is not.
  auto& earliest = const_cast<DelayedTask&>(delayed_task_queue_.top());
  // Set under the lock, so two threads adding tasks at once cannot both post a wake-up for this
  // one.
  earliest.scheduled = true;
  return earliest.task.delayed_run_time;
}

void DelayedTaskManager::ScheduleProcessRipeTasksOnServiceThread(
    TimeTicks next_delayed_task_run_time,
    const scoped_refptr<SequencedTaskRunner>& service_thread_task_runner) {
  if (next_delayed_task_run_time.is_max())
    return;
  // An overdue task gets no negative delay: due at 10 s with the clock at 12 s, the -2 s becomes
  // zero.
  const TimeDelta delay = std::max(
      TimeDelta(), next_delayed_task_run_time - tick_clock_->NowTicks());
  service_thread_task_runner->PostDelayedTask(
      FROM_HERE, process_ripe_tasks_closure_, delay);
}

}  // namespace internal
}  // namespace base
