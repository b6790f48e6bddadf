#include "base/message_loop/message_pump_mac.h"

#include <AppKit/AppKit.h>
#include <Foundation/Foundation.h>
#include <float.h>
#include <objc/runtime.h>
#include <stdint.h>

#include <atomic>

#include <CoreFoundation/CoreFoundation.h>

#include "base/check.h"
#include "base/feature_list.h"
#include "base/mac/call_with_eh_frame.h"
#include "base/mac/objc_message.h"
#include "base/message_loop/message_pump_features.h"

namespace base {

using mac::ObjCClass;
using mac::Send;

namespace {

constexpr int kModeCount = 4;

// The run-loop modes of the mask's bits, made once.
CFStringRef ModeAt(int index) {
  static const CFStringRef* const modes = [] {
    static CFStringRef table[kModeCount] = {
        kCFRunLoopCommonModes,
        // The application's own private mode.
        CFStringCreateWithCString(nullptr, "kMessageLoopExclusiveRunLoopMode",
                                  kCFStringEncodingUTF8),
        // Mode that only the window server's fading loop runs in.
        CFStringCreateWithCString(
            nullptr, "com.apple.hitoolbox.windows.windowfadingmode",
            kCFStringEncodingUTF8),
        // Mode of the menu highlight's closing animation.
        CFStringCreateWithCString(nullptr, "NSUnhighlightMenuRunLoopMode",
                                  kCFStringEncodingUTF8),
    };
    return table;
  }();
  return modes[index];
}

// The platform's timer validity flag: bit value 8 of the byte that follows
// the timer's class pointer.
constexpr uint8_t kTimerValidBit = 8;

uint8_t* TimerFlags(CFRunLoopTimerRef timer) {
  return reinterpret_cast<uint8_t*>(const_cast<__CFRunLoopTimer*>(timer)) +
         sizeof(void*);
}

void SetTimerValidBit(CFRunLoopTimerRef timer, bool valid) {
  if (valid)
    *TimerFlags(timer) |= kTimerValidBit;
  else
    *TimerFlags(timer) &= static_cast<uint8_t>(~kTimerValidBit);
}

// The one application pump alive, else null; on the main thread.
MessagePumpNSApplication* g_app_pump = nullptr;

// Set once a pump chose the plain application form.
std::atomic<bool> g_not_using_qv_app{false};

// The protocol an application class adopts to tell when it dispatches an
// event; made once, when no one made it before.
Protocol* QvAppProtocol() {
  static Protocol* const protocol = [] {
    if (Protocol* made = objc_getProtocol("QvAppProtocol"))
      return made;
    Protocol* protocol = objc_allocateProtocol("QvAppProtocol");
    protocol_addMethodDescription(protocol,
                                  sel_registerName("isHandlingSendEvent"),
                                  "c@:", /*is_required=*/YES,
                                  /*is_instance=*/YES);
    objc_registerProtocol(protocol);
    // Made by another thread meanwhile: that one counts.
    return objc_getProtocol("QvAppProtocol");
  }();
  return protocol;
}

id SharedApplication() {
  return Send(ObjCClass("NSApplication"), "sharedApplication");
}

id ModalWindow() {
  return Send(SharedApplication(), "modalWindow");
}

id DistantFuture() {
  return Send(ObjCClass("NSDate"), "distantFuture");
}

}  // namespace

// Adds the pump's items to one mode of its run loop for its life.
class MessagePumpCFRunLoopBase::ScopedModeEnabler {
 public:
  ScopedModeEnabler(MessagePumpCFRunLoopBase* owner, int mode_index)
      : owner_(owner), mode_index_(mode_index) {
    CFRunLoopRef loop = owner_->run_loop_;
    CFStringRef mode = ModeAt(mode_index_);
    CFRunLoopAddTimer(loop, owner_->delayed_work_timer_, mode);
    CFRunLoopAddSource(loop, owner_->work_source_, mode);
    CFRunLoopAddSource(loop, owner_->idle_work_source_, mode);
    CFRunLoopAddSource(loop, owner_->nesting_deferred_work_source_, mode);
    CFRunLoopAddObserver(loop, owner_->pre_wait_observer_, mode);
    CFRunLoopAddObserver(loop, owner_->pre_source_observer_, mode);
    CFRunLoopAddObserver(loop, owner_->enter_exit_observer_, mode);
  }
  ScopedModeEnabler(const ScopedModeEnabler&) = delete;
  ScopedModeEnabler& operator=(const ScopedModeEnabler&) = delete;
  ~ScopedModeEnabler() {
    CFRunLoopRef loop = owner_->run_loop_;
    CFStringRef mode = ModeAt(mode_index_);
    CFRunLoopRemoveObserver(loop, owner_->enter_exit_observer_, mode);
    CFRunLoopRemoveObserver(loop, owner_->pre_source_observer_, mode);
    CFRunLoopRemoveObserver(loop, owner_->pre_wait_observer_, mode);
    CFRunLoopRemoveSource(loop, owner_->nesting_deferred_work_source_, mode);
    CFRunLoopRemoveSource(loop, owner_->idle_work_source_, mode);
    CFRunLoopRemoveSource(loop, owner_->work_source_, mode);
    CFRunLoopRemoveTimer(loop, owner_->delayed_work_timer_, mode);
  }

