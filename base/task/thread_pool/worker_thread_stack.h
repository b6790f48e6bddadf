// WorkerThreadStack: the idle workers of a worker group, most recently
// idle on top. Every worker below the top carries the time something was
// pushed above it (its unused period), which decides when it may be
// reclaimed; the top is never in an unused period. The stack does not own
// the workers.
#ifndef BASE_TASK_THREAD_POOL_WORKER_THREAD_STACK_H_
#define BASE_TASK_THREAD_POOL_WORKER_THREAD_STACK_H_

#include <stddef.h>

#include <vector>

namespace base {
namespace internal {

class WorkerThread;

class WorkerThreadStack {
 public:
  WorkerThreadStack();
  WorkerThreadStack(const WorkerThreadStack&) = delete;
  WorkerThreadStack& operator=(const WorkerThreadStack&) = delete;
  ~WorkerThreadStack();

  // The worker that was on top begins its unused period.
  void Push(WorkerThread* worker);
  // Null when empty; the new top ends its unused period.
  WorkerThread* Pop();
  WorkerThread* Peek() const;
  bool Contains(const WorkerThread* worker) const;
  // Removes a worker that is on the stack and not on top, keeping the
  // order of the others.
  void Remove(const WorkerThread* worker);

  size_t Size() const { return stack_.size(); }
  bool IsEmpty() const { return stack_.empty(); }

 private:
  std::vector<WorkerThread*> stack_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_WORKER_THREAD_STACK_H_
