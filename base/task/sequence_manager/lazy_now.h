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
  explicit LazyNow(TimeTicks now);
  explicit LazyNow(const TickClock* tick_clock);
  // The source keeps neither clock nor value.
  LazyNow(LazyNow&& other) noexcept;
  LazyNow(const LazyNow&) = delete;
  LazyNow& operator=(const LazyNow&) = delete;
  ~LazyNow();

  TimeTicks Now();
  // Whether the clock was read (or a time given): asking costs nothing.
  bool has_value() const { return now_.has_value(); }

 private:
  const TickClock* tick_clock_ = nullptr;
  std::optional<TimeTicks> now_;
};

}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_LAZY_NOW_H_
