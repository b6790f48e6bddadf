// MessagePump: the event loop of one thread. It owns the waiting: it calls
// its Delegate (the sequence manager's thread controller) to run ready work
// and idle work and sleeps in between until new work is scheduled, a
// delayed run time comes due, or a platform event arrives.
//
//   std::unique_ptr<MessagePump> pump =
//       MessagePump::Create(MessagePumpType::DEFAULT);
//   pump->Run(&delegate);   // returns after pump->Quit() from the delegate
//
// Run may be entered again from work the delegate runs (a nested loop);
// each Quit ends the innermost Run. Only ScheduleWork may be called from
// other threads.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_

#include <memory>

#include "base/message_loop/message_pump_type.h"
#include "base/message_loop/timer_slack.h"
#include "base/time/time.h"

namespace base {

class MessagePump {
 public:
  using MessagePumpFactory = std::unique_ptr<MessagePump>();

  // What a pump drives.
  class Delegate {
   public:
    // What DoWork tells the pump about the next work.
    struct NextWorkInfo {
      // Whether work is ready now.
      bool is_immediate() const { return delayed_run_time.is_null(); }

      // Null: work is ready now; the maximum: no delayed work exists;
      // otherwise when the next delayed work is due.
      TimeTicks delayed_run_time;
      // A recent clock reading of the delegate's, to turn the run time
      // into a wait.
      TimeTicks recent_now;
    };

    virtual ~Delegate() = default;

    // Called before work that is not the delegate's own (a platform
    // event's handler, for instance).
    virtual void BeforeDoInternalWork() = 0;
    // Called before every blocking wait.
    virtual void BeforeWait() = 0;
    // Runs ready work and says when more is due.
    virtual NextWorkInfo DoWork() = 0;
    // Runs idle work; true when more idle work follows at once.
    virtual bool DoIdleWork() = 0;
  };

  // A new pump of the given type, or null for CUSTOM. UI is the installed
  // factory's pump, else the platform's (MessagePumpMac::Create); LOOM only
  // once the embedding runtime has installed its hooks
  // (MessagePumpLoomHooks).
  static std::unique_ptr<MessagePump> Create(MessagePumpType type);

  // Called once at start-up, before any UI pump is made.
  static void OverrideMessagePumpForUIFactory(MessagePumpFactory* factory);
  static bool IsMessagePumpForUIFactoryOverridden();

  MessagePump();
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;
  virtual ~MessagePump();

  // Runs the loop on the calling thread until Quit.
  virtual void Run(Delegate* delegate) = 0;
  // Makes the innermost running Run return.
  virtual void Quit() = 0;
  // Any thread: the delegate's DoWork is called soon.
  virtual void ScheduleWork() = 0;
  // On the pump's thread: DoWork is called no later than
  // `delayed_work_time`.
  virtual void ScheduleDelayedWork(const TimeTicks& delayed_work_time) = 0;
  // The base does nothing.
  virtual void SetTimerSlack(TimerSlack timer_slack);
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
