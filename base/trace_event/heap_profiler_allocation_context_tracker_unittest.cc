/*
 * Checks the tracker's stacks, snapshots and scoped helpers. A tracker lives as long as its thread
 * while the capture mode is process-wide, so tests that need empty stacks or an unnamed thread run
 * their body on a new thread, and the fixture switches the mode off after each test. Tests on the
 * main thread leave its stack and ignore depth as they found them. Strings are compared by address
 * where the tracker must hand back the caller's own pointer, and by text elsewhere.
 */
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"

namespace base {
namespace trace_event {
namespace {

using CaptureMode = AllocationContextTracker::CaptureMode;

class AllocationContextTrackerTest : public testing::Test {
 protected:
  // Runs even when a failed assertion ends a test early, so capture never stays on for the next
  // one.
  void TearDown() override {
    AllocationContextTracker::SetCaptureMode(CaptureMode::DISABLED);
  }
};

TEST_F(AllocationContextTrackerTest, EachThreadHasItsOwnTracker) {
  AllocationContextTracker* mine =
      AllocationContextTracker::GetInstanceForCurrentThread();
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine, AllocationContextTracker::GetInstanceForCurrentThread());
  AllocationContextTracker* other = nullptr;
  std::thread([&other] {
    other = AllocationContextTracker::GetInstanceForCurrentThread();
  }).join();
  // Only the addresses are compared: the other thread has ended, so its tracker must not be used.
  // `mine` is alive throughout, so its address cannot have been reused.
  EXPECT_NE(mine, other);
}

TEST_F(AllocationContextTrackerTest, ThePseudoStackHoldsAtMost128Frames) {
  AllocationContextTracker* tracker =
      AllocationContextTracker::GetInstanceForCurrentThread();
  // Separate static arrays have distinct addresses, which lets the checks below tell the frames
  // apart by pointer.
  static const char kName[] = "frame";
  static const char kLast[] = "last";
  // 127 pushes here, then `kLast` as the 128th fills the stack and the next one is dropped.
  for (size_t i = 0; i < AllocationContextTracker::kMaxStackDepth - 1; ++i)
    tracker->PushPseudoStackFrame("cat", kName);
  tracker->PushPseudoStackFrame("cat", kLast);
  tracker->PushPseudoStackFrame("cat", "dropped");
  ASSERT_EQ(128u, tracker->tracked_stack().size());
  EXPECT_EQ(kLast, tracker->tracked_stack().back().value);
  EXPECT_EQ(AllocationStackFrame::TRACE_EVENT_NAME,
            tracker->tracked_stack().back().type);
  // The first pop matches the dropped push: the frame below stays.
  tracker->PopPseudoStackFrame("cat", "dropped");
  ASSERT_EQ(128u, tracker->tracked_stack().size());
  EXPECT_EQ(kLast, tracker->tracked_stack().back().value);
  // A pop takes the top whatever it holds.
  tracker->PopPseudoStackFrame("other", "names");
  EXPECT_EQ(127u, tracker->tracked_stack().size());
  EXPECT_EQ(kName, tracker->tracked_stack().back().value);
  // Empties the stack, since later tests on this thread get the same tracker.
  while (!tracker->tracked_stack().empty())
    tracker->PopPseudoStackFrame("cat", kName);
  // A pop on an empty stack with no dropped pushes changes nothing.
  tracker->PopPseudoStackFrame("cat", kName);
  EXPECT_TRUE(tracker->tracked_stack().empty());
}

TEST_F(AllocationContextTrackerTest, IgnoreScopesNestAndCostNothingWhileOff) {
  AllocationContextTracker* tracker =
      AllocationContextTracker::GetInstanceForCurrentThread();
  {
    // The mode is still DISABLED, so this scope never reaches the tracker.
    HeapProfilerScopedIgnore off;
    EXPECT_FALSE(tracker->is_inside_ignore_scope());
  }
  AllocationContextTracker::SetCaptureMode(CaptureMode::PSEUDO_STACK);
  EXPECT_EQ(CaptureMode::PSEUDO_STACK,
            AllocationContextTracker::capture_mode());
  {
    HeapProfilerScopedIgnore outer;
    {
      HeapProfilerScopedIgnore inner;
      EXPECT_TRUE(tracker->is_inside_ignore_scope());
    }
    // The inner scope has brought the depth from 2 to 1, so the thread is still inside.
    EXPECT_TRUE(tracker->is_inside_ignore_scope());
  }
  EXPECT_FALSE(tracker->is_inside_ignore_scope());
  // An end without a begin leaves the depth at 0.
  tracker->EndIgnoreScope();
  // Had the extra end wrapped the unsigned depth around, this begin would bring it to 0 and the
  // next check would fail.
  tracker->BeginIgnoreScope();
  EXPECT_TRUE(tracker->is_inside_ignore_scope());
  tracker->EndIgnoreScope();
  EXPECT_FALSE(tracker->is_inside_ignore_scope());
}

// Runs `body` on a new thread, so that it gets a fresh tracker.
template <typename Body>
void OnNewThread(Body body) {
  // Joining at once keeps whatever the body captures by reference alive while it runs.
  std::thread(body).join();
}

// Snapshots the calling thread. It expects success, so it must not be called inside an ignore
// scope.
AllocationContext Snapshot() {
  AllocationContext ctx;
  EXPECT_TRUE(AllocationContextTracker::GetInstanceForCurrentThread()
                  ->GetContextSnapshot(&ctx));
  return ctx;
}

TEST_F(AllocationContextTrackerTest, TaskContextsKeepTheirBaseAndCountDrops) {
  OnNewThread([] {
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    ASSERT_EQ(1u, tracker->task_contexts().size());
    EXPECT_STREQ("UntrackedTask", tracker->task_contexts()[0]);
    // Popping the base leaves it.
    tracker->PopCurrentTaskContext("none");
    EXPECT_EQ(1u, tracker->task_contexts().size());

    // Beside the base there is room for 15, so "f15" fills the stack and the sixteenth name is
    // dropped. The array is static because the tracker keeps the pointers.
    static const char* const kFiles[] = {
        "f1", "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",
        "f9", "f10", "f11", "f12", "f13", "f14", "f15", "dropped"};
    for (const char* file : kFiles)
      tracker->PushCurrentTaskContext(file);
    ASSERT_EQ(16u, tracker->task_contexts().size());
    EXPECT_EQ(kFiles[14], tracker->task_contexts().back());
    // The pop of the dropped push leaves "f15" the current context.
    tracker->PopCurrentTaskContext("dropped");
    EXPECT_EQ(kFiles[14], tracker->task_contexts().back());
    tracker->PopCurrentTaskContext("f15");
    EXPECT_EQ(kFiles[13], tracker->task_contexts().back());
    // 14 contexts are left above the base, so the last 6 of the 20 pops meet the base alone and
    // must leave it.
    for (int i = 0; i < 20; ++i)
      tracker->PopCurrentTaskContext("x");
    ASSERT_EQ(1u, tracker->task_contexts().size());
    EXPECT_STREQ("UntrackedTask", tracker->task_contexts()[0]);
  });
}

TEST_F(AllocationContextTrackerTest, NativeFramesShareThePseudoStack) {
  OnNewThread([] {
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    static const char kEvent[] = "event";
    // Just a recognizable address: it is compared, never called.
    const void* const kPc = reinterpret_cast<const void*>(&Snapshot);
    for (size_t i = 0; i < AllocationContextTracker::kMaxStackDepth - 1; ++i)
      tracker->PushPseudoStackFrame("cat", kEvent);
    // Takes the 128th and last place; the two pushes after it, one of each kind, are both only
    // counted.
    tracker->PushNativeStackFrame(kPc);
    tracker->PushPseudoStackFrame("cat", "dropped");
    tracker->PushNativeStackFrame(kPc);  // dropped too
    ASSERT_EQ(128u, tracker->tracked_stack().size());
    EXPECT_EQ(AllocationStackFrame::PROGRAM_COUNTER,
              tracker->tracked_stack().back().type);
    EXPECT_EQ(kPc, tracker->tracked_stack().back().value);
    // The pops come in reverse order of the pushes and bring the shared count from 2 to 0,
    // whichever kind each is.
    tracker->PopNativeStackFrame(kPc);
    tracker->PopPseudoStackFrame("cat", "dropped");
    EXPECT_EQ(kPc, tracker->tracked_stack().back().value);
    // With no dropped pushes left, this pop removes the real frame.
    tracker->PopNativeStackFrame(kPc);
    EXPECT_EQ(127u, tracker->tracked_stack().size());
    EXPECT_EQ(kEvent, tracker->tracked_stack().back().value);
  });
}

TEST_F(AllocationContextTrackerTest, SnapshotsNameTheThreadByIdUntilNamed) {
  AllocationContextTracker::SetCaptureMode(CaptureMode::DISABLED);
  OnNewThread([] {
    // Same size and format as the tracker uses, so the texts must match.
    char id[16];
    snprintf(id, sizeof(id), "%lu",
             static_cast<unsigned long>(PlatformThread::CurrentId()));
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    // The push itself does not look at the mode, so the frame is stored; it is the snapshot that
    // leaves it out.
    tracker->PushPseudoStackFrame("cat", "not in a DISABLED snapshot");
    const AllocationContext first = Snapshot();
    ASSERT_EQ(1u, first.frame_count);
    EXPECT_EQ(AllocationStackFrame::THREAD_NAME, first.frames[0].type);
    EXPECT_STREQ(id, static_cast<const char*>(first.frames[0].value));
    EXPECT_STREQ("UntrackedTask", first.type_name);
    // Later snapshots reuse the text.
    EXPECT_EQ(first.frames[0].value, Snapshot().frames[0].value);

    // Names are taken only while capture is on.
    AllocationContextTracker::SetCurrentThreadName("ignored");
    // The unchanged pointer shows that the name was refused and the id text is still in use.
    EXPECT_EQ(first.frames[0].value, Snapshot().frames[0].value);
    AllocationContextTracker::SetCaptureMode(CaptureMode::PSEUDO_STACK);
    static const char kName[] = "named";
    AllocationContextTracker::SetCurrentThreadName(kName);
    // A null name is ignored and does not clear the one just set.
    AllocationContextTracker::SetCurrentThreadName(nullptr);
    EXPECT_EQ(kName, Snapshot().frames[0].value);
  });
}

TEST_F(AllocationContextTrackerTest, PseudoSnapshotsKeepTheOldestFrames) {
  AllocationContextTracker::SetCaptureMode(CaptureMode::PSEUDO_STACK);
  OnNewThread([] {
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    static const char* const kNames[] = {"a", "b", "c"};
    for (const char* name : kNames)
      tracker->PushPseudoStackFrame("cat", name);
    tracker->PushCurrentTaskContext("file.cc");
    AllocationContext ctx = Snapshot();
    // The thread name and three events; the task context goes into `type_name` and takes no frame.
    ASSERT_EQ(4u, ctx.frame_count);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(AllocationStackFrame::TRACE_EVENT_NAME, ctx.frames[i + 1].type);
      EXPECT_EQ(kNames[i], ctx.frames[i + 1].value);
    }
    EXPECT_STREQ("file.cc", ctx.type_name);

    // 60 frames: the thread name and the 47 oldest.
    static const char* const kDeep[] = {"d0", "d1", "d2", "d3", "d4"};
    // Added to the three already there, 57 pushes make 60.
    for (int i = 0; i < 57; ++i)
      tracker->PushPseudoStackFrame("cat", kDeep[i % 5]);
    ASSERT_EQ(60u, tracker->tracked_stack().size());
    ctx = Snapshot();
    EXPECT_EQ(48u, ctx.frame_count);
    EXPECT_EQ(kNames[0], ctx.frames[1].value);
    // The last place, 47, holds tracked frame 46 because the thread name shifts everything by one.
    // The 13 newest frames, 47 to 59, are lost.
    EXPECT_EQ(tracker->tracked_stack()[46].value, ctx.frames[47].value);

    // Inside an ignore scope nothing is taken and the context is untouched.
    AllocationContext untouched;
    // A marker that a snapshot would overwrite.
    untouched.frame_count = 7;
    {
      HeapProfilerScopedIgnore ignore;
      EXPECT_FALSE(tracker->GetContextSnapshot(&untouched));
    }
    EXPECT_EQ(7u, untouched.frame_count);
  });
}

// Calls itself `depth` times, then takes a snapshot: the frames of a
// native-stack snapshot are these calls.
[[gnu::noinline]] AllocationContext SnapshotAtDepth(int depth) {
  if (depth > 0) {
    // Holding the result in a local and returning it after the barrier leaves work to do after the
    // call, so each level keeps its own stack frame.
    AllocationContext ctx = SnapshotAtDepth(depth - 1);
    asm volatile("" ::: "memory");  // keeps the call from becoming a jump
    return ctx;
  }
  return Snapshot();
}

TEST_F(AllocationContextTrackerTest, NativeSnapshotsAreCutWithAMark) {
  AllocationContextTracker::SetCaptureMode(CaptureMode::NATIVE_STACK);
  OnNewThread([] {
    // Stored in the tracker, but NATIVE_STACK mode reads the real call stack and must not show it.
    AllocationContextTracker::GetInstanceForCurrentThread()
        ->PushPseudoStackFrame("cat", "not in a native snapshot");
    const AllocationContext shallow = SnapshotAtDepth(3);
    ASSERT_LE(2u, shallow.frame_count);
    // Fewer than 48 frames means nothing was cut, so every frame after the thread name must be a
    // program counter.
    ASSERT_GT(48u, shallow.frame_count);
    for (size_t i = 1; i < shallow.frame_count; ++i)
      EXPECT_EQ(AllocationStackFrame::PROGRAM_COUNTER, shallow.frames[i].type);

    // 60 nested calls exceed the 47 places after the thread name. The result is the name, the mark
    // and the 46 innermost addresses at indexes 2 to 47. The comparison below stops at 39, leaving
    // the last eight for the calls around the snapshot itself.
    const AllocationContext deep = SnapshotAtDepth(60);
    ASSERT_EQ(48u, deep.frame_count);
    EXPECT_EQ(AllocationStackFrame::THREAD_NAME, deep.frames[0].type);
    EXPECT_EQ(AllocationStackFrame::TRACE_EVENT_NAME, deep.frames[1].type);
    EXPECT_STREQ("<truncated>", static_cast<const char*>(deep.frames[1].value));
    for (size_t i = 2; i < 48; ++i)
      EXPECT_EQ(AllocationStackFrame::PROGRAM_COUNTER, deep.frames[i].type);
    // The innermost calls are kept: apart from the last few they are all
    // the recursion, returning to one place.
    for (size_t i = 3; i < 40; ++i)
      EXPECT_EQ(deep.frames[2].value, deep.frames[i].value);
  });
}

TEST_F(AllocationContextTrackerTest, TaskScopesPopWhatTheyPushed) {
  OnNewThread([] {
    AllocationContextTracker* tracker =
        AllocationContextTracker::GetInstanceForCurrentThread();
    const void* const kPc = reinterpret_cast<const void*>(&Snapshot);
    {
      // Capture is off when the scope is made, so only the base context is there.
      HeapProfilerScopedTaskExecutionTracker off("off.cc", kPc);
      EXPECT_EQ(1u, tracker->task_contexts().size());
    }
    AllocationContextTracker::SetCaptureMode(CaptureMode::PSEUDO_STACK);
    {
      HeapProfilerScopedTaskExecutionTracker pseudo("pseudo.cc", kPc);
      EXPECT_STREQ("pseudo.cc", tracker->task_contexts().back());
      // PSEUDO_STACK mode records the task's file but not its program counter.
      EXPECT_TRUE(tracker->tracked_stack().empty());
    }
    AllocationContextTracker::SetCaptureMode(CaptureMode::MIXED_STACK);
    {
      HeapProfilerScopedTaskExecutionTracker mixed("mixed.cc", kPc);
      EXPECT_STREQ("mixed.cc", tracker->task_contexts().back());
      ASSERT_EQ(1u, tracker->tracked_stack().size());
      EXPECT_EQ(kPc, tracker->tracked_stack().back().value);
      // Switched off meanwhile: the scope still pops its own pushes.
      AllocationContextTracker::SetCaptureMode(CaptureMode::DISABLED);
    }
    // Only the base is left, so the context pushed while capture was on was removed after it went
    // off.
    EXPECT_EQ(1u, tracker->task_contexts().size());
    EXPECT_TRUE(tracker->tracked_stack().empty());
    {
      // Gives a wrong pop something to remove: if the scope popped by the current mode, this frame
      // would be gone at the end.
      tracker->PushPseudoStackFrame("cat", "outer");
      HeapProfilerScopedTaskExecutionTracker none("none.cc", kPc);
      // Switched on meanwhile: nothing was pushed, nothing is popped.
      AllocationContextTracker::SetCaptureMode(CaptureMode::MIXED_STACK);
    }
    EXPECT_EQ(1u, tracker->tracked_stack().size());
  });
}

TEST_F(AllocationContextTrackerTest, NamedThreadsHandTheirNameToTheTracker) {
  // Set before the thread starts, because the tracker refuses names while capture is off.
  AllocationContextTracker::SetCaptureMode(CaptureMode::PSEUDO_STACK);
  Thread thread("NamedForTheTracker");
  ASSERT_TRUE(thread.Start());
  std::string name;
  WaitableEvent done;
  // The snapshot has to be taken in a task on that thread, since each thread reaches only its own
  // tracker.
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](std::string* name, WaitableEvent* done) {
                       const AllocationContext ctx = Snapshot();
                       *name = static_cast<const char*>(ctx.frames[0].value);
                       // Signalled last, once `name` holds its own copy of the text.
                       done->Signal();
                     },
                     &name, &done));
  // The task writes through pointers to these locals, so they must stay in scope, and `name`
  // unread, until it has signalled.
  done.Wait();
  EXPECT_EQ("NamedForTheTracker", name);
}

}  // namespace
}  // namespace trace_event
}  // namespace base
