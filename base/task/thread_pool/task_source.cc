/*
 * Implements the locking and registration around a task source. A Transaction takes the source's
 * lock when made and releases it when destroyed, while a RegisteredTaskSource owns a reference and
 * tells its tracker, if it has one, when that registration ends. The worker calls on a
 * registration are forwarded to the virtual methods of the source, with a transaction when the
 * caller already holds the lock. FromTaskSource joins the two, so that a registration travels
 * together with its held lock.
 */
#include "base/task/thread_pool/task_source.h"

#include <utility>

#include "base/check.h"
#include "base/feature_list.h"
#include "base/synchronization/spinning_lock.h"
#include "base/task/task_features.h"
#include "base/task/thread_pool/task_tracker.h"

namespace base {
namespace internal {

TaskSource::Transaction::Transaction(TaskSource* task_source)
    : task_source_(task_source) {
  AcquireSpinning(task_source->lock_);
}

// The lock moves along without being released. Nulling the other side leaves a single destructor
// to release it.
TaskSource::Transaction::Transaction(Transaction&& other) noexcept
    : task_source_(std::exchange(other.task_source_, nullptr)) {}

TaskSource::Transaction::~Transaction() {
  if (task_source_)
    task_source_->lock_.Release();
}

// Needs a transaction that still holds its source; a moved-from one has a null pointer here.
TaskTraits TaskSource::Transaction::traits() const {
  return task_source_->traits_;
}

void TaskSource::Transaction::UpdatePriority(TaskPriority priority) {
  if (FeatureList::IsEnabled(kAllTasksUserBlocking))
    return;
  task_source_->traits_.UpdatePriority(priority);
  // Refreshes the copy that priority_racy reads without the lock, which would otherwise keep
  // showing the old priority.
  task_source_->priority_racy_.store(priority, std::memory_order_relaxed);
}

TaskSource::TaskSource(const TaskTraits& traits,
                       TaskRunner* task_runner,
                       ExecutionMode execution_mode)
    : traits_(traits),
      priority_racy_(traits.priority()),
      task_runner_(task_runner),
      execution_mode_(execution_mode) {}

TaskSource::~TaskSource() = default;

TaskSource::Transaction TaskSource::BeginTransaction() {
  return Transaction(this);
}

RegisteredTaskSource::RegisteredTaskSource() = default;
RegisteredTaskSource::RegisteredTaskSource(std::nullptr_t) {}

RegisteredTaskSource::RegisteredTaskSource(
    scoped_refptr<TaskSource> task_source,
    TaskTracker* task_tracker)
    : task_source_(std::move(task_source)), task_tracker_(task_tracker) {}

RegisteredTaskSource::RegisteredTaskSource(
    RegisteredTaskSource&& other) noexcept
    : task_source_(std::move(other.task_source_)),
      task_tracker_(std::exchange(other.task_tracker_, nullptr)) {}

RegisteredTaskSource& RegisteredTaskSource::operator=(
    RegisteredTaskSource&& other) noexcept {
  // Without this check, assigning a registration to itself would unregister the very source it
  // should keep.
  if (this == &other)
    return *this;
  // Has to come before the members are overwritten, so that the old tracker hears about the old
  // source.
  Unregister();
  task_source_ = std::move(other.task_source_);
  task_tracker_ = std::exchange(other.task_tracker_, nullptr);
  return *this;
}

RegisteredTaskSource::~RegisteredTaskSource() {
  Unregister();
}

// static
RegisteredTaskSource RegisteredTaskSource::CreateForTesting(
    scoped_refptr<TaskSource> task_source,
    TaskTracker* task_tracker) {
  return RegisteredTaskSource(std::move(task_source), task_tracker);
}

scoped_refptr<TaskSource> RegisteredTaskSource::Unregister() {
  // Cleared before the call, so the tracker is told once: a second Unregister, or the destructor
  // after it, finds neither tracker nor source and returns null.
  TaskTracker* task_tracker = std::exchange(task_tracker_, nullptr);
  if (task_source_ && task_tracker)
    return task_tracker->UnregisterTaskSource(std::move(task_source_));
  return std::move(task_source_);
}

TaskSource::RunStatus RegisteredTaskSource::WillRunTask() const {
  return task_source_->WillRunTask();
}

Task RegisteredTaskSource::TakeTask(TaskSource::Transaction* transaction) {
  // A transaction on another source would mean that the wrong lock is held, and TakeTask would
  // then touch this source's queue unguarded.
  DCHECK(!transaction || transaction->task_source() == get());
  return task_source_->TakeTask(transaction);
}

bool RegisteredTaskSource::DidProcessTask(
    TaskSource::Transaction* transaction) {
  DCHECK(!transaction || transaction->task_source() == get());
  return task_source_->DidProcessTask(transaction);
}

Task RegisteredTaskSource::Clear(TaskSource::Transaction* transaction) {
  DCHECK(!transaction || transaction->task_source() == get());
  return task_source_->Clear(transaction);
}

TransactionWithRegisteredTaskSource::TransactionWithRegisteredTaskSource(
    RegisteredTaskSource task_source_in,
    TaskSource::Transaction transaction_in)
    : task_source(std::move(task_source_in)),
      transaction(std::move(transaction_in)) {}

TransactionWithRegisteredTaskSource::TransactionWithRegisteredTaskSource(
    TransactionWithRegisteredTaskSource&& other) noexcept = default;

TransactionWithRegisteredTaskSource::~TransactionWithRegisteredTaskSource() =
    default;

// static
TransactionWithRegisteredTaskSource
TransactionWithRegisteredTaskSource::FromTaskSource(
    RegisteredTaskSource task_source_in) {
  // Begun before the registration is moved from, since the move empties task_source_in. The source
  // itself stays where it is, so the held lock remains valid.
  TaskSource::Transaction transaction = task_source_in->BeginTransaction();
  return TransactionWithRegisteredTaskSource(std::move(task_source_in),
                                             std::move(transaction));
}

const char* ExecutionModeToString(TaskSource::ExecutionMode mode) {
  switch (mode) {
    case TaskSource::ExecutionMode::kParallel:
      return "parallel";
    case TaskSource::ExecutionMode::kSequenced:
      return "sequenced";
    case TaskSource::ExecutionMode::kSingleThread:
      return "single thread";
    case TaskSource::ExecutionMode::kJob:
      return "job";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace internal
}  // namespace base
