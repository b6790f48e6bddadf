// AllocationContextTracker: what a heap profiler would attach to an
// allocation made now on this thread (the trace events it is inside, the
// program counters and source files of the tasks it runs, its name), and
// whether anything is collected at all (the process-wide capture mode).
//
//   if (AllocationContextTracker::capture_mode() !=
//       AllocationContextTracker::CaptureMode::DISABLED) {
//     if (auto* tracker =
//     AllocationContextTracker::GetInstanceForCurrentThread())
//       tracker->PushPseudoStackFrame(category, event_name);
//   }
//
//   {
//     HeapProfilerScopedIgnore ignore;  // tracing's own allocations
//     ...
//   }
//
//   {
//     // Around a task: its posting file and program counter.
//     HeapProfilerScopedTaskExecutionTracker task_context(
//         task.posted_from.file_name(), task.posted_from.program_counter());
//     std::move(task.task).Run();
//   }
//
// Each thread has its own tracker, touched only by that thread. Nothing is
// collected until SetCaptureMode is called; while the mode is DISABLED the
// trackers are never made. A push that finds its stack full is dropped and
// counted, and the pop that matches it consumes the count, so the frames
// below it stay.
#ifndef BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_
#define BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

namespace base {
namespace trace_event {

// One frame of a tracked stack: a trace-event name, a thread name or a
// program counter.
struct AllocationStackFrame {
  enum Type : uint32_t {
    TRACE_EVENT_NAME = 0,
    THREAD_NAME = 1,
    PROGRAM_COUNTER = 2,
  };
  Type type;
  const void* value;
};

// A snapshot of one thread's tracker: the thread name first, then the
// stack from its oldest frame, and the innermost task context.
struct AllocationContext {
  static constexpr size_t kMaxFrameCount = 48;

  AllocationStackFrame frames[kMaxFrameCount];
  size_t frame_count = 0;
  const char* type_name = nullptr;
};

class AllocationContextTracker {
 public:
  enum class CaptureMode : int32_t {
    // Nothing is collected.
    DISABLED = 0,
    // Trace-event names and task contexts.
    PSEUDO_STACK = 1,
    // As PSEUDO_STACK, plus the program counters of running tasks.
    MIXED_STACK = 2,
    // Task contexts; stacks are read from the frame pointers.
    NATIVE_STACK = 3,
  };

  // The most frames the tracked stack holds.
  static constexpr size_t kMaxStackDepth = 128;
  // The most task contexts, the base "UntrackedTask" included.
  static constexpr size_t kMaxTaskDepth = 16;

  AllocationContextTracker(const AllocationContextTracker&) = delete;
  AllocationContextTracker& operator=(const AllocationContextTracker&) = delete;

  static void SetCaptureMode(CaptureMode mode);
  // Read without a lock on every traced allocation path.
  static CaptureMode capture_mode() {
    return capture_mode_.load(std::memory_order_relaxed);
  }

  // The calling thread's tracker, made on first use; null while it is being
  // made (making it allocates, which may ask for it again). Callers do
  // nothing when they get null.
  static AllocationContextTracker* GetInstanceForCurrentThread();

  // Names the calling thread in its snapshots from now on, while the
  // capture mode is not DISABLED; `name` must outlive the thread.
  static void SetCurrentThreadName(const char* name);

  // Pushes a frame for the event (the category is not kept); dropped when
  // the stack is full.
  void PushPseudoStackFrame(const char* category_name, const char* event_name);
  // Pops the top frame, whatever it holds; after a dropped push it only
  // consumes that push.
  void PopPseudoStackFrame(const char* category_name, const char* event_name);

  // The same for the program counter of a running task; both kinds share
  // one stack.
  void PushNativeStackFrame(const void* pc);
  void PopNativeStackFrame(const void* pc);

  // The source file of the task being run, dropped past 16 like frames
  // past 128; the base "UntrackedTask" is never popped.
  void PushCurrentTaskContext(const char* context);
  void PopCurrentTaskContext(const char* context);

  // Scopes in which this thread's allocations are not attributed. Callers
  // enter one only when the capture mode is not DISABLED.
  void BeginIgnoreScope() { ignore_scope_depth_++; }
  void EndIgnoreScope() {
    if (ignore_scope_depth_)
      ignore_scope_depth_--;
  }
  bool is_inside_ignore_scope() const { return ignore_scope_depth_ != 0; }

  // What an allocation made now would be attributed to; false (and
  // `ctx` untouched) inside an ignore scope.
  bool GetContextSnapshot(AllocationContext* ctx);

  const std::vector<AllocationStackFrame>& tracked_stack() const {
    return tracked_stack_;
  }
  const std::vector<const char*>& task_contexts() const {
    return task_contexts_;
  }

 private:
  AllocationContextTracker();
  ~AllocationContextTracker();

  static void DestroyForThread(void* tracker);

  void PushFrame(const AllocationStackFrame& frame);
  void PopFrame();

  static std::atomic<CaptureMode> capture_mode_;

  std::vector<AllocationStackFrame> tracked_stack_;
  // Pushes dropped on a full stack that no pop has matched yet.
  size_t dropped_frames_ = 0;
  const char* thread_name_ = nullptr;
  // The thread's id as text, when a snapshot had to name the thread.
  std::unique_ptr<char[]> thread_id_name_;
  std::vector<const char*> task_contexts_;
  size_t dropped_task_contexts_ = 0;
  uint32_t ignore_scope_depth_ = 0;
};

// Keeps the calling thread's allocations out of heap-profiler attribution
// for its life; costs one load while capture is off.
class HeapProfilerScopedIgnore {
 public:
  HeapProfilerScopedIgnore() {
    if (AllocationContextTracker::capture_mode() !=
        AllocationContextTracker::CaptureMode::DISABLED) [[unlikely]] {
      Begin();
    }
  }
  HeapProfilerScopedIgnore(const HeapProfilerScopedIgnore&) = delete;
  HeapProfilerScopedIgnore& operator=(const HeapProfilerScopedIgnore&) = delete;
  ~HeapProfilerScopedIgnore() {
    if (tracker_) [[unlikely]]
      tracker_->EndIgnoreScope();
  }

 private:
  void Begin();

  AllocationContextTracker* tracker_ = nullptr;
};

// Marks the task run within the scope: its posting file as the task context
// while capture is on, and its posting program counter as a frame in
// MIXED_STACK mode. The scope pops only what it pushed, even when the mode
// changes while the task runs.
class HeapProfilerScopedTaskExecutionTracker {
 public:
  HeapProfilerScopedTaskExecutionTracker(const char* task_context,
                                         const void* program_counter) {
    if (AllocationContextTracker::capture_mode() !=
        AllocationContextTracker::CaptureMode::DISABLED) [[unlikely]] {
      Begin(task_context, program_counter);
    }
  }
  HeapProfilerScopedTaskExecutionTracker(
      const HeapProfilerScopedTaskExecutionTracker&) = delete;
  HeapProfilerScopedTaskExecutionTracker& operator=(
      const HeapProfilerScopedTaskExecutionTracker&) = delete;
  ~HeapProfilerScopedTaskExecutionTracker() {
    if (tracker_) [[unlikely]]
      End();
  }

 private:
  void Begin(const char* task_context, const void* program_counter);
  void End();

  AllocationContextTracker* tracker_ = nullptr;
  const char* task_context_ = nullptr;
  const void* program_counter_ = nullptr;
  bool pushed_frame_ = false;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_
