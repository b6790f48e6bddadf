#include "base/task/sequence_manager/lazy_now.h"

#include "base/time/tick_clock.h"

namespace base {
namespace sequence_manager {

LazyNow::LazyNow(TimeTicks now) : now_(now) {}

LazyNow::LazyNow(const TickClock* tick_clock) : tick_clock_(tick_clock) {}

LazyNow::LazyNow(LazyNow&& other) noexcept
    : tick_clock_(other.tick_clock_), now_(other.now_) {
  other.tick_clock_ = nullptr;
  other.now_.reset();
}

LazyNow::~LazyNow() = default;

TimeTicks LazyNow::Now() {
  if (!now_)
    now_ = tick_clock_->NowTicks();
  return *now_;
}

}  // namespace sequence_manager
}  // namespace base
