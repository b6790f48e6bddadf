/*
 * Records on each thread what it is running, in two bounded stacks (frames and task contexts), and
 * copies them into a snapshot on request. The tracker is made on first use and kept in a
 * thread-local slot, so its stacks need no lock; only the capture mode is shared, as an atomic.
 * The scoped helpers fetch the tracker once and undo through that same pointer what they did.
 */
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

#include <stdio.h>
#include <string.h>

#include <iterator>

#include "base/debug/stack_trace.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_local_storage.h"

namespace base {
namespace trace_event {

namespace {

// In the slot while the thread's tracker is being made.
AllocationContextTracker* const kInitializingSentinel =
    reinterpret_cast<AllocationContextTracker*>(-1);

// The context of allocations made outside any traced task.
constexpr char kUntrackedTask[] = "UntrackedTask";

// Written before the kept frames when a native stack is deeper than the
// snapshot holds.
constexpr char kTruncated[] = "<truncated>";

}  // namespace

std::atomic<AllocationContextTracker::CaptureMode>
    AllocationContextTracker::capture_mode_{CaptureMode::DISABLED};

// static
void AllocationContextTracker::SetCaptureMode(CaptureMode mode) {
  // Relaxed order makes only the mode itself atomic; another thread may go on with the old mode
  // for a while.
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
    // Must be set before the constructor runs: it allocates, and a nested request would otherwise
    // find an empty slot and start a second tracker.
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

// static
void AllocationContextTracker::SetCurrentThreadName(const char* name) {
  // Testing the mode before asking for the tracker avoids making one while capture is off.
  if (!name || capture_mode() == CaptureMode::DISABLED)
    return;
  if (AllocationContextTracker* tracker = GetInstanceForCurrentThread())
    tracker->thread_name_ = name;
}

AllocationContextTracker::AllocationContextTracker() {
  // Reserving both bounds now means later pushes never reallocate, so recording a frame does not
  // itself allocate.
  tracked_stack_.reserve(kMaxStackDepth);
  task_contexts_.reserve(kMaxTaskDepth);
  // Keeps back() valid for snapshots, and takes one of the 16 places, leaving 15 for tasks.
  task_contexts_.push_back(kUntrackedTask);
}

AllocationContextTracker::~AllocationContextTracker() = default;

void AllocationContextTracker::PushFrame(const AllocationStackFrame& frame) {
  if (tracked_stack_.size() < kMaxStackDepth)
    tracked_stack_.push_back(frame);
  else
    ++dropped_frames_;
}

void AllocationContextTracker::PopFrame() {
  // The pop of a dropped push: the frames below it are still open.
  if (dropped_frames_) {
    // With 128 frames and two dropped pushes, two pops only bring the count to 0; the third
    // removes the top frame.
    --dropped_frames_;
    return;
  }
  if (!tracked_stack_.empty())
    tracked_stack_.pop_back();
}

void AllocationContextTracker::PushPseudoStackFrame(const char* category_name,
                                                    const char* event_name) {
  PushFrame({AllocationStackFrame::TRACE_EVENT_NAME, event_name});
}

void AllocationContextTracker::PopPseudoStackFrame(const char* category_name,
                                                   const char* event_name) {
  PopFrame();
}

void AllocationContextTracker::PushNativeStackFrame(const void* pc) {
  PushFrame({AllocationStackFrame::PROGRAM_COUNTER, pc});
}

void AllocationContextTracker::PopNativeStackFrame(const void* pc) {
  PopFrame();
}

void AllocationContextTracker::PushCurrentTaskContext(const char* context) {
  if (task_contexts_.size() < kMaxTaskDepth)
    task_contexts_.push_back(context);
  else
    ++dropped_task_contexts_;
}

void AllocationContextTracker::PopCurrentTaskContext(const char* context) {
  // Dropped contexts are the innermost ones, so their pops come first.
  if (dropped_task_contexts_) {
    --dropped_task_contexts_;
    return;
  }
  if (task_contexts_.size() > 1)
    task_contexts_.pop_back();
}

bool AllocationContextTracker::GetContextSnapshot(AllocationContext* ctx) {
  if (ignore_scope_depth_)
    return false;

  AllocationStackFrame* frame = std::begin(ctx->frames);
  AllocationStackFrame* const frames_end = std::end(ctx->frames);

  if (!thread_name_) {
    // The name's own allocation is not to be attributed.
    ignore_scope_depth_ = 1;
    char id_text[16];
    snprintf(id_text, sizeof(id_text), "%lu",
             static_cast<unsigned long>(PlatformThread::CurrentId()));
    // Counts the terminating null, so the copy below is a complete string.
    const size_t length = strlen(id_text) + 1;
    thread_id_name_.reset(new char[length]);
    memcpy(thread_id_name_.get(), id_text, length);
    thread_name_ = thread_id_name_.get();
    // Plain 0 restores the old depth, because the function has already returned if it was anything
    // else.
    ignore_scope_depth_ = 0;
  }
  if (thread_name_)
    *frame++ = {AllocationStackFrame::THREAD_NAME, thread_name_};

  switch (capture_mode()) {
    case CaptureMode::DISABLED:
      // The snapshot then holds just the thread name and the task context.
      break;
    case CaptureMode::PSEUDO_STACK:
    case CaptureMode::MIXED_STACK:
      // Oldest first; what does not fit is lost from the top.
      for (const AllocationStackFrame& tracked : tracked_stack_) {
        // The thread name takes the first of 48 places, so 60 tracked frames give only their 47
        // oldest.
        if (frame == frames_end)
          break;
        *frame++ = tracked;
      }
      break;
    case CaptureMode::NATIVE_STACK: {
      // One more than fits tells whether the stack had to be cut.
      const void* addresses[AllocationContext::kMaxFrameCount + 1];
      const size_t address_count = debug::TraceStackFramePointers(
          addresses, std::size(addresses), 1 /* this function */);
      const size_t room = static_cast<size_t>(frames_end - frame);
      size_t kept = address_count;
      // With 49 addresses and 47 places left, the mark takes one and 46 addresses are kept: 1 + 1
      // + 46 = 48. Those cut are the outermost, at the high indexes.
      if (address_count > room) {
        *frame++ = {AllocationStackFrame::TRACE_EVENT_NAME, kTruncated};
        kept = room - 1;
      }
      // addresses[0] is the innermost; the snapshot runs outermost first.
      for (size_t i = kept; i > 0; --i)
        *frame++ = {AllocationStackFrame::PROGRAM_COUNTER, addresses[i - 1]};
      break;
    }
  }

  ctx->frame_count = static_cast<size_t>(frame - std::begin(ctx->frames));
  // Only the pointer is handed out, so the snapshot depends on the context string staying alive.
  ctx->type_name = task_contexts_.back();
  return true;
}

void HeapProfilerScopedTaskExecutionTracker::Begin(
    const char* task_context,
    const void* program_counter) {
  tracker_ = AllocationContextTracker::GetInstanceForCurrentThread();
  if (!tracker_)
    return;
  task_context_ = task_context;
  tracker_->PushCurrentTaskContext(task_context);
  // The mode is read again after the constructor's check, so `pushed_frame_` records what was
  // really done here.
  if (AllocationContextTracker::capture_mode() ==
      AllocationContextTracker::CaptureMode::MIXED_STACK) {
    program_counter_ = program_counter;
    tracker_->PushNativeStackFrame(program_counter);
    pushed_frame_ = true;
  }
}

// The pops ignore their arguments and take the top, so nested scopes must end in reverse order.
void HeapProfilerScopedTaskExecutionTracker::End() {
  if (pushed_frame_)
    tracker_->PopNativeStackFrame(program_counter_);
  tracker_->PopCurrentTaskContext(task_context_);
}

void HeapProfilerScopedIgnore::Begin() {
  tracker_ = AllocationContextTracker::GetInstanceForCurrentThread();
  // Null means the tracker is just being made; `tracker_` then stays null and the destructor ends
  // nothing.
  if (tracker_)
    tracker_->BeginIgnoreScope();
}

}  // namespace trace_event
}  // namespace base
