// TaskTracker: the thread pool's gatekeeper and the place where pool tasks
// run. It decides whether a task may be posted, whether a ripe delayed task
// may still be queued, whether a task source may be queued and whether a
// source's next task may run, by the task's shutdown behaviour and whether
// shutdown has started; it counts the work that blocks shutdown so that
// Shutdown waits exactly for it; it runs each task in the context its
// source asks for (sequence token, priority, sequence-local storage,
// current runner and executor) with its trace events; and it keeps the
// count of incomplete sources that the pool's flushes wait on and the run
// policy by which the pool pauses best-effort or all work.
//
//   TaskTracker tracker("Browser");
//   if (tracker.WillPostTask(&task, behavior)) ... queue it ...
//   RegisteredTaskSource source = tracker.RegisterTaskSource(sequence);
//   ... a worker: source = tracker.RunAndPopNextTask(std::move(source));
//   tracker.StartShutdown();
//   tracker.CompleteShutdown();  // returns once BLOCK_SHUTDOWN work ran
#ifndef BASE_TASK_THREAD_POOL_TASK_TRACKER_H_
#define BASE_TASK_THREAD_POOL_TASK_TRACKER_H_

#include <stdint.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/strings/string_piece.h"
#include "base/synchronization/condition_variable.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/common/task_annotator.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_source.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/thread_annotations.h"
#include "base/threading/sequence_token.h"
#include "base/time/time.h"
#include "base/trace_event/trace_arguments.h"

namespace base {

class HistogramBase;

namespace internal {

// The "task_info" argument of a task's trace event: its priority, its
// execution mode and, for a sequence, its token, as one JSON object.
class TaskTracingInfo : public trace_event::ConvertableToTraceFormat {
 public:
  TaskTracingInfo(const TaskTraits& task_traits,
                  const char* execution_mode,
                  const SequenceToken& sequence_token);
  ~TaskTracingInfo() override;

  void AppendAsTraceFormat(std::string* out) const override;

 private:
  const TaskTraits task_traits_;
  const char* const execution_mode_;
  const SequenceToken sequence_token_;
};

class TaskTracker {
 public:
  // Which priorities may run; the pool's fences and best-effort switch set
  // it.
  enum class CanRunPolicy : int32_t {
    kAll = 0,
    kForegroundOnly = 1,
    kNone = 2,
  };

  // An empty label records no histograms.
  explicit TaskTracker(StringPiece histogram_label);
  TaskTracker(const TaskTracker&) = delete;
  TaskTracker& operator=(const TaskTracker&) = delete;
  // Waits until every TrackedRef to the tracker is gone.
  virtual ~TaskTracker();

  // Admission at post time. After shutdown has started only an immediate
  // BLOCK_SHUTDOWN task is admitted, and none once shutdown is complete
  // (it could never run).
  [[nodiscard]] bool WillPostTask(Task* task,
                                  TaskShutdownBehavior shutdown_behavior);

  // Admission when a task is about to enter its source (at once or when
  // its delay expires): after shutdown has started a delayed task is
  // refused. Logs admitted BEST_EFFORT posts when "log-best-effort-tasks"
  // is set.
  [[nodiscard]] bool WillPostTaskNow(const Task& task, TaskPriority priority);

  // Counts the source as incomplete (and, for BLOCK_SHUTDOWN, as work that
  // blocks shutdown); empty when shutdown refuses it.
  RegisteredTaskSource RegisterTaskSource(scoped_refptr<TaskSource> source);

  // Runs the next task of the source (or clears it when shutdown forbids
  // running it). Returns the registration when the source must be queued
  // again, empty otherwise.
  RegisteredTaskSource RunAndPopNextTask(RegisteredTaskSource task_source);

  // Bit 0 of the state; callable from any thread.
  bool HasShutdownStarted() const;
  bool IsShutdownComplete() const;

  // Starts shutdown: from now on only BLOCK_SHUTDOWN work is admitted and
  // run. False, doing nothing, when shutdown had started already.
  bool StartShutdown();
  // Waits until nothing blocks shutdown any more.
  void CompleteShutdown();

  // Waits until every registered source has been unregistered (or shutdown
  // is complete).
  void FlushForTesting();
  // Runs `flush_callback` once that is so, at once when it already is. A
  // pending callback is replaced.
  void FlushAsyncForTesting(OnceClosure flush_callback);
  bool HasIncompleteTaskSourcesForTesting() const;

