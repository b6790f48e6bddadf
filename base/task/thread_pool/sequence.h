// Sequence: the task source whose tasks run one at a time, in posting
// order. Every pooled runner posts into one: a parallel runner into a fresh
// sequence per task, a sequenced or single-thread runner into its own.
//
//   scoped_refptr<Sequence> sequence = MakeRefCounted<Sequence>(
//       traits, runner, TaskSource::ExecutionMode::kSequenced);
//   Sequence::Transaction transaction(sequence->BeginTransaction());
//   const bool must_queue = transaction.WillPushTask();
//   transaction.PushTask(std::move(task));
//   // must_queue: register the sequence and push it into a priority queue
//
// While it has queued tasks or a worker, a sequence holds one reference on
// the runner that made it, so that a runner its users dropped lives until
// its work has run or been cleared.
#ifndef BASE_TASK_THREAD_POOL_SEQUENCE_H_
#define BASE_TASK_THREAD_POOL_SEQUENCE_H_

#include <atomic>
#include <optional>

#include "base/containers/circular_deque.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_source.h"
#include "base/threading/sequence_local_storage_map.h"
#include "base/threading/sequence_token.h"

namespace base {
namespace internal {

class Sequence : public TaskSource {
 public:
  class Transaction : public TaskSource::Transaction {
   public:
    Transaction(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // True when the next push makes the sequence runnable: it is empty and
    // no worker holds it, so the pusher must register and queue it.
    bool WillPushTask() const;

    // Appends `task`, stamping its queue time. An empty closure is fatal.
    void PushTask(Task task);

    Sequence* sequence() const;

   private:
    friend class Sequence;
    explicit Transaction(Sequence* sequence);
  };

  // `task_runner` may be null (a task posted with no runner).
  Sequence(const TaskTraits& traits,
           TaskRunner* task_runner,
           ExecutionMode execution_mode);
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  Transaction BeginTransaction();

  ExecutionEnvironment GetExecutionEnvironment() override;
  size_t GetRemainingConcurrency() const override;
  TaskSourceSortKey GetSortKey() const override;

  const SequenceToken& token() const { return token_; }

 private:
  ~Sequence() override;

  RunStatus WillRunTask() override;
  Task TakeTask(TaskSource::Transaction* transaction) override;
  bool DidProcessTask(TaskSource::Transaction* transaction) override;
  Task Clear(TaskSource::Transaction* transaction) override;

  // Guarded by the source's lock.
  bool WillPushTaskLockRequired() const;
  bool IsEmptyLockRequired() const { return !front_task_ && queue_.empty(); }
  // Hands over the reference on the runner that the sequence held; null
  // when there is no runner.
  scoped_refptr<TaskRunner> TakeTaskRunnerReferenceLockRequired();

  const SequenceToken token_ = SequenceToken::Create();

  // Guarded by the source's lock. The front task (the next to run) sits in
  // `front_task_` while the ring below is empty when it arrives, the later
  // ones in the ring: most sequences (every parallel post) hold one task at
  // a time, and need no ring buffer of their own then.
  std::optional<Task> front_task_;
  circular_deque<Task> queue_;

  // From WillRunTask to DidProcessTask. Set without the lock (the queue is
  // not empty then, so a pusher's decision does not depend on it) and read
  // under it.
  std::atomic<bool> has_worker_{false};

  // Destroyed before the remaining tasks: declared after the queue.
  SequenceLocalStorageMap sequence_local_storage_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_SEQUENCE_H_
