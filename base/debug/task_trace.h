// TaskTrace: the chain of posting sites that led to the running task.
//
// Each posted task remembers where it was posted from and where its
// ancestors were posted from. A TaskTrace built on a thread that runs a task
// holds those addresses, innermost first, and renders them like a stack
// trace; outside any task it is empty:
//
//   LOG(ERROR) << "stalled\n" << base::debug::TaskTrace();
#ifndef BASE_DEBUG_TASK_TRACE_H_
#define BASE_DEBUG_TASK_TRACE_H_

#include <iosfwd>
#include <optional>
#include <string>

#include "base/containers/span.h"
#include "base/debug/stack_trace.h"

namespace base {
namespace debug {

class TaskTrace {
 public:
  // Captures the calling thread's current task, if any.
  TaskTrace();

  // Whether there was no task to trace.
  bool empty() const;

  // "Task trace:" and a newline, then the rendered trace, or "No active
  // task." when empty.
  void OutputToStream(std::ostream* os) const;
  void Print() const;  // to the standard error stream
  std::string ToString() const;

  // The traced addresses; empty without a task.
  span<const void* const> AddressesForReporting() const;

 private:
  friend class TaskTraceTest;

  // The trace of a task posted from `program_counter` whose ancestors were
  // posted from `earlier_sites`, innermost first; the first null entry ends
  // them. `overflow` says that older sites were dropped.
  TaskTrace(const void* program_counter,
            span<const void* const> earlier_sites,
            bool overflow);

  std::optional<StackTrace> stack_trace_;
  bool trace_overflow_ = false;
};

std::ostream& operator<<(std::ostream& os, const TaskTrace& trace);

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_TASK_TRACE_H_
