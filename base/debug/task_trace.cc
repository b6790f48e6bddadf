/*
 * Turns the posting history of the running task into a StackTrace, so that storage and rendering
 * of addresses are shared with ordinary traces. The default constructor asks TaskAnnotator for the
 * current task and hands its sites to the private constructor. An unset `stack_trace_` is the one
 * mark of an empty trace, and the text forms all go through OutputToStream.
 */
#include "base/debug/task_trace.h"

#include <iostream>
#include <sstream>

#include "base/pending_task.h"
#include "base/task/common/task_annotator.h"

namespace base {
namespace debug {

namespace {

// The most sites a trace holds: the task's own and its ancestors'.
constexpr size_t kMaxSites = 5;

}  // namespace

TaskTrace::TaskTrace() {
  const PendingTask* task = TaskAnnotator::CurrentTaskForThread();
  if (!task)
    return;
  *this = TaskTrace(task->posted_from.program_counter(), task->task_backtrace,
                    task->task_backtrace_overflow);
}

TaskTrace::TaskTrace(const void* program_counter,
                     span<const void* const> earlier_sites,
                     bool overflow) {
  // Without the task's own site the trace stays empty, even if earlier sites or an overflow were
  // passed.
  if (!program_counter)
    return;
  const void* sites[kMaxSites] = {program_counter};
  size_t count = 1;
  for (const void* site : earlier_sites) {
    // The task's own site already counts as one, so at most four earlier sites fit.
    if (!site || count == kMaxSites)
      break;
    sites[count++] = site;
  }
  stack_trace_.emplace(sites, count);
  trace_overflow_ = overflow;
}

bool TaskTrace::empty() const {
  return !stack_trace_.has_value();
}

void TaskTrace::OutputToStream(std::ostream* os) const {
  *os << "Task trace:\n";
  if (!stack_trace_) {
    *os << "No active task.";
    return;
  }
  stack_trace_->OutputToStream(os);
  if (trace_overflow_) {
    *os << "Task trace buffer limit hit, update "
           "PendingTask::kTaskBacktraceLength to increase.\n";
  }
}

void TaskTrace::Print() const {
  OutputToStream(&std::cerr);
}

std::string TaskTrace::ToString() const {
  std::ostringstream stream;
  OutputToStream(&stream);
  return stream.str();
}

span<const void* const> TaskTrace::AddressesForReporting() const {
  // An unset optional must not be dereferenced, so an empty trace answers with an empty span.
  if (!stack_trace_)
    return {};
  size_t count = 0;
  const void* const* addresses = stack_trace_->Addresses(&count);
  return span<const void* const>(addresses, count);
}

std::ostream& operator<<(std::ostream& os, const TaskTrace& trace) {
  trace.OutputToStream(&os);
  return os;
}

}  // namespace debug
}  // namespace base
