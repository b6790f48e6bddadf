/*
 * Answers the time questions of a time domain from the sequence manager's tick clock, which it
 * borrows at registration; until then the clock pointer is null, so registration must come before
 * Now or CreateLazyNow is used.
 */
#include "base/task/sequence_manager/real_time_domain.h"

#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/time/tick_clock.h"
#include "base/trace_event/trace_event.h"

namespace base {
namespace sequence_manager {
namespace internal {

RealTimeDomain::RealTimeDomain() = default;
RealTimeDomain::~RealTimeDomain() = default;

void RealTimeDomain::OnRegisterWithSequenceManager(
    SequenceManagerImpl* sequence_manager) {
  TimeDomain::OnRegisterWithSequenceManager(sequence_manager);
  tick_clock_ = sequence_manager->GetTickClock();
}

LazyNow RealTimeDomain::CreateLazyNow() const {
  return LazyNow(tick_clock_);
}

TimeTicks RealTimeDomain::Now() const {
  return tick_clock_->NowTicks();
}

std::optional<TimeDelta> RealTimeDomain::DelayTillNextTask(LazyNow* lazy_now) {
  std::optional<TimeTicks> next_run_time = NextScheduledRunTime();
  if (!next_run_time)
    return std::nullopt;
  const TimeTicks now = lazy_now->Now();
  // A task due at this very moment or earlier gives a zero delay, so the result is never negative:
  // with a run time of 100 ms, a clock at 100 or 130 ms gives 0 and one at 70 ms gives 30 ms.
  if (now >= *next_run_time)
    return TimeDelta();
  const TimeDelta delay = *next_run_time - now;
  TRACE_EVENT1("sequence_manager", "RealTimeDomain::DelayTillNextTask",
               "delay_ms", delay.InMillisecondsF());
  return delay;
}

bool RealTimeDomain::MaybeFastForwardToNextTask(bool quit_when_idle_requested) {
  return false;
}

const char* RealTimeDomain::GetName() const {
  return "RealTimeDomain";
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
