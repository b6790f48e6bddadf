// DefaultTickClock: the TickClock that reads TimeTicks::Now. One instance,
// created on first use and never destroyed:
//
//   const TickClock* clock = DefaultTickClock::GetInstance();
#ifndef BASE_TIME_DEFAULT_TICK_CLOCK_H_
#define BASE_TIME_DEFAULT_TICK_CLOCK_H_

#include "base/time/tick_clock.h"

namespace base {

class DefaultTickClock : public TickClock {
 public:
  ~DefaultTickClock() override;

  TimeTicks NowTicks() const override;

  static const DefaultTickClock* GetInstance();
};

}  // namespace base

#endif  // BASE_TIME_DEFAULT_TICK_CLOCK_H_
