/*
 * Forwards NowTicks to TimeTicks::Now through a single lazily built object, so callers share one
 * const clock instance.
 */
#include "base/time/default_tick_clock.h"

namespace base {

DefaultTickClock::~DefaultTickClock() = default;

TimeTicks DefaultTickClock::NowTicks() const {
  return TimeTicks::Now();
}

// static
const DefaultTickClock* DefaultTickClock::GetInstance() {
  static const DefaultTickClock* const instance = new DefaultTickClock();
  return instance;
}

}  // namespace base
