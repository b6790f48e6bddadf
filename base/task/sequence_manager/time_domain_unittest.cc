/*
 * Checks that LazyNow caches its time, and which wake-up requests a time domain makes when queues
 * gain, lose or change their earliest delayed task. The domain tests post to real queues and read
 * what the controller recorded: a list of delayed requests and a count of immediate ones, which
 * together show which kind a change caused.
 */
#include "base/task/sequence_manager/time_domain.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/test/sequence_manager_test_base.h"
#include "base/test/simple_test_tick_clock.h"
#include "base/time/tick_clock.h"
#include "base/trace_event/traced_value.h"
#include "base/values.h"

namespace base {
namespace sequence_manager {
namespace internal {
namespace {

// Returns a fixed 5 s and counts its reads, since a cached time and a second read would otherwise
// look the same.
class CountingClock : public TickClock {
 public:
  TimeTicks NowTicks() const override {
    ++reads;
    return TimeTicks() + TimeDelta::FromSeconds(5);
  }
  mutable int reads = 0;
};

TEST(LazyNowTest, ReadsItsClockOnceAndAMovedFromOneHoldsNothing) {
  CountingClock clock;
  LazyNow lazy_now(&clock);
  EXPECT_FALSE(lazy_now.has_value());
  EXPECT_EQ(TimeTicks() + TimeDelta::FromSeconds(5), lazy_now.Now());
  EXPECT_EQ(TimeTicks() + TimeDelta::FromSeconds(5), lazy_now.Now());
  EXPECT_EQ(1, clock.reads);

  // The move carries the cached 5 s along, so the new object needs no clock read and the count
  // stays at 1.
  LazyNow moved(std::move(lazy_now));
  EXPECT_TRUE(moved.has_value());
  EXPECT_FALSE(lazy_now.has_value());
  EXPECT_EQ(1, clock.reads);

  LazyNow fixed(TimeTicks() + TimeDelta::FromSeconds(1));
  EXPECT_EQ(TimeTicks() + TimeDelta::FromSeconds(1), fixed.Now());
}

using TimeDomainTest = SequenceManagerTestBase;

TEST_F(TimeDomainTest, ControllerHearsOnlyOfChangesOfTheEarliestWakeUp) {
  scoped_refptr<TaskQueue> a = CreateQueue(TaskQueue::Spec("a"));
  scoped_refptr<TaskQueue> b = CreateQueue(TaskQueue::Spec("b"));
  const TimeTicks start = clock_.NowTicks();
  Post(a, "a", TimeDelta::FromMilliseconds(10));
  // Later than the earliest: nothing new for the controller.
  Post(b, "b", TimeDelta::FromMilliseconds(20));
  EXPECT_EQ(std::vector<TimeTicks>({start + TimeDelta::FromMilliseconds(10)}),
            controller_->delayed_do_work_times());
  // The entry of b moves from 20 ms to 5 ms, ahead of a's 10 ms, so a second request follows.
  Post(b, "b2", TimeDelta::FromMilliseconds(5));
  EXPECT_EQ(std::vector<TimeTicks>({start + TimeDelta::FromMilliseconds(10),
                                    start + TimeDelta::FromMilliseconds(5)}),
            controller_->delayed_do_work_times());
  // Three tasks are pending, but the two in b share one entry.
  EXPECT_EQ(2u, manager_->GetRealTimeDomain()->NumberOfScheduledWakeUps());
}

TEST_F(TimeDomainTest, RemovingTheOnlyWakeUpCancelsTheDelayedDoWork) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  Post(queue, "a", TimeDelta::FromMilliseconds(10));
  std::unique_ptr<TaskQueue::QueueEnabledVoter> voter =
      queue->CreateQueueEnabledVoter();
  // Disabling the queue removes its entry. The heap is then empty, so the maximum time goes out as
  // the cancellation.
  voter->SetVoteToEnable(false);
  EXPECT_EQ(TimeTicks::Max(), controller_->delayed_do_work_times().back());
  EXPECT_EQ(0u, manager_->GetRealTimeDomain()->NumberOfScheduledWakeUps());
  EXPECT_FALSE(manager_->GetRealTimeDomain()->NextScheduledRunTime());
}

TEST_F(TimeDomainTest, WakeUpAlreadyDueAsksForWorkNow) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  std::unique_ptr<TaskQueue::QueueEnabledVoter> voter =
      queue->CreateQueueEnabledVoter();
  voter->SetVoteToEnable(false);
  Post(queue, "a", TimeDelta::FromMilliseconds(10));
  clock_.Advance(TimeDelta::FromMilliseconds(20));
  // Both counts are taken after the post, so that only the effect of enabling the queue is
  // measured.
  const size_t delayed_requests = controller_->delayed_do_work_times().size();
  const int schedule_work_count = controller_->schedule_work_count();
  // The entry comes in at 10 ms with the clock already at 20 ms, so the domain asks for immediate
  // work and adds no delayed request.
  voter->SetVoteToEnable(true);
  EXPECT_LT(schedule_work_count, controller_->schedule_work_count());
  EXPECT_EQ(delayed_requests, controller_->delayed_do_work_times().size());
  RunUntilIdle();
  EXPECT_EQ("a", Joined());
}

TEST_F(TimeDomainTest, DescribesItsWakeUps) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  Post(queue, "a", TimeDelta::FromMilliseconds(250));
  trace_event::TracedValue traced;
  // AsValue opens a dictionary without a key, so it needs an array around it.
  traced.BeginArray("domains");
  manager_->GetRealTimeDomain()->AsValue(&traced);
  traced.EndArray();
  std::unique_ptr<Value> value = traced.ToBaseValue();
  const Value& state = value->FindListKey("domains")->GetList()[0];
  EXPECT_EQ("RealTimeDomain", *state.FindStringKey("name"));
  EXPECT_EQ(1, *state.FindIntKey("registered_delay_count"));
  // The clock has not moved since the post, so the full 250 ms remain.
  EXPECT_EQ(250.0, *state.FindDoubleKey("next_delay_ms"));
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
