/*
 * Checks how posting sites become a trace and its text, with the sites passed in directly so that
 * no task has to run. Only the first test uses the public constructor, on a thread without a
 * current task.
 */
#include "base/debug/task_trace.h"

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace debug {

class TaskTraceTest : public testing::Test {
 protected:
  // The private constructor is open to this fixture as a friend. TEST_F bodies are classes derived
  // from it, and friendship is not inherited, so they have to come through here.
  static TaskTrace TraceOf(const void* program_counter,
                           span<const void* const> earlier_sites,
                           bool overflow) {
    return TaskTrace(program_counter, earlier_sites, overflow);
  }

  // Stand-ins for posting sites; only their addresses matter.
  static const void* Site(int n) { return &kSites[n]; }
  static constexpr char kSites[8] = {};
};

namespace {

constexpr char kOverflowLine[] =
    "Task trace buffer limit hit, update PendingTask::kTaskBacktraceLength "
    "to increase.\n";

TEST_F(TaskTraceTest, OutsideAnyTaskThereIsNoTrace) {
  TaskTrace trace;
  EXPECT_TRUE(trace.empty());
  EXPECT_TRUE(trace.AddressesForReporting().empty());
  EXPECT_EQ("Task trace:\nNo active task.", trace.ToString());
}

TEST_F(TaskTraceTest, ChainOfPostsGivesOneAddressPerSite) {
  // A task posted from a task posted from a task: its own site and two
  // earlier ones, the rest of the chain unused.
  const void* earlier[] = {Site(1), Site(2), nullptr, nullptr};
  TaskTrace trace = TraceOf(Site(0), earlier, false);
  ASSERT_FALSE(trace.empty());
  span<const void* const> addresses = trace.AddressesForReporting();
  // The task's own site plus two earlier ones; the first null ends the chain.
  ASSERT_EQ(3u, addresses.size());
  EXPECT_EQ(Site(0), addresses[0]);
  EXPECT_EQ(Site(1), addresses[1]);
  EXPECT_EQ(Site(2), addresses[2]);

  std::string text = trace.ToString();
  EXPECT_EQ(0u, text.find("Task trace:\n"));
  EXPECT_EQ(std::string::npos, text.find("limit hit"));
}

TEST_F(TaskTraceTest, FullChainWithOverflowPrintsTheLimitMessage) {
  const void* earlier[] = {Site(1), Site(2), Site(3), Site(4)};
  TaskTrace trace = TraceOf(Site(0), earlier, true);
  // One own and four earlier sites exactly fill the trace.
  EXPECT_EQ(5u, trace.AddressesForReporting().size());
  std::string text = trace.ToString();
  // A shorter text would make the offset below wrap around. The subtracted 1 is the literal's NUL.
  ASSERT_GE(text.size(), sizeof(kOverflowLine) - 1);
  EXPECT_EQ(kOverflowLine,
            text.substr(text.size() - (sizeof(kOverflowLine) - 1)));
}

TEST_F(TaskTraceTest, TaskWithoutPostingAddressHasNoTrace) {
  const void* earlier[] = {Site(1), nullptr, nullptr, nullptr};
  // The null own site outweighs both the earlier site and the overflow flag, so no limit message
  // appears either.
  TaskTrace trace = TraceOf(nullptr, earlier, true);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ("Task trace:\nNo active task.", trace.ToString());
}

}  // namespace
}  // namespace debug
}  // namespace base
