#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

#include <thread>

#include <gtest/gtest.h>

namespace base {
namespace trace_event {
namespace {

using CaptureMode = AllocationContextTracker::CaptureMode;

class AllocationContextTrackerTest : public testing::Test {
 protected:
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
  EXPECT_NE(mine, other);
}

TEST_F(AllocationContextTrackerTest, ThePseudoStackHoldsAtMost128Frames) {
  AllocationContextTracker* tracker =
      AllocationContextTracker::GetInstanceForCurrentThread();
  static const char kName[] = "frame";
  static const char kLast[] = "last";
  for (size_t i = 0; i < AllocationContextTracker::kMaxStackDepth - 1; ++i)
    tracker->PushPseudoStackFrame("cat", kName);
  tracker->PushPseudoStackFrame("cat", kLast);
  tracker->PushPseudoStackFrame("cat", "dropped");
  ASSERT_EQ(128u, tracker->tracked_stack().size());
  EXPECT_EQ(kLast, tracker->tracked_stack().back().value);
  EXPECT_EQ(AllocationStackFrame::TRACE_EVENT_NAME,
            tracker->tracked_stack().back().type);
  // A pop takes the top whatever it holds.
  tracker->PopPseudoStackFrame("other", "names");
  EXPECT_EQ(127u, tracker->tracked_stack().size());
  EXPECT_EQ(kName, tracker->tracked_stack().back().value);
  while (!tracker->tracked_stack().empty())
    tracker->PopPseudoStackFrame("cat", kName);
  tracker->PopPseudoStackFrame("cat", kName);
  EXPECT_TRUE(tracker->tracked_stack().empty());
}

TEST_F(AllocationContextTrackerTest, IgnoreScopesNestAndCostNothingWhileOff) {
  AllocationContextTracker* tracker =
      AllocationContextTracker::GetInstanceForCurrentThread();
  {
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
    EXPECT_TRUE(tracker->is_inside_ignore_scope());
  }
  EXPECT_FALSE(tracker->is_inside_ignore_scope());
  // An end without a begin leaves the depth at 0.
  tracker->EndIgnoreScope();
  tracker->BeginIgnoreScope();
  EXPECT_TRUE(tracker->is_inside_ignore_scope());
  tracker->EndIgnoreScope();
  EXPECT_FALSE(tracker->is_inside_ignore_scope());
}

}  // namespace
}  // namespace trace_event
}  // namespace base
