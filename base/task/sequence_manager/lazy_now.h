// LazyNow: a time value that reads its clock at most once, on first use, so
// that a chain of calls that may or may not need the time shares one
// reading and pays for it only if someone asks.
//
//   LazyNow lazy_now(clock);
//   if (has_delayed_work) Schedule(lazy_now.Now());
#ifndef BASE_TASK_SEQUENCE_MANAGER_LAZY_NOW_H_
#define BASE_TASK_SEQUENCE_MANAGER_LAZY_NOW_H_

#include <optional>

#include "base/time/time.h"

namespace base {

class TickClock;

namespace sequence_manager {

class LazyNow {
 public:
  // Defined here: every post and every task makes one or two.
  explicit LazyNow(TimeTicks now) : now_(now) {}
  explicit LazyNow(const TickClock* tick_clock) : tick_clock_(tick_clock) {}
  // The source keeps neither clock nor value.
  LazyNow(LazyNow&& other) noexcept
      : tick_clock_(other.tick_clock_), now_(other.now_) {
    other.tick_clock_ = nullptr;
    other.now_.reset();
  }
  LazyNow(const LazyNow&) = delete;
  LazyNow& operator=(const LazyNow&) = delete;
  ~LazyNow() = default;

  TimeTicks Now() { return now_ ? *now_ : ReadClock(); }
  // Whether the clock was read (or a time given): asking costs nothing.
  bool has_value() const { return now_.has_value(); }

 private:
  TimeTicks ReadClock();

  const TickClock* tick_clock_ = nullptr;
  std::optional<TimeTicks> now_;
};

}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_LAZY_NOW_H_
