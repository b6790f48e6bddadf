// The pumps of threads whose event loop belongs to the platform: a Core
// Foundation run loop, an NSRunLoop or the application's NSApplication
// loop. Instead of waiting itself, a pump installs into the thread's run
// loop one timer, three sources and three observers, and the run loop
// calls them: ready work runs from a source, delayed work from the timer,
// idle work before the run loop sleeps, and work that had to wait while a
// nested run loop ran is taken up again as the nesting unwinds.
//
//   std::unique_ptr<MessagePump> pump = MessagePumpMac::Create();  // UI
//   std::unique_ptr<MessagePump> pump =
//       std::make_unique<MessagePumpNSRunLoop>();                  // any
//
// MessagePumpCFRunLoopBase holds all of this; its four forms differ in how
// they run and stop the loop. Work runs only inside Run (with a delegate);
// sources that fire while the run loop is spun by other code are run by the
// next Run. Only ScheduleWork may be called from other threads.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_MAC_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_MAC_H_

#include <CoreFoundation/CFRunLoop.h>
#include <objc/objc.h>

#include <memory>
#include <optional>

#include "base/message_loop/message_pump.h"
#include "base/time/time.h"

namespace base {

class MessagePumpCFRunLoopBase : public MessagePump {
 public:
  MessagePumpCFRunLoopBase(const MessagePumpCFRunLoopBase&) = delete;
  MessagePumpCFRunLoopBase& operator=(const MessagePumpCFRunLoopBase&) = delete;

  // MessagePump:
  void Run(Delegate* delegate) override;
  // A quit the form cannot carry out now (an inner loop it does not own is
  // running) is carried out when that loop returns.
  void Quit() override;
  // Any thread.
  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;
  void SetTimerSlack(TimerSlack timer_slack) override;

  // Which run-loop modes the pump's items are in: bit 0 the common modes,
  // bit 1 "kMessageLoopExclusiveRunLoopMode", bit 2
  // "com.apple.hitoolbox.windows.windowfadingmode", bit 3
  // "NSUnhighlightMenuRunLoopMode".
  void SetModeMask(int mode_mask);
  int GetModeMask() const;

  // While not allowed, a validity change of the delayed-work timer is kept
  // and applied once allowed again; disallowing makes the timer valid.
  void SetTimerInvalidationAllowed(bool allowed);
  // Marks the idle delayed-work timer invalid (it then neither fires nor
  // wakes the run loop), or valid again, where the platform allows it.
  void SetDelayedWorkTimerValid(bool valid);

 protected:
  explicit MessagePumpCFRunLoopBase(int initial_mode_mask);
  ~MessagePumpCFRunLoopBase() override;

  // Runs the loop until `keep_running()` goes false or the form's own stop.
  virtual void DoRun(Delegate* delegate) = 0;
  // True when the loop was stopped now; false for a quit deferred.
  virtual bool DoQuit() = 0;
  // A new autorelease pool, or nil for none.
  virtual id CreateAutoreleasePool();
  // Runs ready work; true when more is ready at once.
  virtual bool RunWork();
  virtual void RunIdleWork();
  // Called by the pre-wait observer, after idle work.
  virtual void PreWaitObserverHook() {}
  // Called for the run loop's entry and exit, after the nesting count.
  virtual void EnterExitRunLoop(CFRunLoopActivity activity) {}

  CFRunLoopRef run_loop() const { return run_loop_; }
  int nesting_level() const { return nesting_level_; }
  int run_nesting_level() const { return run_nesting_level_; }
  bool keep_running() const { return keep_running_; }
  void set_keep_running(bool keep_running) { keep_running_ = keep_running; }
  Delegate* delegate() const { return delegate_; }

 private:
  friend class MessagePumpMacTestPeer;
  class ScopedModeEnabler;

  // Run-loop callouts.
  static void RunDelayedWorkTimer(CFRunLoopTimerRef timer, void* info);
  static void RunWorkSource(void* info);
  static void RunIdleWorkSource(void* info);
  static void RunNestingDeferredWorkSource(void* info);
  static void PreWaitObserver(CFRunLoopObserverRef observer,
                              CFRunLoopActivity activity,
                              void* info);
  static void PreSourceObserver(CFRunLoopObserverRef observer,
                                CFRunLoopActivity activity,
                                void* info);
  static void EnterExitObserver(CFRunLoopObserverRef observer,
                                CFRunLoopActivity activity,
                                void* info);

  // Whether the platform's timers have the validity flag the pump flips;
  // asked once per process.
  static bool CanInvalidateCFRunLoopTimers();

