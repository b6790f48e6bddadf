/*
 * Turns a list of triggers into one task that keeps reposting itself. Start and Stop only post to
 * the runner; StartInternal and StopInternal then change the timer state there. StartInternal
 * reduces the triggers to one period and two tick ratios, from which Tick picks a level before it
 * runs the callback and posts its successor.
 */
#include "base/trace_event/memory_dump_scheduler.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/time/time.h"

namespace base {
namespace trace_event {

namespace {

constexpr TimeDelta kFirstTickDelay = TimeDelta::FromMilliseconds(200);

}  // namespace

MemoryDumpScheduler::StartParams::StartParams() = default;
MemoryDumpScheduler::StartParams::StartParams(const StartParams&) = default;
MemoryDumpScheduler::StartParams& MemoryDumpScheduler::StartParams::operator=(
    const StartParams&) = default;
MemoryDumpScheduler::StartParams::~StartParams() = default;

// static
MemoryDumpScheduler* MemoryDumpScheduler::GetInstance() {
  // Never destroyed: posted ticks refer to it.
  static MemoryDumpScheduler* const instance = new MemoryDumpScheduler();
  return instance;
}

MemoryDumpScheduler::MemoryDumpScheduler() = default;

void MemoryDumpScheduler::Start(
    StartParams params,
    scoped_refptr<SequencedTaskRunner> task_runner) {
  task_runner_ = std::move(task_runner);
  task_runner_->PostTask(
      FROM_HERE, BindOnce(&MemoryDumpScheduler::StartInternal, Unretained(this),
                          std::move(params)));
}

void MemoryDumpScheduler::Stop() {
  if (!task_runner_)
    return;
  // Must be posted before task_runner_ is cleared, which in turn makes a repeated Stop return
  // early.
  task_runner_->PostTask(FROM_HERE, BindOnce(&MemoryDumpScheduler::StopInternal,
                                             Unretained(this)));
  task_runner_ = nullptr;
}

void MemoryDumpScheduler::StartInternal(StartParams params) {
  uint32_t min_period_ms = std::numeric_limits<uint32_t>::max();
  uint32_t light_period_ms = 0;
  uint32_t heavy_period_ms = 0;
  for (const StartParams::Trigger& trigger : params.triggers) {
    min_period_ms = std::min(min_period_ms, trigger.period_ms);
    switch (trigger.level_of_detail) {
      case MemoryDumpLevelOfDetail::BACKGROUND:
        // Only shortens the period: every tick that is neither LIGHT nor
        // DETAILED asks for BACKGROUND.
        break;
      case MemoryDumpLevelOfDetail::LIGHT:
        // If a level is listed twice, the last period sets its rate, though the shortest still
        // counts towards the tick period.
        light_period_ms = trigger.period_ms;
        break;
      case MemoryDumpLevelOfDetail::DETAILED:
        heavy_period_ms = trigger.period_ms;
        break;
    }
  }

  callback_ = std::move(params.callback);
  period_ms_ = min_period_ms;
  tick_count_ = 0;
  // A period of 0 leaves the scheduler stopped: the first tick sees it and
  // asks for nothing.
  light_dump_rate_ = period_ms_ ? light_period_ms / period_ms_ : 0;
  // Integer division rounds down: with periods of 250 and 2000 the rates are 1 and 8, but 250 and
  // 600 give 2, a dump every 500 ms.
  heavy_dump_rate_ = period_ms_ ? heavy_period_ms / period_ms_ : 0;

  // A tick still pending from an earlier start carries the old number and returns without
  // reposting, so two chains never run side by side.
  ++generation_;
  SequencedTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      BindOnce(&MemoryDumpScheduler::Tick, Unretained(this), generation_),
      kFirstTickDelay);
}

void MemoryDumpScheduler::StopInternal() {
  period_ms_ = 0;
  ++generation_;
  // Releases whatever the callback had bound, here on the runner's sequence.
  callback_.Reset();
}

void MemoryDumpScheduler::Tick(uint32_t expected_generation) {
  if (period_ms_ == 0 || generation_ != expected_generation)
    return;

  MemoryDumpLevelOfDetail level_of_detail = MemoryDumpLevelOfDetail::BACKGROUND;
  if (light_dump_rate_ > 0 && tick_count_ % light_dump_rate_ == 0)
    level_of_detail = MemoryDumpLevelOfDetail::LIGHT;
  // Tested last so that DETAILED wins when both rates match. With rates 1 and 8, ticks 0 and 8 are
  // DETAILED and ticks 1 to 7 LIGHT.
  if (heavy_dump_rate_ > 0 && tick_count_ % heavy_dump_rate_ == 0)
    level_of_detail = MemoryDumpLevelOfDetail::DETAILED;
  ++tick_count_;

  callback_.Run(level_of_detail);

  // Posted after the callback returns, so a slow callback delays the next tick instead of letting
  // ticks pile up.
  SequencedTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      BindOnce(&MemoryDumpScheduler::Tick, Unretained(this),
               expected_generation),
      TimeDelta::FromMilliseconds(period_ms_));
}

}  // namespace trace_event
}  // namespace base
