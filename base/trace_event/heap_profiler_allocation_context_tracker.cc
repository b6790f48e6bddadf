#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

#include "base/threading/thread_local_storage.h"

namespace base {
namespace trace_event {

namespace {

// In the slot while the thread's tracker is being made.
AllocationContextTracker* const kInitializingSentinel =
    reinterpret_cast<AllocationContextTracker*>(-1);

}  // namespace

std::atomic<AllocationContextTracker::CaptureMode>
    AllocationContextTracker::capture_mode_{CaptureMode::DISABLED};

// static
void AllocationContextTracker::SetCaptureMode(CaptureMode mode) {
  capture_mode_.store(mode, std::memory_order_relaxed);
}

// static
AllocationContextTracker*
AllocationContextTracker::GetInstanceForCurrentThread() {
  // Made once, safely against concurrent first use; never destroyed.
  static auto* const tracker_slot =
      new ThreadLocalStorage::Slot(&DestroyForThread);
  ThreadLocalStorage::Slot& slot = *tracker_slot;
  auto* tracker = static_cast<AllocationContextTracker*>(slot.Get());
  if (tracker == kInitializingSentinel)
    return nullptr;
  if (!tracker) {
    slot.Set(kInitializingSentinel);
    tracker = new AllocationContextTracker();
    slot.Set(tracker);
  }
  return tracker;
}

// static
void AllocationContextTracker::DestroyForThread(void* tracker) {
  if (tracker != kInitializingSentinel)
    delete static_cast<AllocationContextTracker*>(tracker);
}

AllocationContextTracker::AllocationContextTracker() {
  tracked_stack_.reserve(kMaxStackDepth);
}

AllocationContextTracker::~AllocationContextTracker() = default;

void AllocationContextTracker::PushPseudoStackFrame(const char* category_name,
                                                    const char* event_name) {
  if (tracked_stack_.size() < kMaxStackDepth) {
    tracked_stack_.push_back(
        {AllocationStackFrame::TRACE_EVENT_NAME, event_name});
  }
}

void AllocationContextTracker::PopPseudoStackFrame(const char* category_name,
                                                   const char* event_name) {
  if (!tracked_stack_.empty())
    tracked_stack_.pop_back();
}

void HeapProfilerScopedIgnore::Begin() {
  tracker_ = AllocationContextTracker::GetInstanceForCurrentThread();
  if (tracker_)
    tracker_->BeginIgnoreScope();
}

}  // namespace trace_event
}  // namespace base
