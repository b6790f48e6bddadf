// WaitableEvent: an event that threads wait on until another thread
// signals it, with or without a time-out, or together with other events.
// A manual event stays signalled until Reset(); an automatic one is reset
// by the wait that sees it signalled.
//
//   WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
//                      WaitableEvent::InitialState::NOT_SIGNALED);
//   worker: ...; done.Signal();
//   waiter: done.Wait();
//
// It is built on a Mach port whose queue holds at most one message: the
// event is signalled exactly while that message is queued. A woken waiter
// may destroy the event while the signalling thread is still in Signal().
#ifndef BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
#define BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_

#include <mach/mach.h>
#include <stddef.h>

#include <list>
#include <memory>

#include "base/callback.h"
#include "base/mac/scoped_mach_port.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace base {

class WaitableEvent {
 public:
  enum class ResetPolicy { MANUAL, AUTOMATIC };
  enum class InitialState { SIGNALED, NOT_SIGNALED };

  explicit WaitableEvent(
      ResetPolicy reset_policy = ResetPolicy::MANUAL,
      InitialState initial_state = InitialState::NOT_SIGNALED);
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;
  ~WaitableEvent();

  void Reset();
  // Any thread; signalling a signalled event changes nothing.
  void Signal();
  // Testing an automatic event consumes its signal.
  bool IsSignaled();

  void Wait();
  // True when the event was signalled within `wait_delta`; a span of zero
  // or less only tests it.
  bool TimedWait(const TimeDelta& wait_delta);

  // The index of a signalled event among the `count` (at least 1) given;
  // that event's signal is consumed when it is automatic. Of several
  // callers waiting on one automatic event, each signal wakes one.
  static size_t WaitMany(WaitableEvent** waitables, size_t count);

  // For an event that its owner waits on only while idle: its waits are not
  // reported as blocking calls.
  void MarkUsedOnlyWhileIdle() { waiting_is_blocking_ = false; }

 private:
  // The port's receive right, shared so that it outlives the event while a
  // signaller or a WaitMany handler still uses it.
  class ReceiveRight : public RefCountedThreadSafe<ReceiveRight> {
   public:
    // Closures run by Signal(); nothing in the foundation adds any.
    struct WatchList {
      Lock lock;
      std::list<OnceClosure> list GUARDED_BY(lock);
    };

    ReceiveRight(mach_port_t name, bool create_slow_watch_list);
    ReceiveRight(const ReceiveRight&) = delete;
    ReceiveRight& operator=(const ReceiveRight&) = delete;

    mach_port_t Name() const { return right_.get(); }
    WatchList* SlowWatchList() const { return slow_watch_list_.get(); }

   private:
    friend class RefCountedThreadSafe<ReceiveRight>;
    ~ReceiveRight();

    mac::ScopedMachReceiveRight right_;
    std::unique_ptr<WatchList> slow_watch_list_;
  };

  friend class WaitManyHandlers;

  // Queues the signal message unless one is queued already.
  static kern_return_t SendSignal(mach_port_t send_right);

  // The strategies of WaitMany, by macOS version: each waits until one of
  // the events holds its signal and returns its index. The kqueue (10.12
  // and later) and port-set (before 10.11) ones leave the signal queued;
  // the libdispatch one (10.11) takes an automatic event's signal itself.
  static size_t WaitManyWithKqueue(WaitableEvent** waitables, size_t count);
  static size_t WaitManyWithDispatch(WaitableEvent** waitables, size_t count);
  static size_t WaitManyWithPortSet(WaitableEvent** waitables, size_t count);

  // Receives (dequeue) or peeks at the port's message: true when one was
  // there.
  static bool PeekPort(mach_port_t port, bool dequeue);

  // The slow watch list is only needed by manual events before macOS
  // 10.12; decided once per process.
  static bool UseSlowWatchList(ResetPolicy policy);

  const ResetPolicy policy_;
  scoped_refptr<ReceiveRight> receive_right_;
  mac::ScopedMachSendRight send_right_;
  bool waiting_is_blocking_ = true;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
