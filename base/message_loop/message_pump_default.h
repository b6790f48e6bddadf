// MessagePumpDefault: the pump of threads that wait for nothing but their
// own tasks: an automatic-reset event that ScheduleWork signals, waited on
// with the delegate's next delayed run time as the time-out.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H_

#include "base/message_loop/message_pump.h"
#include "base/synchronization/waitable_event.h"

namespace base {

class MessagePumpDefault : public MessagePump {
 public:
  MessagePumpDefault();
  MessagePumpDefault(const MessagePumpDefault&) = delete;
  MessagePumpDefault& operator=(const MessagePumpDefault&) = delete;
  ~MessagePumpDefault() override;

  void Run(Delegate* delegate) override;
  // Seen when the work that called it returns; it wakes nothing.
  void Quit() override;
  void ScheduleWork() override;
  // Nothing: the wait takes its time-out from DoWork's answer.
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;
  void SetTimerSlack(TimerSlack timer_slack) override;

 private:
  // False once the innermost Run is told to quit.
  bool keep_running_ = true;
  WaitableEvent event_;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H_
