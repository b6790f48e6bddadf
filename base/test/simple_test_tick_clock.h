// SimpleTestTickClock: a TickClock that stands still until the test moves
// it. Hand it to the code under test in place of DefaultTickClock:
//
//   SimpleTestTickClock clock;
//   clock.Advance(TimeDelta::FromSeconds(1));
//
// It may be read from any thread while the test advances it.
#ifndef BASE_TEST_SIMPLE_TEST_TICK_CLOCK_H_
#define BASE_TEST_SIMPLE_TEST_TICK_CLOCK_H_

#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"

namespace base {

class SimpleTestTickClock : public TickClock {
 public:
  // Starts at an arbitrary non-null time.
  SimpleTestTickClock();
  ~SimpleTestTickClock() override;

  TimeTicks NowTicks() const override;

  // The delta must not be negative.
  void Advance(TimeDelta delta);
  void SetNowTicks(TimeTicks ticks);

 private:
  mutable Lock lock_;
  TimeTicks now_ticks_ GUARDED_BY(lock_);
};

}  // namespace base

#endif  // BASE_TEST_SIMPLE_TEST_TICK_CLOCK_H_
