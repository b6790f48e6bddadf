#include "base/task/thread_pool/sequence.h"

#include <optional>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/location.h"
#include "base/task/task_runner.h"

namespace base {
namespace internal {

namespace {

// The body of the task Clear hands out: the tasks go front to back, the
// runner reference after them.
void DestroyClearedTasks(std::optional<Task> front_task,
                         circular_deque<Task> tasks,
                         scoped_refptr<TaskRunner> task_runner) {
  front_task.reset();
  while (!tasks.empty())
    tasks.pop_front();
}

}  // namespace

Sequence::Transaction::Transaction(Sequence* sequence)
    : TaskSource::Transaction(sequence) {}

Sequence::Transaction::Transaction(Transaction&& other) noexcept = default;

Sequence::Transaction::~Transaction() = default;

bool Sequence::Transaction::WillPushTask() const {
  return sequence()->WillPushTaskLockRequired();
}

void Sequence::Transaction::PushTask(Task task) {
  CHECK(task.task);
  Sequence* const sequence = this->sequence();
  const bool makes_runnable = sequence->WillPushTaskLockRequired();
  task.queue_time = TimeTicks::Now();
  if (sequence->IsEmptyLockRequired())
    sequence->front_task_.emplace(std::move(task));
  else
    sequence->queue_.push_back(std::move(task));
  // The reference keeps a runner its users dropped alive until this work
  // has run or been cleared.
  if (makes_runnable && sequence->task_runner())
    sequence->task_runner()->AddRef();
}

Sequence* Sequence::Transaction::sequence() const {
  return static_cast<Sequence*>(task_source());
}

Sequence::Sequence(const TaskTraits& traits,
                   TaskRunner* task_runner,
                   ExecutionMode execution_mode)
    : TaskSource(traits, task_runner, execution_mode) {}

Sequence::~Sequence() {
  // A sequence dropped with work still queued (never run nor cleared) holds
  // the reference its first push took; no worker can hold it any more.
  if (IsEmptyLockRequired())
    return;
  scoped_refptr<TaskRunner> task_runner_reference =
      TakeTaskRunnerReferenceLockRequired();
  front_task_.reset();
  queue_.clear();
}

Sequence::Transaction Sequence::BeginTransaction() {
  return Transaction(this);
}

TaskSource::ExecutionEnvironment Sequence::GetExecutionEnvironment() {
  return {token_, &sequence_local_storage_};
}

size_t Sequence::GetRemainingConcurrency() const {
  return 1;
}

TaskSourceSortKey Sequence::GetSortKey() const {
  DCHECK(!IsEmptyLockRequired());
  return TaskSourceSortKey(
      traits_lock_required().priority(),
      front_task_ ? front_task_->queue_time : queue_.front().queue_time);
}

TaskSource::RunStatus Sequence::WillRunTask() {
  // Only called on a queued sequence, whose queue is not empty: a
  // concurrent push does not depend on this flag.
  has_worker_.store(true, std::memory_order_relaxed);
  return RunStatus::kAllowedSaturated;
}

Task Sequence::TakeTask(TaskSource::Transaction* transaction) {
  std::optional<TaskSource::Transaction> own_transaction;
  if (!transaction)
    own_transaction.emplace(BeginTransaction());
  CHECK(!IsEmptyLockRequired());
  if (front_task_) {
    Task task = std::move(*front_task_);
    front_task_.reset();
    return task;
  }
  Task task = std::move(queue_.front());
  queue_.pop_front();
  return task;
}

bool Sequence::DidProcessTask(TaskSource::Transaction* transaction) {
  // Dropped after the lock, when this call took it: the runner's
  // destruction may reach other locks.
  scoped_refptr<TaskRunner> task_runner_reference;
  {
    std::optional<TaskSource::Transaction> own_transaction;
    if (!transaction)
      own_transaction.emplace(BeginTransaction());
    has_worker_.store(false, std::memory_order_relaxed);
    if (!IsEmptyLockRequired())
      return true;
    task_runner_reference = TakeTaskRunnerReferenceLockRequired();
  }
  return false;
}

Task Sequence::Clear(TaskSource::Transaction* transaction) {
  std::optional<TaskSource::Transaction> own_transaction;
  if (!transaction)
    own_transaction.emplace(BeginTransaction());
  // A worker holding the sequence releases the reference when it is done
  // with it (DidProcessTask).
  scoped_refptr<TaskRunner> task_runner_reference;
  if (!IsEmptyLockRequired() && !has_worker_.load(std::memory_order_relaxed))
    task_runner_reference = TakeTaskRunnerReferenceLockRequired();
  return Task(
      FROM_HERE,
      BindOnce(&DestroyClearedTasks, std::exchange(front_task_, {}),
               std::exchange(queue_, {}), std::move(task_runner_reference)),
      TimeDelta());
}

bool Sequence::WillPushTaskLockRequired() const {
  return IsEmptyLockRequired() && !has_worker_.load(std::memory_order_relaxed);
}

scoped_refptr<TaskRunner> Sequence::TakeTaskRunnerReferenceLockRequired() {
  if (!task_runner())
    return nullptr;
  scoped_refptr<TaskRunner> reference(task_runner());
  // The reference the sequence held moves into the returned one.
  task_runner()->Release();
  return reference;
}

}  // namespace internal
}  // namespace base