  void SetCanRunPolicy(CanRunPolicy can_run_policy);
  CanRunPolicy GetCanRunPolicy() const {
    return can_run_policy_.load(std::memory_order_relaxed);
  }
  bool CanRunPriority(TaskPriority priority) const;

  int GetNumTasksRun() const {
    return num_tasks_run_.load(std::memory_order_relaxed);
  }
  // Samples for a heartbeat probe posted at `posted_time` when the tracker
  // had run `num_tasks_run_when_posted` tasks.
  void RecordHeartbeatLatencyAndTasksRunWhileQueuingHistograms(
      TaskPriority priority,
      TimeTicks posted_time,
      int num_tasks_run_when_posted) const;

  TrackedRef<TaskTracker> GetTrackedRef() {
    return tracked_ref_factory_.GetTrackedRef();
  }

 protected:
  // Runs `task` of `task_source` with the context the source asks for.
  // Overridden to wrap it in more context.
  virtual void RunTask(Task task,
                       TaskSource* task_source,
                       const TaskTraits& traits);

 private:
  friend class RegisteredTaskSource;

  // Called by the registration's destruction; hands the reference back.
  scoped_refptr<TaskSource> UnregisterTaskSource(
      scoped_refptr<TaskSource> task_source);

  // Shutdown accounting for one source registration or one SKIP_ON_SHUTDOWN
  // run: true when admitted (and counted where it must be).
  bool BeforeQueueTaskSource(TaskShutdownBehavior shutdown_behavior);
  bool BeforeRunTask(TaskShutdownBehavior shutdown_behavior);
  void AfterRunTask(TaskShutdownBehavior shutdown_behavior);

  // Each adds or removes one item that blocks shutdown; the removal that
  // leaves none while shutdown has started signals the shutdown event.
  // The addition is refused (false) once shutdown has started, or, with
  // `after_shutdown_start`, only once nothing blocks it any more: shutdown
  // is then complete or about to be, and nothing would wait for the item.
  [[nodiscard]] bool TryIncrementNumItemsBlockingShutdown(
      bool after_shutdown_start);
  void DecrementNumItemsBlockingShutdown();
  void DecrementNumIncompleteTaskSources();
  void SignalShutdownEventLockRequired()
      EXCLUSIVE_LOCKS_REQUIRED(shutdown_lock_);
  void CallFlushCallbackForTesting();

  // Each a distinct frame, so a crash stack shows the task's behaviour.
  void RunContinueOnShutdown(Task& task);
  void RunSkipOnShutdown(Task& task);
  void RunBlockShutdown(Task& task);
  void RunTaskWithShutdownBehavior(Task& task,
                                   TaskShutdownBehavior shutdown_behavior);

  HistogramBase* GetHistogramForPriority(
      const std::array<HistogramBase*, 3>& histograms,
      TaskPriority priority) const;

  TaskAnnotator task_annotator_;

  const std::string histogram_label_;
  const bool has_log_best_effort_tasks_switch_;

  // Bit 0: shutdown has started. The rest (value >> 1): the items blocking
  // shutdown, each added as 2. Changed only by atomic adds, so a count
  // racing with StartShutdown either comes first (and is waited for) or
  // sees bit 0.
  std::atomic<uint32_t> state_{0};

  std::atomic<int32_t> num_incomplete_task_sources_{0};

  std::atomic<CanRunPolicy> can_run_policy_{CanRunPolicy::kAll};

  mutable Lock flush_lock_;
  ConditionVariable flush_cv_;
  OnceClosure flush_callback_for_testing_ GUARDED_BY(flush_lock_);

  mutable Lock shutdown_lock_;
  // Made by StartShutdown; signalled once nothing blocks shutdown.
  mutable std::optional<WaitableEvent> shutdown_event_
      GUARDED_BY(shutdown_lock_);
  // Mirrors the event being signalled, set under the shutdown lock: every
  // worker asks after each task, which must not take a shared lock.
  std::atomic<bool> shutdown_complete_{false};

  std::atomic<int32_t> num_tasks_run_{0};

  // Indexed by priority; all null without a label.
  std::array<HistogramBase*, 3> task_latency_histograms_ = {};
  std::array<HistogramBase*, 3> heartbeat_latency_histograms_ = {};
  std::array<HistogramBase*, 3> num_tasks_run_while_queuing_histograms_ = {};

  // Last: destroyed first, waiting for the references workers hold.
  TrackedRefFactory<TaskTracker> tracked_ref_factory_{this};
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_TASK_TRACKER_H_