 private:
  MessagePumpCFRunLoopBase* const owner_;
  const int mode_index_;
};

MessagePumpCFRunLoopBase::MessagePumpCFRunLoopBase(int initial_mode_mask) {
  run_loop_ = CFRunLoopGetCurrent();
  CFRetain(run_loop_);

  // Never due until delayed work is scheduled.
  CFRunLoopTimerContext timer_context = {0, this};
  delayed_work_timer_ = CFRunLoopTimerCreate(
      nullptr, DBL_MAX, DBL_MAX, 0, 0,
      &MessagePumpCFRunLoopBase::RunDelayedWorkTimer, &timer_context);

  CFRunLoopSourceContext source_context = {};
  source_context.info = this;
  source_context.perform = &MessagePumpCFRunLoopBase::RunWorkSource;
  work_source_ = CFRunLoopSourceCreate(nullptr, 1, &source_context);
  source_context.perform = &MessagePumpCFRunLoopBase::RunIdleWorkSource;
  idle_work_source_ = CFRunLoopSourceCreate(nullptr, 2, &source_context);
  source_context.perform =
      &MessagePumpCFRunLoopBase::RunNestingDeferredWorkSource;
  nesting_deferred_work_source_ =
      CFRunLoopSourceCreate(nullptr, 0, &source_context);

  CFRunLoopObserverContext observer_context = {0, this};
  pre_wait_observer_ = CFRunLoopObserverCreate(
      nullptr, kCFRunLoopBeforeWaiting, true, 0,
      &MessagePumpCFRunLoopBase::PreWaitObserver, &observer_context);
  pre_source_observer_ = CFRunLoopObserverCreate(
      nullptr, kCFRunLoopBeforeSources, true, 0,
      &MessagePumpCFRunLoopBase::PreSourceObserver, &observer_context);
  enter_exit_observer_ = CFRunLoopObserverCreate(
      nullptr, kCFRunLoopEntry | kCFRunLoopExit, true, 0,
      &MessagePumpCFRunLoopBase::EnterExitObserver, &observer_context);

  SetModeMask(initial_mode_mask);
}

MessagePumpCFRunLoopBase::~MessagePumpCFRunLoopBase() {
  SetModeMask(0);
  CFRelease(enter_exit_observer_);
  CFRelease(pre_source_observer_);
  CFRelease(pre_wait_observer_);
  CFRelease(nesting_deferred_work_source_);
  CFRelease(idle_work_source_);
  CFRelease(work_source_);
  CFRelease(delayed_work_timer_);
  CFRelease(run_loop_);
}

void MessagePumpCFRunLoopBase::Run(Delegate* delegate) {
  // A nested Run ends with keep_running_ false; the enclosing one must go
  // on afterwards.
  const bool outer_keep_running = keep_running_;
  keep_running_ = true;
  const int outer_run_nesting_level = run_nesting_level_;
  run_nesting_level_ = nesting_level_ + 1;
  Delegate* const outer_delegate = delegate_;

  SetDelegate(delegate);
  ScheduleWork();
  DoRun(delegate);

  SetDelegate(outer_delegate);
  run_nesting_level_ = outer_run_nesting_level;
  keep_running_ = outer_keep_running;
}

void MessagePumpCFRunLoopBase::Quit() {
  if (DoQuit())
    keep_running_ = false;
}

void MessagePumpCFRunLoopBase::ScheduleWork() {
  CFRunLoopSourceSignal(work_source_);
  CFRunLoopWakeUp(run_loop_);
}

void MessagePumpCFRunLoopBase::ScheduleDelayedWork(
    const TimeTicks& delayed_work_time) {
  ScheduleDelayedWorkImpl(delayed_work_time - TimeTicks::Now());
}

void MessagePumpCFRunLoopBase::SetTimerSlack(TimerSlack timer_slack) {
  timer_slack_ = timer_slack;
}

void MessagePumpCFRunLoopBase::SetModeMask(int mode_mask) {
  for (int i = 0; i < kModeCount; ++i) {
    const bool enable = mode_mask & (1 << i);
    if (enable && !enabled_modes_[i])
      enabled_modes_[i] = std::make_unique<ScopedModeEnabler>(this, i);
    else if (!enable && enabled_modes_[i])
      enabled_modes_[i].reset();
  }
}

int MessagePumpCFRunLoopBase::GetModeMask() const {
  int mask = 0;
  for (int i = 0; i < kModeCount; ++i) {
    if (enabled_modes_[i])
      mask |= 1 << i;
  }
  return mask;
}

void MessagePumpCFRunLoopBase::SetTimerInvalidationAllowed(bool allowed) {
  if (allowed) {
    allow_timer_invalidation_ = true;
    if (pending_timer_validity_) {
      SetDelayedWorkTimerValid(*pending_timer_validity_);
      pending_timer_validity_.reset();
    }
    return;
  }
  if (CanInvalidateCFRunLoopTimers())
    SetTimerValidBit(delayed_work_timer_, true);
  allow_timer_invalidation_ = false;
}

void MessagePumpCFRunLoopBase::SetDelayedWorkTimerValid(bool valid) {
  if (!allow_timer_invalidation_) {
    pending_timer_validity_ = valid;
    return;
  }
  if (CanInvalidateCFRunLoopTimers())
    SetTimerValidBit(delayed_work_timer_, valid);
}

id MessagePumpCFRunLoopBase::CreateAutoreleasePool() {
  return Send(Send(ObjCClass("NSAutoreleasePool"), "alloc"), "init");
}

void MessagePumpCFRunLoopBase::DrainAutoreleasePool(id pool) {
  if (pool)
    Send<void()>(pool, "drain");
}

bool MessagePumpCFRunLoopBase::RunWork() {
  if (!delegate_) {
    // The run loop is spun by other code: the next Run runs the work.
    delegateless_work_ = true;
    return false;
  }
  if (!keep_running_)
    return false;

  id pool = CreateAutoreleasePool();
  const Delegate::NextWorkInfo next_work_info = delegate_->DoWork();
  bool more_work_is_ready = false;
  if (next_work_info.delayed_run_time.is_max()) {
    // Nothing delayed: the timer stays as it is.
  } else if (next_work_info.is_immediate()) {
    CFRunLoopSourceSignal(work_source_);
    more_work_is_ready = true;
  } else {
    ScheduleDelayedWorkImpl(next_work_info.delayed_run_time -
                            next_work_info.recent_now);
  }
  DrainAutoreleasePool(pool);
  return more_work_is_ready;
}

void MessagePumpCFRunLoopBase::RunIdleWork() {
  if (!delegate_) {
    delegateless_idle_work_ = true;
    return;
  }
  if (!keep_running_)
    return;
  id pool = CreateAutoreleasePool();
  if (delegate_->DoIdleWork())
    CFRunLoopSourceSignal(idle_work_source_);
  DrainAutoreleasePool(pool);
}

void MessagePumpCFRunLoopBase::SetDelegate(Delegate* delegate) {
  delegate_ = delegate;
  if (!delegate)
    return;
  // Sources that fired while the run loop was spun without a delegate.
  if (delegateless_work_) {
    CFRunLoopSourceSignal(work_source_);
    delegateless_work_ = false;
  }
  if (delegateless_idle_work_) {
    CFRunLoopSourceSignal(idle_work_source_);
    delegateless_idle_work_ = false;
  }
}

void MessagePumpCFRunLoopBase::ScheduleDelayedWorkImpl(TimeDelta delta) {
  SetDelayedWorkTimerValid(true);
  // Coalescing is allowed within half the delay.
  const double tolerance =
      timer_slack_ == TIMER_SLACK_MAXIMUM ? delta.InSecondsF() / 2 : 0;
  CFRunLoopTimerSetTolerance(delayed_work_timer_, tolerance);
  CFRunLoopTimerSetNextFireDate(
      delayed_work_timer_, CFAbsoluteTimeGetCurrent() + delta.InSecondsF());
}

void MessagePumpCFRunLoopBase::RunNestingDeferredWork() {
  if (!delegate_)
    return;
  if (RunWork())
    CFRunLoopSourceSignal(idle_work_source_);
  else
    RunIdleWork();
}

void MessagePumpCFRunLoopBase::MaybeScheduleNestingDeferredWork() {
  // Back at a shallower level than work was last seen from: what a nested
  // loop held back may run now.
  if (deepest_nesting_level_ > nesting_level_) {
    deepest_nesting_level_ = nesting_level_;
    CFRunLoopSourceSignal(nesting_deferred_work_source_);
  }
}

// static
void MessagePumpCFRunLoopBase::RunDelayedWorkTimer(CFRunLoopTimerRef timer,
                                                   void* info) {
  auto* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  // Spent: it must not wake the run loop again until rescheduled.
  self->SetDelayedWorkTimerValid(false);
  mac::CallWithEHFrame([self] { self->RunWork(); });
}

// static
void MessagePumpCFRunLoopBase::RunWorkSource(void* info) {
  auto* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  mac::CallWithEHFrame([self] { self->RunWork(); });
}

// static
void MessagePumpCFRunLoopBase::RunIdleWorkSource(void* info) {
  auto* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  mac::CallWithEHFrame([self] { self->RunIdleWork(); });
}

// static
void MessagePumpCFRunLoopBase::RunNestingDeferredWorkSource(void* info) {
  auto* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  mac::CallWithEHFrame([self] { self->RunNestingDeferredWork(); });
}

// static
void MessagePumpCFRunLoopBase::PreWaitObserver(CFRunLoopObserverRef observer,
                                               CFRunLoopActivity activity,
                                               void* info) {
  auto* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  mac::CallWithEHFrame([self] {
    self->RunIdleWork();
    self->MaybeScheduleNestingDeferredWork();
    self->PreWaitObserverHook();
    // The run loop sleeps next: an idle thread is not a hung one.
    if (self->delegate_)
      self->delegate_->BeforeWait();
  });
}

// static
void MessagePumpCFRunLoopBase::PreSourceObserver(CFRunLoopObserverRef observer,
                                                 CFRunLoopActivity activity,
                                                 void* info) {
  auto* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  mac::CallWithEHFrame([self] {
    // The run loop serves sources next, the platform's too.
    if (self->delegate_)
      self->delegate_->BeforeDoInternalWork();
    self->MaybeScheduleNestingDeferredWork();
  });
}

// static
void MessagePumpCFRunLoopBase::EnterExitObserver(CFRunLoopObserverRef observer,
                                                 CFRunLoopActivity activity,
                                                 void* info) {
  auto* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  if (activity == kCFRunLoopEntry) {
    ++self->nesting_level_;
    if (self->nesting_level_ > self->deepest_nesting_level_)
      self->deepest_nesting_level_ = self->nesting_level_;
  } else if (activity == kCFRunLoopExit) {
    // An inner loop ends: what it held back may run in the outer one.
    mac::CallWithEHFrame([self] { self->MaybeScheduleNestingDeferredWork(); });
    --self->nesting_level_;
  }
  mac::CallWithEHFrame([self, activity] { self->EnterExitRunLoop(activity); });
}

// static
bool MessagePumpCFRunLoopBase::CanInvalidateCFRunLoopTimers() {
  static const bool can_invalidate = [] {
    if (!FeatureList::IsEnabled(kMessagePumpMacTimerInvalidation))
      return false;
    // Probe the platform's timer: the flag must be where the pump flips it.
    CFRunLoopTimerRef probe =
        CFRunLoopTimerCreate(nullptr, DBL_MAX, DBL_MAX, 0, 0, nullptr, nullptr);
    bool works = CFRunLoopTimerIsValid(probe);
    if (works) {
      SetTimerValidBit(probe, false);
      works = !CFRunLoopTimerIsValid(probe);
      SetTimerValidBit(probe, true);
      works = works && CFRunLoopTimerIsValid(probe);
    }
    CFRelease(probe);
    return works;
  }();
  return can_invalidate;
}

MessagePumpCFRunLoop::MessagePumpCFRunLoop() : MessagePumpCFRunLoopBase(1) {}

MessagePumpCFRunLoop::~MessagePumpCFRunLoop() = default;

void MessagePumpCFRunLoop::DoRun(Delegate* delegate) {
  CFRunLoopRunResult result;
  do {
    id pool = CreateAutoreleasePool();
    result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, DBL_MAX, false);
    if (pool)
      Send<void()>(pool, "drain");
  } while (result != kCFRunLoopRunFinished && result != kCFRunLoopRunStopped);
}

