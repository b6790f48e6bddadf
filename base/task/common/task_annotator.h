// TaskAnnotator: the pair of hooks every scheduler calls around a task's
// life. WillQueueTask runs when a task is queued (its flow trace event, and
// the ancestry it inherits from the task that posts it); RunTask runs it
// (trace events, the thread's current-task record that the task trace and
// fatal logs read, and a record on the stack for crash dumps).
//
//   TaskAnnotator annotator;                 // one per scheduler
//   annotator.WillQueueTask("MyScheduler PostTask", &pending, "queue");
//   ...
//   annotator.RunTask("MyScheduler RunTask", &pending);
#ifndef BASE_TASK_COMMON_TASK_ANNOTATOR_H_
#define BASE_TASK_COMMON_TASK_ANNOTATOR_H_

#include <stdint.h>

#include <memory>

namespace base {

struct PendingTask;

class TaskAnnotator {
 public:
  // A test hook told about every task just before it runs.
  class ObserverForTesting {
   public:
    virtual void BeforeRunTask(const PendingTask* pending_task) = 0;

   protected:
    virtual ~ObserverForTesting() = default;
  };

  // Opened while handling an IPC message: tasks posted from the running
  // task inside the scope carry `ipc_hash`. Outside any task the scope only
  // hides itself from CurrentTaskForThread.
  class ScopedSetIpcHash {
   public:
    explicit ScopedSetIpcHash(uint32_t ipc_hash);
    ScopedSetIpcHash(const ScopedSetIpcHash&) = delete;
    ScopedSetIpcHash& operator=(const ScopedSetIpcHash&) = delete;
    ~ScopedSetIpcHash();

   private:
    std::unique_ptr<PendingTask> dummy_pending_task_;
    uint32_t old_ipc_hash_ = 0;
  };

  TaskAnnotator();
  TaskAnnotator(const TaskAnnotator&) = delete;
  TaskAnnotator& operator=(const TaskAnnotator&) = delete;
  ~TaskAnnotator();

  // The task running on the calling thread, or null.
  static const PendingTask* CurrentTaskForThread();

  // Called once the task has its sequence number. Fills in the ancestry
  // from the running task unless the task already has one.
  void WillQueueTask(const char* trace_event_name,
                     PendingTask* pending_task,
                     const char* task_queue_name);

  // Runs the task's closure (leaving it null) with the task recorded as the
  // thread's current task.
  void RunTask(const char* trace_event_name, PendingTask* pending_task);

  // The sequence number in the high half, this annotator's address in the
  // low half: unique enough to tie a task's post to its run in a trace.
  uint64_t GetTaskTraceID(const PendingTask& task) const;

  // Not synchronised: install before tasks run, clear after.
  static void RegisterObserverForTesting(ObserverForTesting* observer);
  static void ClearObserverForTesting();
};

}  // namespace base

#endif  // BASE_TASK_COMMON_TASK_ANNOTATOR_H_
