/*
 * Stores the reading in now_ for later Now() calls; a moved-from object has no clock to read.
 */
#include "base/task/sequence_manager/lazy_now.h"

#include "base/time/tick_clock.h"

namespace base {
namespace sequence_manager {

TimeTicks LazyNow::ReadClock() {
  now_ = tick_clock_->NowTicks();
  return *now_;
}

}  // namespace sequence_manager
}  // namespace base