bool MessagePumpCFRunLoop::DoQuit() {
  if (nesting_level() == run_nesting_level()) {
    CFRunLoopStop(run_loop());
    return true;
  }
  // A loop nested inside the pump's runs: it stops the pump's once it ends.
  quit_pending_ = true;
  return false;
}

void MessagePumpCFRunLoop::EnterExitRunLoop(CFRunLoopActivity activity) {
  if (activity == kCFRunLoopExit && nesting_level() == run_nesting_level() &&
      quit_pending_) {
    CFRunLoopStop(run_loop());
    quit_pending_ = false;
    set_keep_running(false);
  }
}

MessagePumpNSRunLoop::MessagePumpNSRunLoop() : MessagePumpCFRunLoopBase(1) {
  CFRunLoopSourceContext source_context = {};
  source_context.perform = [](void*) {};
  quit_source_ = CFRunLoopSourceCreate(nullptr, 0, &source_context);
  CFRunLoopAddSource(run_loop(), quit_source_, kCFRunLoopCommonModes);
}

MessagePumpNSRunLoop::~MessagePumpNSRunLoop() {
  CFRunLoopRemoveSource(run_loop(), quit_source_, kCFRunLoopCommonModes);
  CFRelease(quit_source_);
}

void MessagePumpNSRunLoop::DoRun(Delegate* delegate) {
  id run_loop = Send(ObjCClass("NSRunLoop"), "currentRunLoop");
  id mode = reinterpret_cast<id>(NSDefaultRunLoopMode);
  id future = DistantFuture();
  while (keep_running())
    Send<BOOL(id, id)>(run_loop, "runMode:beforeDate:", mode, future);
}

