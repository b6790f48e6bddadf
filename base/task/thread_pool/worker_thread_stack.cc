/*
 * Keeps the idle workers in a vector whose back is the top, so Push and Pop touch only the end and
 * the worker just below it, while Contains and Remove search the whole vector.
 */
#include "base/task/thread_pool/worker_thread_stack.h"

#include <algorithm>

#include "base/check.h"
#include "base/task/thread_pool/worker_thread.h"

namespace base {
namespace internal {

WorkerThreadStack::WorkerThreadStack() = default;
WorkerThreadStack::~WorkerThreadStack() = default;

void WorkerThreadStack::Push(WorkerThread* worker) {
  DCHECK(!Contains(worker));
  if (!stack_.empty())
    stack_.back()->BeginUnusedPeriod();
  stack_.push_back(worker);
}

WorkerThread* WorkerThreadStack::Pop() {
  if (stack_.empty())
    return nullptr;
  WorkerThread* const worker = stack_.back();
  stack_.pop_back();
  if (!stack_.empty())
    stack_.back()->EndUnusedPeriod();
  return worker;
}

WorkerThread* WorkerThreadStack::Peek() const {
  return stack_.empty() ? nullptr : stack_.back();
}

bool WorkerThreadStack::Contains(const WorkerThread* worker) const {
  return std::find(stack_.begin(), stack_.end(), worker) != stack_.end();
}

// The removed worker keeps its last-used time. Taking out the top this way would leave the new top
// in an unused period, hence the check.
void WorkerThreadStack::Remove(const WorkerThread* worker) {
  DCHECK_NE(Peek(), worker);
  auto it = std::find(stack_.begin(), stack_.end(), worker);
  if (it != stack_.end())
    stack_.erase(it);
}

}  // namespace internal
}  // namespace base
