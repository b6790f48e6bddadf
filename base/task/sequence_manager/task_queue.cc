/*
 * Implements a handle that owns a queue implementation in impl_ and forwards calls to it until it
 * is given up or its manager is destroyed; after that, queries return fixed fallback values and
 * settings are ignored. Construction derives the manager pointer, thread identity, hand-over set
 * and default runner from the implementation, with substitutes when there is none. Enable votes
 * are tallied here, and the implementation is told only when the tally flips between unanimous and
 * not. Ownership leaves impl_ by shutdown, by TakeTaskQueueImpl or in the destructor, in each case
 * under impl_lock_, which CreateTaskRunner also takes on other threads.
 */
#include "base/task/sequence_manager/task_queue.h"

#include <utility>

#include "base/check.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/handed_over_queues.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/null_task_runner.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue_impl.h"

namespace base {
namespace sequence_manager {

namespace {

WeakPtr<internal::SequenceManagerImpl> GetManagerWeakPtr(
    internal::TaskQueueImpl* impl) {
  if (!impl || !impl->sequence_manager())
    return nullptr;
  return impl->sequence_manager()->GetWeakPtr();
}

scoped_refptr<internal::AssociatedThreadId> GetAssociatedThread(
    internal::TaskQueueImpl* impl) {
  if (impl && impl->sequence_manager())
    return impl->sequence_manager()->associated_thread();
  // Without a manager the handle still needs an id, because IsOnMainThread dereferences
  // associated_thread_ with no null check.
  return internal::AssociatedThreadId::CreateBound();
}

scoped_refptr<internal::HandedOverQueues> GetHandedOverQueues(
    internal::TaskQueueImpl* impl) {
  if (impl && impl->sequence_manager())
    return impl->sequence_manager()->handed_over_queues();
  return nullptr;
}

scoped_refptr<SingleThreadTaskRunner> GetDefaultRunner(
    internal::TaskQueueImpl* impl) {
  if (impl)
    return impl->CreateTaskRunner(/*task_type=*/0);
  return MakeRefCounted<internal::NullTaskRunner>();
}

}  // namespace

// static
const char* TaskQueue::PriorityToString(QueuePriority priority) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // newly added priority. kDefaultPriority needs no case of its own: it equals kNormalPriority and
  // yields "normal".
  switch (priority) {
    case kControlPriority:
      return "control";
    case kHighestPriority:
      return "highest";
    case kVeryHighPriority:
      return "very_high";
    case kHighPriority:
      return "high";
    case kNormalPriority:
      return "normal";
    case kLowPriority:
      return "low";
    case kBestEffortPriority:
      return "best_effort";
    case kQueuePriorityCount:
      break;
  }
  return nullptr;
}

TaskQueue::TaskTiming::TaskTiming(bool has_wall_time, bool has_thread_time)
    : has_wall_time_(has_wall_time), has_thread_time_(has_thread_time) {}

// A clock that was not asked for is never read and its fields keep their initial value, so the
// matching duration comes out as zero. ThreadTicks counts the calling thread's CPU time, so start
// and end must be recorded on the thread that runs the task.
void TaskQueue::TaskTiming::RecordTaskStart(LazyNow* now) {
  state_ = State::Running;
  if (has_wall_time_)
    start_time_ = now->Now();
  if (has_thread_time_)
    start_thread_time_ = ThreadTicks::Now();
}

void TaskQueue::TaskTiming::RecordTaskEnd(LazyNow* now) {
  if (state_ == State::Finished)
    return;
  state_ = State::Finished;
  if (has_wall_time_)
    end_time_ = now->Now();
  if (has_thread_time_)
    end_thread_time_ = ThreadTicks::Now();
}

// The reference held in task_queue_ keeps the handle alive as long as the voter, so the destructor
// can always reach the tally.
TaskQueue::QueueEnabledVoter::QueueEnabledVoter(
    scoped_refptr<TaskQueue> task_queue)
    : task_queue_(std::move(task_queue)), enabled_(true) {
  task_queue_->AddQueueEnabledVoter(enabled_);
}

TaskQueue::QueueEnabledVoter::~QueueEnabledVoter() {
  task_queue_->RemoveQueueEnabledVoter(enabled_);
}

void TaskQueue::QueueEnabledVoter::SetVoteToEnable(bool enabled) {
  // A repeated vote must stop here, or it would be counted twice and enabled_voter_count_ would no
  // longer match the voters.
  if (enabled == enabled_)
    return;
  enabled_ = enabled;
  task_queue_->OnQueueEnabledVoteChanged(enabled_);
}

// The helpers read impl_, not the parameter, which is null after the move. This relies on impl_
// being declared before the members derived from it, since members are initialized in declaration
// order.
TaskQueue::TaskQueue(std::unique_ptr<internal::TaskQueueImpl> impl,
                     const Spec& spec)
    : impl_(std::move(impl)),
      sequence_manager_(GetManagerWeakPtr(impl_.get())),
      associated_thread_(GetAssociatedThread(impl_.get())),
      handed_over_queues_(GetHandedOverQueues(impl_.get())),
      default_task_runner_(GetDefaultRunner(impl_.get())),
      name_(impl_ ? impl_->GetName() : "") {}

TaskQueue::~TaskQueue() {
  std::unique_ptr<internal::TaskQueueImpl> impl;
  {
    AutoLock lock(impl_lock_);
    impl = std::move(impl_);
  }
  if (!impl)
    return;
  // Released on another thread: the manager's queue sets are its thread's
  // alone, and the manager may be in the middle of its destruction, which
  // may be unregistering this very queue. The queue is handed over and the
  // manager's thread decides.
  if (handed_over_queues_ && associated_thread_->IsBound() &&
      !IsOnMainThread()) {
    // This branch has to precede the tests of sequence_manager_ below: a WeakPtr may be checked
    // only on the sequence it is bound to.
    handed_over_queues_->Add(std::move(impl));
    return;
  }
  // Dropped while registered: the queue runs on until it is empty. Once the
  // manager is gone it has unregistered every queue it had, and `impl` goes
  // here.
  if (impl->IsUnregistered() || !sequence_manager_)
    return;
  // The queue may outlive whoever set the observer, so the observer is detached before the manager
  // takes ownership.
  impl->SetObserver(nullptr);
  sequence_manager_->InsertIntoQueueSet(std::move(impl));
}

// An implementation whose sequence_manager() is null passes the test, so a queue made without a
// manager still answers. Call this only on the associated thread, as it reads impl_ without the
// lock and checks the weak pointer.
internal::TaskQueueImpl* TaskQueue::LiveImpl() const {
  // Once the manager is gone its queues are unregistered and must not be
  // reached through it any more: the handle answers as if shut down.
  if (!impl_ || (impl_->sequence_manager() && !sequence_manager_))
    return nullptr;
  return impl_.get();
}

bool TaskQueue::IsOnMainThread() const {
  return associated_thread_->IsBoundToCurrentThread();
}

void TaskQueue::ShutdownTaskQueue() {
  std::unique_ptr<internal::TaskQueueImpl> impl;
  {
    AutoLock lock(impl_lock_);
    if (!impl_)
      return;
    if (sequence_manager_) {
      impl_->SetBlameContext(nullptr);
      impl_->SetOnTaskStartedHandler(
          internal::TaskQueueImpl::OnTaskStartedHandler());
      impl_->SetOnTaskCompletedHandler(
          internal::TaskQueueImpl::OnTaskCompletedHandler());
    }
    // The local is declared outside the lock's scope, so unregistering and destruction happen with
    // impl_lock_ released. Lock is not recursive, and a nested call to this method finds impl_
    // null and returns.
    impl = std::move(impl_);
  }
  if (!sequence_manager_)
    return;  // `impl` goes here; its manager already unregistered it.
  sequence_manager_->UnregisterTaskQueue(std::move(impl));
}

const char* TaskQueue::GetName() const {
  // The pointer was copied at construction and never changes, so no lock is needed and the name
  // survives shutdown. The characters it points to must outlive the handle.
  return name_;
}

std::unique_ptr<TaskQueue::QueueEnabledVoter>
TaskQueue::CreateQueueEnabledVoter() {
  if (!LiveImpl())
    return nullptr;
  return std::unique_ptr<QueueEnabledVoter>(
      new QueueEnabledVoter(scoped_refptr<TaskQueue>(this)));
}

bool TaskQueue::AreAllQueueEnabledVotersEnabled() const {
  // With no voters this compares 0 with 0, so a queue nobody votes on counts as enabled.
  return enabled_voter_count_ == voter_count_;
}

// The implementation need not be told, because a new voter votes enabled and cannot change the
// outcome: 2 of 2 becomes 3 of 3, and 1 of 2 becomes 2 of 3.
void TaskQueue::AddQueueEnabledVoter(bool voter_is_enabled) {
  ++voter_count_;
  if (voter_is_enabled)
    ++enabled_voter_count_;
}

void TaskQueue::RemoveQueueEnabledVoter(bool voter_is_enabled) {
  if (!LiveImpl())
    return;
  // Withdrawing a vote can enable the queue: with 1 of 2 voters in favour, removing the opposing
  // one leaves 1 of 1. Both counts must be updated before the second comparison.
  const bool was_enabled = AreAllQueueEnabledVotersEnabled();
  if (voter_is_enabled)
    --enabled_voter_count_;
  --voter_count_;
  const bool is_enabled = AreAllQueueEnabledVotersEnabled();
  if (was_enabled != is_enabled)
    LiveImpl()->SetQueueEnabled(is_enabled);
}

void TaskQueue::OnQueueEnabledVoteChanged(bool enabled) {
  const bool was_enabled = AreAllQueueEnabledVotersEnabled();
  if (enabled)
    ++enabled_voter_count_;
  else
    --enabled_voter_count_;
  const bool is_enabled = AreAllQueueEnabledVotersEnabled();
  // Only a change of outcome is forwarded. With three voters, going from 3 to 2 in favour disables
  // the queue, going on to 1 and back to 2 does nothing, and returning to 3 enables it.
  if (was_enabled != is_enabled && LiveImpl())
    LiveImpl()->SetQueueEnabled(is_enabled);
}

bool TaskQueue::IsQueueEnabled() const {
  return LiveImpl() && LiveImpl()->IsQueueEnabled();
}

bool TaskQueue::IsEmpty() const {
  return !LiveImpl() || LiveImpl()->IsEmpty();
}

size_t TaskQueue::GetNumberOfPendingTasks() const {
  return LiveImpl() ? LiveImpl()->GetNumberOfPendingTasks() : 0;
}

bool TaskQueue::HasTaskToRunImmediately() const {
  return LiveImpl() && LiveImpl()->HasTaskToRunImmediately();
}

std::optional<TimeTicks> TaskQueue::GetNextScheduledWakeUp() {
  if (!LiveImpl())
    return std::nullopt;
  return LiveImpl()->GetNextScheduledWakeUp();
}

void TaskQueue::SetQueuePriority(QueuePriority priority) {
  if (LiveImpl())
    LiveImpl()->SetQueuePriority(priority);
}

TaskQueue::QueuePriority TaskQueue::GetQueuePriority() const {
  // The fallback is kLowPriority, not kDefaultPriority, so a caller cannot take the answer of a
  // dead queue for the default setting.
  return LiveImpl() ? LiveImpl()->GetQueuePriority() : kLowPriority;
}

void TaskQueue::AddTaskObserver(TaskObserver* task_observer) {
  if (LiveImpl())
    LiveImpl()->AddTaskObserver(task_observer);
}

void TaskQueue::RemoveTaskObserver(TaskObserver* task_observer) {
  if (LiveImpl())
    LiveImpl()->RemoveTaskObserver(task_observer);
}

void TaskQueue::SetTimeDomain(TimeDomain* time_domain) {
  if (LiveImpl())
    LiveImpl()->SetTimeDomain(time_domain);
}

TimeDomain* TaskQueue::GetTimeDomain() const {
  return LiveImpl() ? LiveImpl()->GetTimeDomain() : nullptr;
}

void TaskQueue::InsertFence(InsertFencePosition position) {
  if (LiveImpl())
    LiveImpl()->InsertFence(position);
}

void TaskQueue::InsertFenceAt(TimeTicks time) {
  if (LiveImpl())
    LiveImpl()->InsertFenceAt(time);
}

void TaskQueue::RemoveFence() {
  if (LiveImpl())
    LiveImpl()->RemoveFence();
}

bool TaskQueue::HasActiveFence() {
  return LiveImpl() && LiveImpl()->HasActiveFence();
}

bool TaskQueue::BlockedByFence() const {
  return LiveImpl() && LiveImpl()->BlockedByFence();
}

uint64_t TaskQueue::GetEnqueueOrderAtWhichWeBecameUnblocked() const {
  return LiveImpl() ? LiveImpl()->GetEnqueueOrderAtWhichWeBecameUnblocked() : 0;
}

void TaskQueue::SetObserver(Observer* observer) {
  if (LiveImpl())
    LiveImpl()->SetObserver(observer);
}

void TaskQueue::SetBlameContext(trace_event::BlameContext* blame_context) {
  if (LiveImpl())
    LiveImpl()->SetBlameContext(blame_context);
}

void TaskQueue::SetShouldReportPostedTasksWhenDisabled(bool should_report) {
  if (LiveImpl())
    LiveImpl()->SetShouldReportPostedTasksWhenDisabled(should_report);
}

scoped_refptr<SingleThreadTaskRunner> TaskQueue::CreateTaskRunner(
    TaskType task_type) {
  // Other threads read the implementation under the lock; the main thread,
  // the only writer, may read it without.
  std::optional<AutoLock> lock;
  if (!IsOnMainThread())
    lock.emplace(impl_lock_);
  // impl_ is tested directly because LiveImpl also checks sequence_manager_, which other threads
  // must not do. Off the main thread the lock is held until the runner is built, so a concurrent
  // shutdown cannot take the implementation away midway.
  if (impl_)
    return impl_->CreateTaskRunner(task_type);
  return MakeRefCounted<internal::NullTaskRunner>();
}

std::unique_ptr<internal::TaskQueueImpl> TaskQueue::TakeTaskQueueImpl() {
  AutoLock lock(impl_lock_);
  // The caller becomes the owner. Unlike ShutdownTaskQueue, this neither unregisters the queue nor
  // clears its handlers and blame context.
  return std::move(impl_);
}

}  // namespace sequence_manager
}  // namespace base
