// TaskSource: what the thread pool schedules. A source owns tasks that run
// under one set of traits and one ordering rule; thread groups keep sources
// in priority queues, hand one to a worker, and the task tracker takes one
// task out of it, runs it and tells the source (Sequence is the source of
// this system: one task at a time, in posting order).
//
// A source's lock is taken through a Transaction. A RegisteredTaskSource is
// a source counted by the task tracker's shutdown and flush accounting; it
// unregisters itself when destroyed. Priority queues accept a source only
// as a TransactionWithRegisteredTaskSource, so that its sort key is read
// under its lock:
//
//   RegisteredTaskSource registered = tracker->RegisterTaskSource(source);
//   auto with_transaction =
//       TransactionWithRegisteredTaskSource::FromTaskSource(
//           std::move(registered));
//   priority_queue.Push(std::move(with_transaction));
//
// Lock order: a source's lock before the lock of whatever queues it.
#ifndef BASE_TASK_THREAD_POOL_TASK_SOURCE_H_
#define BASE_TASK_THREAD_POOL_TASK_SOURCE_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "base/containers/intrusive_heap.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_source_sort_key.h"
#include "base/threading/sequence_token.h"

namespace base {

class TaskRunner;

namespace internal {

class SequenceLocalStorageMap;
class TaskTracker;

class TaskSource : public RefCountedThreadSafe<TaskSource> {
 public:
  // The values the trace arguments show as "parallel", "sequenced",
  // "single thread" and "job".
  enum class ExecutionMode : int32_t {
    kParallel = 0,
    kSequenced = 1,
    kSingleThread = 2,
    kJob = 3,
  };

  // What a thread group learns when it is about to hand the source out.
  enum class RunStatus {
    kDisallowed = 0,
    // Allowed, and other workers may take the source too.
    kAllowedNotSaturated = 1,
    // Allowed, and no other worker may take it now.
    kAllowedSaturated = 2,
  };

  // The context a source's tasks run in.
  struct ExecutionEnvironment {
    SequenceToken token;
    // Null: the task gets a map of its own.
    SequenceLocalStorageMap* sequence_local_storage = nullptr;
  };

  // Holds the source's lock for its life. Move-only; a moved-from
  // transaction holds nothing.
  class Transaction {
   public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    TaskSource* task_source() const { return task_source_; }
    explicit operator bool() const { return task_source_ != nullptr; }

    // The source's traits, read under its lock.
    TaskTraits traits() const;

    // Changes the priority of the source's tasks, queued and future; does
    // nothing while the feature AllTasksUserBlocking is on. The source's
    // place in a queue is not updated here (the queue's owner does that).
    void UpdatePriority(TaskPriority priority);

   protected:
    explicit Transaction(TaskSource* task_source);

   private:
    friend class TaskSource;

    TaskSource* task_source_;
  };

  // The token and storage the source's tasks run with.
  virtual ExecutionEnvironment GetExecutionEnvironment() = 0;

  // How many more workers could run the source at once.
  virtual size_t GetRemainingConcurrency() const = 0;

  // The key of the source as it would be queued now. Called with the
  // source's lock held (a transaction) or by the queue that holds it.
  virtual TaskSourceSortKey GetSortKey() const = 0;

  Transaction BeginTransaction();

  TaskShutdownBehavior shutdown_behavior() const {
    return traits_.shutdown_behavior();
  }
  ThreadPolicy thread_policy() const { return traits_.thread_policy(); }
  // An estimate of the priority, read without the lock.
  TaskPriority priority_racy() const {
    return priority_racy_.load(std::memory_order_relaxed);
  }

  // Null for sources no runner made.
  TaskRunner* task_runner() const { return task_runner_; }
  ExecutionMode execution_mode() const { return execution_mode_; }

  // Where the source sits in the priority queue that holds it; invalid
  // while it is in none. Written by that queue under its owner's lock.
  HeapHandle GetHeapHandle() const {
    return HeapHandle(heap_index_.load(std::memory_order_relaxed));
  }
  void SetHeapHandle(HeapHandle handle) {
    heap_index_.store(handle.index(), std::memory_order_relaxed);
  }
  void ClearHeapHandle() { SetHeapHandle(HeapHandle::Invalid()); }
  bool IsQueued() const { return GetHeapHandle().IsValid(); }