bool MessagePumpNSRunLoop::DoQuit() {
  CFRunLoopSourceSignal(quit_source_);
  CFRunLoopWakeUp(run_loop());
  return true;
}

MessagePumpNSApplication::MessagePumpNSApplication()
    : MessagePumpCFRunLoopBase(3) {
  g_app_pump = this;
}

MessagePumpNSApplication::~MessagePumpNSApplication() {
  g_app_pump = nullptr;
}

void MessagePumpNSApplication::DoRun(Delegate* delegate) {
  const bool outer_running_own_loop = running_own_loop_;
  CHECK(NSApp);
  if (Send<BOOL()>(NSApp, "isRunning")) {
    // Nested inside the application's own loop: take and send its events
    // here.
    running_own_loop_ = true;
    id future = DistantFuture();
    id mode = reinterpret_cast<id>(NSDefaultRunLoopMode);
    while (keep_running()) {
      id pool = CreateAutoreleasePool();
      id event = Send<id(NSEventMask, id, id, BOOL)>(
          NSApp,
          "nextEventMatchingMask:untilDate:inMode:dequeue:", NSAnyEventMask,
          future, mode, YES);
      if (event) {
        // The application's handling is the platform's work, not ours.
        delegate->BeforeDoInternalWork();
        Send<void(id)>(NSApp, "sendEvent:", event);
      }
      if (pool)
        Send<void()>(pool, "drain");
    }
  } else {
    running_own_loop_ = false;
    Send<void()>(NSApp, "run");
  }
  running_own_loop_ = outer_running_own_loop;
}