  void SetDelegate(Delegate* delegate);
  void ScheduleDelayedWorkImpl(TimeDelta delta);
  void RunNestingDeferredWork();
  void MaybeScheduleNestingDeferredWork();
  void DrainAutoreleasePool(id pool);

  CFRunLoopRef run_loop_;
  // One per mode-table entry, present exactly for the bits of the mask.
  std::unique_ptr<ScopedModeEnabler> enabled_modes_[4];
  CFRunLoopTimerRef delayed_work_timer_;
  CFRunLoopSourceRef work_source_;
  CFRunLoopSourceRef idle_work_source_;
  CFRunLoopSourceRef nesting_deferred_work_source_;
  CFRunLoopObserverRef pre_wait_observer_;
  CFRunLoopObserverRef pre_source_observer_;
  CFRunLoopObserverRef enter_exit_observer_;
  // Null outside Run.
  Delegate* delegate_ = nullptr;
  TimerSlack timer_slack_ = TIMER_SLACK_NONE;
  // How deep the run loop is entered, as the enter/exit observer sees it.
  int nesting_level_ = 0;
  // The nesting level at which the innermost Run runs its loop.
  int run_nesting_level_ = 0;
  // The deepest level reached since nesting-deferred work was last
  // scheduled.
  int deepest_nesting_level_ = 0;
  bool keep_running_ = true;
  // A source fired while there was no delegate.
  bool delegateless_work_ = false;
  bool delegateless_idle_work_ = false;
  bool allow_timer_invalidation_ = true;
  // A validity change asked for while invalidation was not allowed.
  std::optional<bool> pending_timer_validity_;
};

// The loop of a thread without an application: CFRunLoopRunInMode in the
// default mode.
class MessagePumpCFRunLoop : public MessagePumpCFRunLoopBase {
 public:
  MessagePumpCFRunLoop();
  ~MessagePumpCFRunLoop() override;

 private:
  void DoRun(Delegate* delegate) override;
  bool DoQuit() override;
  void EnterExitRunLoop(CFRunLoopActivity activity) override;

  // A quit asked for while a nested run loop ran.
  bool quit_pending_ = false;
};

// The loop of a secondary thread: the thread's NSRunLoop.
class MessagePumpNSRunLoop : public MessagePumpCFRunLoopBase {
 public:
  MessagePumpNSRunLoop();
  ~MessagePumpNSRunLoop() override;

 private:
  void DoRun(Delegate* delegate) override;
  bool DoQuit() override;

  // Signalled to end the NSRunLoop's run; its perform does nothing.
  CFRunLoopSourceRef quit_source_;
};

// The loop of the main thread of an application: NSApp's event loop, or
// one of the pump's own that takes and sends its events.
class MessagePumpNSApplication : public MessagePumpCFRunLoopBase {
 public:
  MessagePumpNSApplication();
  ~MessagePumpNSApplication() override;

 private:
  void DoRun(Delegate* delegate) override;
  bool DoQuit() override;
  void EnterExitRunLoop(CFRunLoopActivity activity) override;

  // The pump runs events itself, NSApp's own loop already running.
  bool running_own_loop_ = false;
  // A quit asked for under a modal window.
  bool quit_pending_ = false;
};

// The application form for an application object that conforms to
// "QvAppProtocol": while it dispatches an event, what is autoreleased stays
// in its own pool.
class MessagePumpQvApplication : public MessagePumpNSApplication {
 public:
  MessagePumpQvApplication();
  ~MessagePumpQvApplication() override;

 private:
  id CreateAutoreleasePool() override;
};

class MessagePumpMac {
 public:
  MessagePumpMac() = delete;

  // The pump of a UI thread: the NSRunLoop form on a secondary thread; on
  // the main thread the Qv application form when NSApp conforms to
  // "QvAppProtocol", else the application form (making the application
  // object when there is none).
  static std::unique_ptr<MessagePump> Create();
};

// Whether the application object conforms to "QvAppProtocol" (false once a
// pump chose the plain application form).
bool UsingQvApp();
// Whether the application object is dispatching an event.
bool IsHandlingSendEvent();

// On the main thread while the application pump exists: the pump's work
// also runs in the platform's private modes (unless a modal window is up
// when the scope begins).
class ScopedPumpMessagesInPrivateModes {
 public:
  ScopedPumpMessagesInPrivateModes();
  ScopedPumpMessagesInPrivateModes(const ScopedPumpMessagesInPrivateModes&) =
      delete;
  ScopedPumpMessagesInPrivateModes& operator=(
      const ScopedPumpMessagesInPrivateModes&) = delete;
  ~ScopedPumpMessagesInPrivateModes();

  // The application pump's mask, or -1 when there is none.
  int GetModeMaskForTest();
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_MAC_H_
