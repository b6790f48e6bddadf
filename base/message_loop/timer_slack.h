// TimerSlack: how much a thread's timers may be coalesced with others.
#ifndef BASE_MESSAGE_LOOP_TIMER_SLACK_H_
#define BASE_MESSAGE_LOOP_TIMER_SLACK_H_

namespace base {

enum TimerSlack {
  // Timers fire as close to their time as the system allows.
  TIMER_SLACK_NONE = 0,
  // Timers may be delayed to save power.
  TIMER_SLACK_MAXIMUM = 1,
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_TIMER_SLACK_H_