bool MessagePumpNSApplication::DoQuit() {
  // A modal window runs an inner loop that quitting now would cut short.
  if (nesting_level() > run_nesting_level() && ModalWindow()) {
    quit_pending_ = true;
    return false;
  }
  if (!running_own_loop_)
    Send<void(id)>(SharedApplication(), "stop:", nil);
  // A stop takes effect after the next event: this is that event.
  id event = Send<id(NSEventType, NSPoint, NSUInteger, double, NSInteger, id,
                     short, NSInteger, NSInteger)>(
      ObjCClass("NSEvent"),
      "otherEventWithType:location:modifierFlags:timestamp:windowNumber:"
      "context:subtype:data1:data2:",
      NSApplicationDefined, NSZeroPoint, 0, 0.0, 0, nil, 0, 0, 0);
  Send<void(id, BOOL)>(NSApp, "postEvent:atStart:", event, NO);
  return true;
}

void MessagePumpNSApplication::EnterExitRunLoop(CFRunLoopActivity activity) {
  // A quit deferred under a modal window, carried out once the run loop is
  // back at the pump's level without one.
  if (activity == kCFRunLoopEntry && quit_pending_ &&
      nesting_level() <= run_nesting_level() && !ModalWindow()) {
    quit_pending_ = false;
    if (DoQuit())
      set_keep_running(false);
  }
}

