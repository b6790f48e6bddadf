// MockClockPump: a message pump for tests whose "waiting" moves a
// SimpleTestTickClock forward to the delegate's next delayed run time, so
// that delayed tasks ripen at once and in order, with no real waiting:
//
//   SimpleTestTickClock clock;
//   auto manager = CreateSequenceManagerOnCurrentThreadWithPump(
//       std::make_unique<MockClockPump>(&clock),
//       SequenceManager::Settings::Builder().SetTickClock(&clock).Build());
//   ... RunLoop().Run();   // delayed tasks run as the clock jumps
//
// A loop that is idle with nothing due and nothing scheduled would wait
// for ever: the pump reports a test failure and returns instead. Single
// thread only.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TEST_MOCK_CLOCK_PUMP_H_
#define BASE_TASK_SEQUENCE_MANAGER_TEST_MOCK_CLOCK_PUMP_H_

#include <algorithm>

#include <gtest/gtest.h>

#include "base/message_loop/message_pump.h"
#include "base/test/simple_test_tick_clock.h"

namespace base {
namespace sequence_manager {

class MockClockPump : public MessagePump {
 public:
  explicit MockClockPump(SimpleTestTickClock* clock) : clock_(clock) {}

  void Run(Delegate* delegate) override {
    const bool outer_keep_running = keep_running_;
    keep_running_ = true;
    while (true) {
      Delegate::NextWorkInfo info = delegate->DoWork();
      if (!keep_running_)
        break;
      if (info.is_immediate())
        continue;
      delegate->DoIdleWork();
      if (!keep_running_)
        break;
      if (schedule_work_pending_) {
        schedule_work_pending_ = false;
        continue;
      }
      if (info.delayed_run_time.is_max()) {
        ADD_FAILURE() << "the loop is idle with nothing to wait for";
        break;
      }
      delegate->BeforeWait();
      ++wait_count_;
      clock_->SetNowTicks(std::max(clock_->NowTicks(), info.delayed_run_time));
    }
    keep_running_ = outer_keep_running;
  }
  void Quit() override { keep_running_ = false; }
  void ScheduleWork() override {
    schedule_work_pending_ = true;
    ++schedule_work_count_;
  }
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override {}

  int schedule_work_count() const { return schedule_work_count_; }
  int wait_count() const { return wait_count_; }

 private:
  SimpleTestTickClock* const clock_;
  bool keep_running_ = true;
  bool schedule_work_pending_ = false;
  int schedule_work_count_ = 0;
  int wait_count_ = 0;
};

}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TEST_MOCK_CLOCK_PUMP_H_
