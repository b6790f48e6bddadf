#include "base/task/common/task_annotator.h"

#include <atomic>
#include <utility>

#include "base/debug/activity_tracker.h"
#include "base/debug/alias.h"
#include "base/location.h"
#include "base/pending_task.h"
#include "base/threading/thread_local.h"
#include "base/trace_event/trace_event.h"

namespace base {

namespace {

// Marks the stand-in task that an IPC-hash scope installs when no task runs.
constexpr int kSentinelSequenceNum = static_cast<int>(0xF00DBAADu);

TaskAnnotator::ObserverForTesting* g_task_annotator_observer = nullptr;

// Published once the slot exists, for readers that must not create it.
std::atomic<ThreadLocalPointer<PendingTask>*> g_current_task_slot{nullptr};

ThreadLocalPointer<PendingTask>& CurrentTaskSlot() {
  static ThreadLocalPointer<PendingTask>* const slot = [] {
    auto* created = new ThreadLocalPointer<PendingTask>();
    g_current_task_slot.store(created, std::memory_order_release);
    return created;
  }();
  return *slot;
}

bool IsDummyTask(const PendingTask* task) {
  return task->sequence_num == kSentinelSequenceNum &&
         !task->posted_from.function_name() && !task->posted_from.file_name() &&
         !task->posted_from.program_counter();
}

}  // namespace

TaskAnnotator::TaskAnnotator() = default;
TaskAnnotator::~TaskAnnotator() = default;

// static
const PendingTask* TaskAnnotator::CurrentTaskForThread() {
  // Without the slot no task has run yet. Not creating it here keeps this
  // safe on the fatal-error path, which asks for the current task even
  // when the error is that no thread-local slot is left.
  const ThreadLocalPointer<PendingTask>* slot =
      g_current_task_slot.load(std::memory_order_acquire);
  if (!slot)
    return nullptr;
  const PendingTask* task = slot->Get();
  if (task && IsDummyTask(task))
    return nullptr;
  return task;
}

void TaskAnnotator::WillQueueTask(const char* trace_event_name,
                                  PendingTask* pending_task,
                                  const char* task_queue_name) {
  TRACE_EVENT_WITH_FLOW1(
      "disabled-by-default-toplevel.flow", trace_event_name,
      GetTaskTraceID(*pending_task),
      TRACE_EVENT_FLAG_FLOW_OUT | TRACE_EVENT_FLAG_HAS_LOCAL_ID,
      "task_queue_name", task_queue_name);

  // A task re-queued by its scheduler keeps the ancestry of its first post.
  if (pending_task->task_backtrace[0])
    return;

  const PendingTask* parent = CurrentTaskForThread();
  if (!parent)
    return;

  pending_task->ipc_hash = parent->ipc_hash;
  pending_task->task_backtrace[0] = parent->posted_from.program_counter();
  for (size_t i = 1; i < PendingTask::kTaskBacktraceLength; ++i)
    pending_task->task_backtrace[i] = parent->task_backtrace[i - 1];
  pending_task->task_backtrace_overflow =
      parent->task_backtrace_overflow ||
      parent->task_backtrace[PendingTask::kTaskBacktraceLength - 1] != nullptr;
}

void TaskAnnotator::RunTask(const char* trace_event_name,
                            PendingTask* pending_task) {
  debug::ScopedTaskRunActivity task_activity(GetProgramCounter(),
                                             *pending_task);

  RX_TRACE_EVENT_SCOPED("disabled-by-default-toplevel.ipc",
                        "TaskAnnotator::RunTask", 0, TRACE_EVENT_FLAG_NONE,
                        "ipc_hash", pending_task->ipc_hash);
  TRACE_EVENT_WITH_FLOW0(
      "disabled-by-default-toplevel.flow", trace_event_name,
      GetTaskTraceID(*pending_task),
      TRACE_EVENT_FLAG_FLOW_IN | TRACE_EVENT_FLAG_HAS_LOCAL_ID);

  // The posting sites stay on the stack between two markers so that a crash
  // dump of this frame shows where the running task came from.
  static constexpr uint64_t kStartMarker = 0xC001C0DED017D00DULL;
  static constexpr uint64_t kEndMarker = 0x00D00D1D1D178119ULL;
  uint64_t task_record[8] = {
      kStartMarker,
      reinterpret_cast<uintptr_t>(pending_task->posted_from.program_counter()),
      reinterpret_cast<uintptr_t>(pending_task->task_backtrace[0]),
      reinterpret_cast<uintptr_t>(pending_task->task_backtrace[1]),
      reinterpret_cast<uintptr_t>(pending_task->task_backtrace[2]),
      reinterpret_cast<uintptr_t>(pending_task->task_backtrace[3]),
      pending_task->ipc_hash,
      kEndMarker,
  };
  debug::Alias(task_record);

  ThreadLocalPointer<PendingTask>& slot = CurrentTaskSlot();
  PendingTask* previous_pending_task = slot.Get();
  slot.Set(pending_task);

  if (g_task_annotator_observer)
    g_task_annotator_observer->BeforeRunTask(pending_task);
  // Taking the closure out first releases its bound state as soon as it
  // has run, before the task record goes away.
  std::move(pending_task->task).Run();

  slot.Set(previous_pending_task);

  // A stale record left in this stack area must not pass for a live one.
  task_record[0] = 0;
  task_record[7] = 0;
  debug::Alias(task_record);
}

uint64_t TaskAnnotator::GetTaskTraceID(const PendingTask& task) const {
  return (static_cast<uint64_t>(static_cast<uint32_t>(task.sequence_num))
          << 32) |
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
}

// static
void TaskAnnotator::RegisterObserverForTesting(ObserverForTesting* observer) {
  g_task_annotator_observer = observer;
}

// static
void TaskAnnotator::ClearObserverForTesting() {
  g_task_annotator_observer = nullptr;
}

TaskAnnotator::ScopedSetIpcHash::ScopedSetIpcHash(uint32_t ipc_hash) {
  ThreadLocalPointer<PendingTask>& slot = CurrentTaskSlot();
  PendingTask* current_task = slot.Get();
  if (!current_task) {
    dummy_pending_task_ = std::make_unique<PendingTask>();
    dummy_pending_task_->sequence_num = kSentinelSequenceNum;
    current_task = dummy_pending_task_.get();
    slot.Set(current_task);
  }
  old_ipc_hash_ = current_task->ipc_hash;
  current_task->ipc_hash = ipc_hash;
}

TaskAnnotator::ScopedSetIpcHash::~ScopedSetIpcHash() {
  ThreadLocalPointer<PendingTask>& slot = CurrentTaskSlot();
  PendingTask* current_task = slot.Get();
  if (current_task == dummy_pending_task_.get())
    slot.Set(nullptr);
  else
    current_task->ipc_hash = old_ipc_hash_;
}

}  // namespace base
