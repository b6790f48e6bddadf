#include "base/task/sequence_manager/handed_over_queues.h"

#include <utility>

#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue_impl.h"

namespace base {
namespace sequence_manager {
namespace internal {

HandedOverQueues::HandedOverQueues(SequenceManagerImpl* sequence_manager)
    : sequence_manager_(sequence_manager) {}

// Queues still here were handed over during the manager's destruction,
// which unregistered them; the last reference may go on any thread.
HandedOverQueues::~HandedOverQueues() = default;

void HandedOverQueues::Add(std::unique_ptr<TaskQueueImpl> queue) {
  AutoLock lock(lock_);
  queues_.push_back(std::move(queue));
  if (!sequence_manager_)
    return;
  may_have_queues_.store(true, std::memory_order_release);
  // Under the lock: the manager's destructor detaches under it first, so
  // the manager is alive here.
  sequence_manager_->ScheduleWork();
}

std::vector<std::unique_ptr<TaskQueueImpl>> HandedOverQueues::TakeAll() {
  std::vector<std::unique_ptr<TaskQueueImpl>> queues;
  AutoLock lock(lock_);
  may_have_queues_.store(false, std::memory_order_relaxed);
  queues.swap(queues_);
  return queues;
}

void HandedOverQueues::DetachFromManager() {
  AutoLock lock(lock_);
  sequence_manager_ = nullptr;
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
