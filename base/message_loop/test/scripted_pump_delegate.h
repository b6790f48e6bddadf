// ScriptedPumpDelegate: a message-pump delegate for the pumps' tests. It
// logs every call as one letter ("D" BeforeDoInternalWork, "B" BeforeWait,
// "W" DoWork, "I" DoIdleWork), answers DoWork from a script given the
// call's number, and runs optional reactions:
//
//   ScriptedPumpDelegate delegate([&](int call) {
//     if (call == 2)
//       pump.Quit();
//     return ScriptedPumpDelegate::Immediate();
//   });
//   pump.Run(&delegate);
//   EXPECT_EQ("WWW", delegate.log);
#ifndef BASE_MESSAGE_LOOP_TEST_SCRIPTED_PUMP_DELEGATE_H_
#define BASE_MESSAGE_LOOP_TEST_SCRIPTED_PUMP_DELEGATE_H_

#include <functional>
#include <string>
#include <utility>

#include "base/message_loop/message_pump.h"
#include "base/time/time.h"

namespace base {

class ScriptedPumpDelegate : public MessagePump::Delegate {
 public:
  using Script = std::function<NextWorkInfo(int call)>;

  // Work ready now; no delayed work at all.
  static NextWorkInfo Immediate() { return {}; }
  static NextWorkInfo NothingDue() { return {TimeTicks::Max(), TimeTicks()}; }

  explicit ScriptedPumpDelegate(Script do_work)
      : do_work_(std::move(do_work)) {}

  void BeforeDoInternalWork() override {
    log += "D";
    if (on_internal_work)
      on_internal_work();
  }
  void BeforeWait() override {
    log += "B";
    if (on_before_wait)
      on_before_wait(waits_++);
  }
  NextWorkInfo DoWork() override {
    log += "W";
    return do_work_(do_work_calls_++);
  }
  bool DoIdleWork() override {
    log += "I";
    return on_idle ? on_idle(idle_calls_++) : false;
  }

  int do_work_calls() const { return do_work_calls_; }

  std::string log;
  // With each wait's number, the last thing before the wait.
  std::function<void(int wait)> on_before_wait;
  // With each call's number; true: more idle work follows at once.
  std::function<bool(int call)> on_idle;
  std::function<void()> on_internal_work;

 private:
  Script do_work_;
  int do_work_calls_ = 0;
  int idle_calls_ = 0;
  int waits_ = 0;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_TEST_SCRIPTED_PUMP_DELEGATE_H_
