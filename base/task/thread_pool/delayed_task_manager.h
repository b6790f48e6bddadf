// DelayedTaskManager: holds the pool's delayed tasks until they are ripe.
// It keeps them in one heap ordered by run time and keeps exactly one
// wake-up pending on the service thread for the earliest; when it fires,
// every ripe task is handed back through the callback its poster gave,
// which pushes it into its source as if it had just been posted.
//
//   manager.AddDelayedTask(std::move(task),
//                          BindOnce(&PostTaskNow, sequence), task_runner);
//   manager.Start(service_thread_task_runner);  // earlier adds wait for it
//
// A wake-up is posted only for a task that becomes the earliest and is not
// covered by one already; a later task adds none.
#ifndef BASE_TASK_THREAD_POOL_DELAYED_TASK_MANAGER_H_
#define BASE_TASK_THREAD_POOL_DELAYED_TASK_MANAGER_H_

#include <optional>

#include "base/callback.h"
#include "base/containers/intrusive_heap.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/thread_pool/task.h"
#include "base/thread_annotations.h"
#include "base/time/time.h"

namespace base {

class SequencedTaskRunner;
class TaskRunner;
class TickClock;

namespace internal {

class DelayedTaskManager {
 public:
  // Pushes a ripe task into its source.
  using PostTaskNowCallback = OnceCallback<void(Task task)>;

  // `tick_clock` (not owned) must outlive the manager; null for the default
  // clock.
  explicit DelayedTaskManager(const TickClock* tick_clock = nullptr);
  DelayedTaskManager(const DelayedTaskManager&) = delete;
  DelayedTaskManager& operator=(const DelayedTaskManager&) = delete;
  // Destroys the waiting tasks unrun, with their callbacks and runners.
  ~DelayedTaskManager();

  // From now on wake-ups go to `service_thread_task_runner`; schedules the
  // earliest task added before.
  void Start(scoped_refptr<SequencedTaskRunner> service_thread_task_runner);

  // `task` must have a closure and a run time; `task_runner` is kept alive
  // while the task waits.
  void AddDelayedTask(Task task,
                      PostTaskNowCallback post_task_now_callback,
                      scoped_refptr<TaskRunner> task_runner);

  // On the service thread: hands every ripe task to its callback.
  void ProcessRipeTasks();

  // The earliest run time, or none.
  std::optional<TimeTicks> NextScheduledRunTime() const;

 private:
  struct DelayedTask {
    DelayedTask();
    DelayedTask(Task task,
                PostTaskNowCallback callback,
                scoped_refptr<TaskRunner> task_runner);
    DelayedTask(DelayedTask&& other) noexcept;
    DelayedTask& operator=(DelayedTask&& other) noexcept;
    DelayedTask(const DelayedTask&) = delete;
    DelayedTask& operator=(const DelayedTask&) = delete;
    ~DelayedTask();

    // The heap's order: later run time, then larger order number, below.
    bool operator>(const DelayedTask& other) const;

    // Nobody asks where a delayed task sits.
    void SetHeapHandle(HeapHandle) {}
    void ClearHeapHandle() {}
    HeapHandle GetHeapHandle() const { return HeapHandle::Invalid(); }

    Task task;
    PostTaskNowCallback callback;
    scoped_refptr<TaskRunner> task_runner;
    // A wake-up was posted while this task was the earliest.
    bool scheduled = false;
  };

  // The run time a wake-up must be posted for (marking that task
  // scheduled), or the maximum when none is needed.
  TimeTicks GetTimeToScheduleProcessRipeTasksLockRequired()
      EXCLUSIVE_LOCKS_REQUIRED(queue_lock_);
  void ScheduleProcessRipeTasksOnServiceThread(
      TimeTicks next_delayed_task_run_time,
      const scoped_refptr<SequencedTaskRunner>& service_thread_task_runner);

  const RepeatingClosure process_ripe_tasks_closure_;
  const TickClock* const tick_clock_;

  mutable Lock queue_lock_;
  scoped_refptr<SequencedTaskRunner> service_thread_task_runner_
      GUARDED_BY(queue_lock_);
  IntrusiveHeap<DelayedTask, std::greater<>> delayed_task_queue_
      GUARDED_BY(queue_lock_);
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_DELAYED_TASK_MANAGER_H_
