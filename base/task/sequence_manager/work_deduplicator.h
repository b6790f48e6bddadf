// WorkDeduplicator: the lock-free state machine that keeps redundant wake-
// ups away from a thread's pump. Of many requests for work while the thread
// is idle exactly one wakes it; a request while work is running only leaves
// a note that the running work picks up when it checks for more.
//
// States: unbound (0), idle (4), in DoWork (5), DoWork pending (6; any
// state with bit 2 counts as pending).
#ifndef BASE_TASK_SEQUENCE_MANAGER_WORK_DEDUPLICATOR_H_
#define BASE_TASK_SEQUENCE_MANAGER_WORK_DEDUPLICATOR_H_

#include <atomic>

#include "base/memory/scoped_refptr.h"

namespace base {
namespace sequence_manager {
namespace internal {

class AssociatedThreadId;

class WorkDeduplicator {
 public:
  enum ShouldScheduleWork {
    kScheduleImmediate = 0,
    kNotNeeded = 1,
  };

  enum NextTask {
    kIsImmediate = 0,
    kIsDelayed = 1,
  };

  explicit WorkDeduplicator(
      scoped_refptr<AssociatedThreadId> associated_thread);
  WorkDeduplicator(const WorkDeduplicator&) = delete;
  WorkDeduplicator& operator=(const WorkDeduplicator&) = delete;
  ~WorkDeduplicator();

  // kScheduleImmediate when work was requested before binding.
  ShouldScheduleWork BindToCurrentThread();

  // Any thread. kScheduleImmediate exactly when the thread was idle.
  ShouldScheduleWork OnWorkRequested();
  // kScheduleImmediate when idle; changes nothing.
  ShouldScheduleWork OnDelayedWorkRequested() const;

  // Work begins, and the check for more work begins.
  void OnWorkStarted();
  void WillCheckForMoreWork();
  // The check's outcome: immediate work means run again; for delayed work,
  // kScheduleImmediate when a request came in meanwhile.
  ShouldScheduleWork DidCheckForMoreWork(NextTask next_task);

 private:
  enum {
    kInDoWorkFlag = 1 << 0,
    kPendingDoWorkFlag = 1 << 1,
    kBoundFlag = 1 << 2,
  };

  enum State {
    kUnbound = 0,
    kIdle = kBoundFlag,
    kDoWorkPending = kPendingDoWorkFlag | kBoundFlag,
    kInDoWork = kInDoWorkFlag | kBoundFlag,
  };

  std::atomic<int> state_{kUnbound};
  const scoped_refptr<AssociatedThreadId> associated_thread_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_WORK_DEDUPLICATOR_H_