MessagePumpQvApplication::MessagePumpQvApplication() = default;

MessagePumpQvApplication::~MessagePumpQvApplication() = default;

id MessagePumpQvApplication::CreateAutoreleasePool() {
  // Objects autoreleased while the application dispatches an event stay in
  // the application's own pool.
  if (IsHandlingSendEvent())
    return nil;
  return MessagePumpNSApplication::CreateAutoreleasePool();
}

// static
std::unique_ptr<MessagePump> MessagePumpMac::Create() {
  if (!Send<BOOL()>(ObjCClass("NSThread"), "isMainThread"))
    return std::make_unique<MessagePumpNSRunLoop>();
  if (UsingQvApp())
    return std::make_unique<MessagePumpQvApplication>();
  SharedApplication();
  g_not_using_qv_app.store(true, std::memory_order_relaxed);
  return std::make_unique<MessagePumpNSApplication>();
}

bool UsingQvApp() {
  if (g_not_using_qv_app.load(std::memory_order_relaxed))
    return false;
  return Send<BOOL(Protocol*)>(NSApp, "conformsToProtocol:", QvAppProtocol());
}

bool IsHandlingSendEvent() {
  return Send<BOOL()>(NSApp, "isHandlingSendEvent");
}

ScopedPumpMessagesInPrivateModes::ScopedPumpMessagesInPrivateModes() {
  if (!g_app_pump || Send(NSApp, "modalWindow"))
    return;
  g_app_pump->SetModeMask(15);
  // Timers in those modes cannot be made invalid: the platform's own code
  // runs them.
  g_app_pump->SetTimerInvalidationAllowed(false);
}

ScopedPumpMessagesInPrivateModes::~ScopedPumpMessagesInPrivateModes() {
  if (!g_app_pump)
    return;
  g_app_pump->SetModeMask(3);
  g_app_pump->SetTimerInvalidationAllowed(true);
}

int ScopedPumpMessagesInPrivateModes::GetModeMaskForTest() {
  return g_app_pump ? g_app_pump->GetModeMask() : -1;
}

}  // namespace base