 protected:
  TaskSource(const TaskTraits& traits,
             TaskRunner* task_runner,
             ExecutionMode execution_mode);
  virtual ~TaskSource();

  // Reached through RegisteredTaskSource, so that only a source the task
  // tracker counts is run. Those taking a transaction rely on its lock when
  // given one and take the lock themselves when given null.
  virtual RunStatus WillRunTask() = 0;
  virtual Task TakeTask(Transaction* transaction) = 0;
  virtual bool DidProcessTask(Transaction* transaction) = 0;
  virtual Task Clear(Transaction* transaction) = 0;

  // The traits as they stand; read under the lock (a transaction), since
  // the priority may change.
  const TaskTraits& traits_lock_required() const { return traits_; }

  // Taken through transactions; the analysis cannot follow a lock that
  // travels with a moved object, so the fields it guards say so in words.
  mutable Lock lock_;

 private:
  friend class RefCountedThreadSafe<TaskSource>;
  friend class RegisteredTaskSource;

  // The priority byte is written under the lock; the other fields never
  // change, so their accessors read them without it.
  TaskTraits traits_;
  std::atomic<TaskPriority> priority_racy_;
  std::atomic<uint64_t> heap_index_{HeapHandle::Invalid().index()};
  TaskRunner* const task_runner_;
  const ExecutionMode execution_mode_;
};

// A task source counted by the task tracker: made only by
// TaskTracker::RegisterTaskSource (or for tests); destroying it, or
// assigning over it, unregisters it first. Move-only; empty reads false.
class RegisteredTaskSource {
 public:
  RegisteredTaskSource();
  RegisteredTaskSource(std::nullptr_t);  // NOLINT: an empty registration
  RegisteredTaskSource(RegisteredTaskSource&& other) noexcept;
  RegisteredTaskSource& operator=(RegisteredTaskSource&& other) noexcept;
  RegisteredTaskSource(const RegisteredTaskSource&) = delete;
  RegisteredTaskSource& operator=(const RegisteredTaskSource&) = delete;
  ~RegisteredTaskSource();

  // A registration no tracker counts, for tests of the queues.
  static RegisteredTaskSource CreateForTesting(
      scoped_refptr<TaskSource> task_source,
      TaskTracker* task_tracker = nullptr);

  // Tells the tracker and hands back the source; empty afterwards.
  scoped_refptr<TaskSource> Unregister();

  TaskSource* get() const { return task_source_.get(); }
  TaskSource* operator->() const { return task_source_.get(); }
  explicit operator bool() const { return task_source_ != nullptr; }

  // Const: it changes the source, not the registration.
  TaskSource::RunStatus WillRunTask() const;
  Task TakeTask(TaskSource::Transaction* transaction = nullptr);
  bool DidProcessTask(TaskSource::Transaction* transaction = nullptr);
  Task Clear(TaskSource::Transaction* transaction = nullptr);

 private:
  friend class TaskTracker;

  RegisteredTaskSource(scoped_refptr<TaskSource> task_source,
                       TaskTracker* task_tracker);

  scoped_refptr<TaskSource> task_source_;
  TaskTracker* task_tracker_ = nullptr;
};

// A registration with its source's lock held. Destroyed in reverse order:
// the lock is released before the registration goes.
struct TransactionWithRegisteredTaskSource {
  TransactionWithRegisteredTaskSource(RegisteredTaskSource task_source_in,
                                      TaskSource::Transaction transaction_in);
  TransactionWithRegisteredTaskSource(
      TransactionWithRegisteredTaskSource&& other) noexcept;
  TransactionWithRegisteredTaskSource& operator=(
      TransactionWithRegisteredTaskSource&&) = delete;
  ~TransactionWithRegisteredTaskSource();

  static TransactionWithRegisteredTaskSource FromTaskSource(
      RegisteredTaskSource task_source_in);

  RegisteredTaskSource task_source;
  TaskSource::Transaction transaction;
};

// The text a trace shows for a mode.
const char* ExecutionModeToString(TaskSource::ExecutionMode mode);

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_TASK_SOURCE_H_
