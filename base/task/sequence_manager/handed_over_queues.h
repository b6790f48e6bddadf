// HandedOverQueues: queues whose last TaskQueue handle was released on
// another thread than their sequence manager's, on their way to that
// manager's graceful shutdown (they run until empty, then go).
//
// A handle may be released on any thread, but the manager's queue sets are
// touched on its own thread only, and the manager may be destroyed at the
// same moment. The handle therefore leaves its queue here, in a record that
// the manager and every handle share; the manager collects the queues on
// its thread before it selects work:
//
//   releasing thread:  handed_over_queues->Add(std::move(impl));
//   manager's thread:  for (auto& queue : handed_over_queues->TakeAll())
//                        InsertIntoQueueSet(std::move(queue));
#ifndef BASE_TASK_SEQUENCE_MANAGER_HANDED_OVER_QUEUES_H_
#define BASE_TASK_SEQUENCE_MANAGER_HANDED_OVER_QUEUES_H_

#include <atomic>
#include <memory>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"

namespace base {
namespace sequence_manager {
namespace internal {

class SequenceManagerImpl;
class TaskQueueImpl;

class HandedOverQueues : public RefCountedThreadSafe<HandedOverQueues> {
 public:
  explicit HandedOverQueues(SequenceManagerImpl* sequence_manager);
  HandedOverQueues(const HandedOverQueues&) = delete;
  HandedOverQueues& operator=(const HandedOverQueues&) = delete;

  // Any thread. Keeps the queue for the manager's thread and wakes the
  // manager. Once the manager is being destroyed the queue is only kept:
  // the manager unregisters it and destroys it with the rest.
  void Add(std::unique_ptr<TaskQueueImpl> queue);

  // The manager's thread. Whether Add may have left a queue since the last
  // TakeAll: a cheap test for every selection.
  bool MayHaveQueues() const {
    return may_have_queues_.load(std::memory_order_acquire);
  }
  std::vector<std::unique_ptr<TaskQueueImpl>> TakeAll();

  // The manager's thread, first thing in the manager's destructor: from
  // here on Add no longer reaches the manager.
  void DetachFromManager();

 private:
  friend class RefCountedThreadSafe<HandedOverQueues>;
  ~HandedOverQueues();

  Lock lock_;
  // Null once the manager's destruction has begun; while it is set, the
  // manager outlives every Add that holds the lock.
  SequenceManagerImpl* sequence_manager_ GUARDED_BY(lock_);
  std::vector<std::unique_ptr<TaskQueueImpl>> queues_ GUARDED_BY(lock_);
  std::atomic<bool> may_have_queues_{false};
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_HANDED_OVER_QUEUES_H_
