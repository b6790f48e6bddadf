/*
 * Keeps one time value under a lock and changes it only when told to.
 */
#include "base/test/simple_test_tick_clock.h"

#include "base/check.h"

namespace base {

SimpleTestTickClock::SimpleTestTickClock()
    : now_ticks_(TimeTicks() + TimeDelta::FromSeconds(1000)) {}

SimpleTestTickClock::~SimpleTestTickClock() = default;

TimeTicks SimpleTestTickClock::NowTicks() const {
  AutoLock lock(lock_);
  return now_ticks_;
}

void SimpleTestTickClock::Advance(TimeDelta delta) {
  CHECK(delta >= TimeDelta());
  AutoLock lock(lock_);
  now_ticks_ += delta;
}

// Unlike Advance, this accepts an earlier time too.
void SimpleTestTickClock::SetNowTicks(TimeTicks ticks) {
  AutoLock lock(lock_);
  now_ticks_ = ticks;
}

}  // namespace base
