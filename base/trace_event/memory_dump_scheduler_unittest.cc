/*
 * Runs the process-wide scheduler on a mock clock and compares the ticks it delivers, time and
 * level, with hand-written lists. The fixture builds the start parameters, whose callback appends
 * a Tick to a vector owned by the test; the tests then start, stop and restart the scheduler while
 * they move the clock. The scheduler outlives the fixture, so the destructor stops it and lets
 * posted ticks run off. A first tick is expected 200 ms after a start, later ones a period apart.
 */
#include "base/trace_event/memory_dump_scheduler.h"

#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/test/test_mock_time_task_runner.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"

namespace base {
namespace trace_event {
namespace {

using Level = MemoryDumpLevelOfDetail;

constexpr Level B = Level::BACKGROUND;
constexpr Level L = Level::LIGHT;
constexpr Level D = Level::DETAILED;

// One tick seen by the test: when, on the mock clock, and which level.
struct Tick {
  int64_t at_ms;
  Level level;
  bool operator==(const Tick&) const = default;
};

// gtest finds this overload through the argument's namespace and prints a Tick with it when a
// comparison fails.
void PrintTo(const Tick& tick, std::ostream* out) {
  *out << "{" << tick.at_ms << " ms, "
       << MemoryDumpLevelOfDetailToString(tick.level) << "}";
}

// Drives the process-wide scheduler on a mock clock. The ticks post to the
// current sequence's runner, so the mock runner is also the thread's.
class MemoryDumpSchedulerTest : public testing::Test {
 protected:
  // Members are built in the order of their declaration, and start_ reads the clock of runner_, so
  // runner_ has to stay declared ahead of it.
  MemoryDumpSchedulerTest()
      : runner_(MakeRefCounted<TestMockTimeTaskRunner>()),
        handle_(runner_),
        start_(runner_->NowTicks()) {}

  ~MemoryDumpSchedulerTest() override {
    // Stop comes before the clock moves: the vectors of the test body are gone by now, and a live
    // tick would write to one through its raw pointer.
    scheduler()->Stop();
    runner_->FastForwardBy(TimeDelta::FromSeconds(10));
  }

  static MemoryDumpScheduler* scheduler() {
    return MemoryDumpScheduler::GetInstance();
  }

  MemoryDumpScheduler::StartParams Params(
      std::vector<MemoryDumpScheduler::StartParams::Trigger> triggers,
      std::vector<Tick>* ticks) {
    MemoryDumpScheduler::StartParams params;
    params.triggers = std::move(triggers);
    // What the lambda needs is bound rather than captured: the runner by reference count, `ticks`
    // as a bare pointer that must outlive the last tick. The level stays unbound and comes from
    // the scheduler.
    params.callback = BindRepeating(
        [](scoped_refptr<TestMockTimeTaskRunner> runner, TimeTicks start,
           std::vector<Tick>* ticks, Level level) {
          ticks->push_back(
              {(runner->NowTicks() - start).InMilliseconds(), level});
        },
        runner_, start_, ticks);
    return params;
  }

  void FastForwardTo(int64_t ms) {
    // The argument is a time since start_, not a step: from 350 ms, FastForwardTo(750) moves the
    // clock by 400 ms.
    runner_->FastForwardBy(start_ + TimeDelta::FromMilliseconds(ms) -
                           runner_->NowTicks());
  }

