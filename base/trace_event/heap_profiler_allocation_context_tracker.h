// AllocationContextTracker: what a heap profiler would attach to an
// allocation made now on this thread, and whether anything is collected at
// all (the process-wide capture mode).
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
// Each thread has its own tracker, touched only by that thread. Nothing is
// collected until SetCaptureMode is called; while the mode is DISABLED the
// trackers are never made.
#ifndef BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_
#define BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_

#include <stdint.h>

#include <atomic>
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

  // Pushes a frame for the event (the category is not kept); dropped when
  // the stack is full.
  void PushPseudoStackFrame(const char* category_name, const char* event_name);
  // Pops the top frame, whatever it holds.
  void PopPseudoStackFrame(const char* category_name, const char* event_name);

  // Scopes in which this thread's allocations are not attributed. Callers
  // enter one only when the capture mode is not DISABLED.
  void BeginIgnoreScope() { ignore_scope_depth_++; }
  void EndIgnoreScope() {
    if (ignore_scope_depth_)
      ignore_scope_depth_--;
  }
  bool is_inside_ignore_scope() const { return ignore_scope_depth_ != 0; }

  const std::vector<AllocationStackFrame>& tracked_stack() const {
    return tracked_stack_;
  }

 private:
  AllocationContextTracker();
  ~AllocationContextTracker();

  static void DestroyForThread(void* tracker);

  static std::atomic<CaptureMode> capture_mode_;

  std::vector<AllocationStackFrame> tracked_stack_;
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

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_HEAP_PROFILER_ALLOCATION_CONTEXT_TRACKER_H_
