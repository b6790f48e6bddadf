/*
 * Builds pool tasks: turns a delay into a due time and draws a process-wide order number for each
 * task made from a closure.
 */
#include "base/task/thread_pool/task.h"

#include <atomic>
#include <utility>

namespace base {
namespace internal {

namespace {

// Relaxed is enough: the atomic increment alone keeps the numbers distinct.
std::atomic<int64_t> g_next_sequence_order{0};

}  // namespace

Task::Task() = default;

Task::Task(const Location& posted_from, OnceClosure task, TimeDelta delay)
    : PendingTask(posted_from,
                  std::move(task),
                  delay.is_zero() ? TimeTicks() : TimeTicks::Now() + delay,
                  Nestable::kNonNestable),
      sequence_order(
          g_next_sequence_order.fetch_add(1, std::memory_order_relaxed)) {
  // Narrowed to int: order 2^32 + 5 is stored here as 5.
  sequence_num = static_cast<int>(sequence_order);
}

Task::Task(Task&& other) noexcept = default;
Task& Task::operator=(Task&& other) noexcept = default;
Task::~Task() = default;

}  // namespace internal
}  // namespace base