  scoped_refptr<TestMockTimeTaskRunner> runner_;
  ThreadTaskRunnerHandle handle_;
  const TimeTicks start_;
};

// The shortest period sets the pace and slower levels are counted in ticks: 2000 / 250 = 8, so
// detailed falls at 200 and 2200 ms; 1000 / 300 gives 3, so it falls at 200 and 1100 ms.
TEST_F(MemoryDumpSchedulerTest, SlowerLevelsFallOnEveryNthTick) {
  const struct {
    const char* label;
    std::vector<MemoryDumpScheduler::StartParams::Trigger> triggers;
    int64_t until_ms;
    std::vector<Tick> expected;
  } kCases[] = {
      {"light 250, background 1000, detailed 2000: every tick is at least "
       "light, every 8th detailed",
       {{L, 250}, {B, 1000}, {D, 2000}},
       2450,
       {{200, D},
        {450, L},
        {700, L},
        {950, L},
        {1200, L},
        {1450, L},
        {1700, L},
        {1950, L},
        {2200, D},
        {2450, L}}},
      {"background alone",
       {{B, 1000}},
       3200,
       {{200, B}, {1200, B}, {2200, B}, {3200, B}}},
      {"detailed 1000 and light 300: the rates drop the remainder",
       {{D, 1000}, {L, 300}},
       1100,
       {{200, D}, {500, L}, {800, L}, {1100, D}}},
      {"the last trigger of a level counts",
       {{L, 100}, {D, 100}, {D, 300}},
       500,
       {{200, D}, {300, L}, {400, L}, {500, D}}},
      {"no triggers: the longest period", {}, 1000, {{200, B}}},
      {"a period of 0 never ticks", {{L, 0}, {D, 2000}}, 5000, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<Tick> ticks;
    const TimeTicks case_start = runner_->NowTicks();
    scheduler()->Start(Params(c.triggers, &ticks), runner_);
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(c.until_ms));
    scheduler()->Stop();
    // A tick left posted gets time to run here; if Stop had not silenced it, it would add to
    // `ticks` and fail the comparison.
    runner_->FastForwardBy(TimeDelta::FromSeconds(10));
    // The callback counts from start_, but later cases begin later on the same clock, so the
    // case's own start is taken off.
    for (Tick& tick : ticks)
      tick.at_ms -= (case_start - start_).InMilliseconds();
    EXPECT_EQ(c.expected, ticks);
  }
}

TEST_F(MemoryDumpSchedulerTest, ARestartSilencesTheEarlierTicks) {
  std::vector<Tick> first;
  std::vector<Tick> second;
  scheduler()->Start(Params({{L, 100}}, &first), runner_);
  FastForwardTo(350);
  EXPECT_EQ((std::vector<Tick>{{200, L}, {300, L}}), first);

  // A stop and a start at once: one chain of ticks goes on, the new one.
  scheduler()->Stop();
  scheduler()->Start(Params({{D, 100}}, &second), runner_);
  // The start at 350 ms puts its first tick at 550. The old chain had one due at 400; had it been
  // recorded, `first` would hold three.
  FastForwardTo(750);
  EXPECT_EQ(2u, first.size());
  EXPECT_EQ((std::vector<Tick>{{550, D}, {650, D}, {750, D}}), second);

  // A start over a running start replaces it too.
  std::vector<Tick> third;
  scheduler()->Start(Params({{B, 100}}, &third), runner_);
  FastForwardTo(1050);
  EXPECT_EQ(3u, second.size());
  EXPECT_EQ((std::vector<Tick>{{950, B}, {1050, B}}), third);
}

TEST_F(MemoryDumpSchedulerTest, StopWithoutStartPostsNothing) {
  scheduler()->Stop();
  EXPECT_EQ(0u, runner_->GetPendingTaskCount());
}

TEST_F(MemoryDumpSchedulerTest, StartOnAnotherRunnerMovesTheTicks) {
  std::vector<Tick> ticks;
  scheduler()->Start(Params({{L, 100}}, &ticks), runner_);
  FastForwardTo(250);
  ASSERT_EQ(1u, ticks.size());
  ASSERT_EQ(1u, runner_->GetPendingTaskCount());  // the next tick

  auto other = MakeRefCounted<TestMockTimeTaskRunner>();
  int other_ticks = 0;
  MemoryDumpScheduler::StartParams params;
  params.triggers = {{D, 100}};
  params.callback =
      BindRepeating([](int* count, Level) { ++*count; }, &other_ticks);
  scheduler()->Start(params, other);
  {
    // While the other runner runs its tasks it is the current sequence.
    OnceClosure restore = ThreadTaskRunnerHandle::OverrideForTesting(other);
    other->FastForwardBy(TimeDelta::FromMilliseconds(350));
    // The tick due at 400 ms is still posted at this point; the further second lets it run and end
    // without being counted.
    scheduler()->Stop();
    other->FastForwardBy(TimeDelta::FromSeconds(1));
    std::move(restore).Run();
  }
  EXPECT_EQ(2, other_ticks);  // at 200 and 300 ms of its clock
  EXPECT_EQ(0u, other->GetPendingTaskCount());

  // The tick left on the first runner ends on the generation test.
  FastForwardTo(2000);
  EXPECT_EQ(1u, ticks.size());
  EXPECT_EQ(0u, runner_->GetPendingTaskCount());
}

}  // namespace
}  // namespace trace_event
}  // namespace base
