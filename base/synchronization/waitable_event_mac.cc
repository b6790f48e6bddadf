#include "base/synchronization/waitable_event.h"

#include <dispatch/dispatch.h>
#include <errno.h>
#include <mach/mach.h>
#include <sys/event.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/check.h"
#include "base/debug/activity_tracker.h"
#include "base/files/internal/eintr.h"
#include "base/files/scoped_file.h"
#include "base/location.h"
#include "base/mac/dispatch_source_mach.h"
#include "base/mac/mac_util.h"
#include "base/mac/mach_logging.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/time/time_override.h"

namespace base {
namespace {

// The signal is a bare header; a receive has room for it and its trailer.
struct SignalReceiveBuffer {
  mach_msg_header_t header;
  mach_msg_trailer_t trailer;
};

}  // namespace

WaitableEvent::WaitableEvent(ResetPolicy reset_policy,
                             InitialState initial_state)
    : policy_(reset_policy) {
  mach_port_options_t options{};
  // One queued message is the signalled state: a second Signal() finds the
  // queue full.
  options.flags = MPO_INSERT_SEND_RIGHT | MPO_QLIMIT;
  options.mpl.mpl_qlimit = 1;

  mach_port_t name;
  kern_return_t kr = mach_port_construct(mach_task_self(), &options, 0, &name);
  MACH_CHECK(kr == KERN_SUCCESS, kr) << "mach_port_construct";

  receive_right_ =
      MakeRefCounted<ReceiveRight>(name, UseSlowWatchList(policy_));
  send_right_.reset(name);

  if (initial_state == InitialState::SIGNALED)
    Signal();
}

WaitableEvent::~WaitableEvent() = default;

void WaitableEvent::Reset() {
  PeekPort(receive_right_->Name(), true);
}

void WaitableEvent::Signal() {
  if (!UseSlowWatchList(policy_)) {
    // After the send a woken waiter may already have destroyed the event:
    // nothing of it is touched again.
    SendSignal(send_right_.get());
    return;
  }

  // Holding the receive right keeps the watch list alive should a woken
  // waiter destroy the event during the send.
  scoped_refptr<ReceiveRight> right = receive_right_;
  ReceiveRight::WatchList* watch_list = right->SlowWatchList();
  AutoLock auto_lock(watch_list->lock);
  std::list<OnceClosure> to_run;
  to_run.swap(watch_list->list);
  kern_return_t kr = SendSignal(send_right_.get());
  if (!to_run.empty()) {
    MACH_CHECK(kr == KERN_SUCCESS, kr);
    for (OnceClosure& closure : to_run)
      std::move(closure).Run();
  }
}

// static
kern_return_t WaitableEvent::SendSignal(mach_port_t send_right) {
  mach_msg_header_t msg{};
  msg.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  msg.msgh_size = sizeof(msg);
  msg.msgh_remote_port = send_right;
  // A full queue means the event is already signalled: that counts as
  // success.
  kern_return_t kr =
      mach_msg(&msg, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(msg), 0,
               MACH_PORT_NULL, 0, MACH_PORT_NULL);
  MACH_CHECK(kr == KERN_SUCCESS || kr == MACH_SEND_TIMED_OUT, kr) << "mach_msg";
  return kr;
}

bool WaitableEvent::IsSignaled() {
  return PeekPort(receive_right_->Name(), policy_ == ResetPolicy::AUTOMATIC);
}

void WaitableEvent::Wait() {
  bool result = TimedWait(TimeDelta::Max());
  (void)result;
}

bool WaitableEvent::TimedWait(const TimeDelta& wait_delta) {
  if (wait_delta <= TimeDelta())
    return IsSignaled();

  std::optional<debug::ScopedEventWaitActivity> event_activity;
  std::optional<ScopedBlockingCallWithBaseSyncPrimitives> scoped_blocking_call;
  if (waiting_is_blocking_) {
    event_activity.emplace(GetProgramCounter(), this);
    scoped_blocking_call.emplace(FROM_HERE, BlockingType::MAY_BLOCK);
  }

  SignalReceiveBuffer msg{};
  msg.header.msgh_local_port = receive_right_->Name();

  mach_msg_option_t options = MACH_RCV_MSG;
  if (!wait_delta.is_max())
    options |= MACH_RCV_TIMEOUT | MACH_RCV_INTERRUPT;

  mach_msg_size_t rcv_size = sizeof(msg);
  if (policy_ == ResetPolicy::MANUAL) {
    // Leave the message queued for every other waiter: a receive into no
    // room reports it without taking it.
    options |= MACH_RCV_LARGE;
    rcv_size = 0;
  }

  // The Mach time-out is a 32-bit count of milliseconds; a longer wait is
  // made of several receives up to the deadline.
  constexpr int64_t kMaxTimeoutMs =
      std::numeric_limits<mach_msg_timeout_t>::max();
  TimeTicks deadline;
  int64_t timeout_ms = 0;
  if (!wait_delta.is_max()) {
    deadline = TimeTicksNowIgnoringOverride() + wait_delta;
    timeout_ms = wait_delta.InMillisecondsRoundedUp();
  }

  kern_return_t kr;
  for (;;) {
    kr = mach_msg(
        &msg.header, options, 0, rcv_size, receive_right_->Name(),
        static_cast<mach_msg_timeout_t>(std::min(timeout_ms, kMaxTimeoutMs)),
        MACH_PORT_NULL);
    bool split_wait_ended =
        kr == MACH_RCV_TIMED_OUT && timeout_ms > kMaxTimeoutMs;
    if (kr != MACH_RCV_INTERRUPTED && !split_wait_ended)
      break;
    // Interrupted, or one part of a split wait is over: wait out what is
    // left.
    timeout_ms = std::max<int64_t>(
        (deadline - TimeTicksNowIgnoringOverride()).InMillisecondsRoundedUp(),
        0);
  }

  if (kr == KERN_SUCCESS)
    return true;
  if (policy_ == ResetPolicy::MANUAL && kr == MACH_RCV_TOO_LARGE)
    return true;
  MACH_CHECK(kr == MACH_RCV_TIMED_OUT, kr) << "mach_msg";
  return false;
}

// static
bool WaitableEvent::UseSlowWatchList(ResetPolicy policy) {
  static const bool use_slow_path = mac::MacOSMinorVersion() < 12;
  return policy == ResetPolicy::MANUAL && use_slow_path;
}

// The libdispatch strategy of WaitMany: one Mach-receive source per event
// on one serial queue; the first handler to take its event's signal wins.
class WaitManyHandlers {
 public:
  struct Handler {
    WaitManyHandlers* shared;
    size_t index;
    scoped_refptr<WaitableEvent::ReceiveRight> right;
    bool automatic;
  };

  explicit WaitManyHandlers(dispatch_semaphore_t semaphore)
      : semaphore_(semaphore) {}

  // Runs on the serial queue only.
  static void OnEvent(void* context) {
    auto* handler = static_cast<Handler*>(context);
    WaitManyHandlers* shared = handler->shared;
    if (shared->signaled_index_ != -1)
      return;
    // Another waiter may have taken the automatic event's signal since the
    // source fired: this one waits on for the next.
    if (handler->automatic &&
        !WaitableEvent::PeekPort(handler->right->Name(), true)) {
      return;
    }
    shared->signaled_index_ = static_cast<int64_t>(handler->index);
    dispatch_semaphore_signal(shared->semaphore_);
  }

  // Read after the semaphore wait, which orders it after the handler.
  int64_t signaled_index() const { return signaled_index_; }

 private:
  dispatch_semaphore_t semaphore_;
  int64_t signaled_index_ = -1;
};

// static
size_t WaitableEvent::WaitMany(WaitableEvent** raw_waitables, size_t count) {
  CHECK(count) << "Cannot wait on no events";
  debug::ScopedEventWaitActivity event_activity(GetProgramCounter(),
                                                raw_waitables[0]);
  ScopedBlockingCallWithBaseSyncPrimitives scoped_blocking_call(
      FROM_HERE, BlockingType::MAY_BLOCK);

  const int minor_version = mac::MacOSMinorVersion();
  // Its handlers take the signal themselves, on the queue that picks the
  // winner.
  if (minor_version == 11)
    return WaitManyWithDispatch(raw_waitables, count);

  for (;;) {
    size_t triggered = minor_version >= 12
                           ? WaitManyWithKqueue(raw_waitables, count)
                           : WaitManyWithPortSet(raw_waitables, count);
    WaitableEvent* event = raw_waitables[triggered];
    if (event->policy_ == ResetPolicy::MANUAL ||
        PeekPort(event->receive_right_->Name(), true)) {
      return triggered;
    }
    // Both strategies leave the message queued, so another waiter of the
    // same automatic event may have taken it in between: the signal was
    // theirs, and this wait goes on.
  }
}

// static
size_t WaitableEvent::WaitManyWithKqueue(WaitableEvent** raw_waitables,
                                         size_t count) {
  std::vector<kevent64_s> events(count);
  for (size_t i = 0; i < count; ++i) {
    EV_SET64(&events[i], raw_waitables[i]->receive_right_->Name(),
             EVFILT_MACHPORT, EV_ADD, 0, 0, i, 0, 0);
  }

  std::vector<kevent64_s> out_events(count);
  ScopedFD wait_many(kqueue());
  PCHECK(wait_many.is_valid()) << "kqueue";

  const int rv = internal::RetryOnEintr([&] {
    return kevent64(wait_many.get(), events.data(), static_cast<int>(count),
                    out_events.data(), static_cast<int>(count), 0, nullptr);
  });
  PCHECK(rv > 0) << "kevent64";

  // Several may be ready: report the lowest index, as a port set would.
  size_t triggered = std::numeric_limits<size_t>::max();
  for (int i = 0; i < rv; ++i)
    triggered = std::min(triggered, static_cast<size_t>(out_events[i].udata));
  return triggered;
}

// static
size_t WaitableEvent::WaitManyWithDispatch(WaitableEvent** raw_waitables,
                                           size_t count) {
  dispatch_queue_t queue = dispatch_queue_create(
      "org.velmoran.base.WaitableEvent.WaitMany", DISPATCH_QUEUE_SERIAL);
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(0);
  WaitManyHandlers shared(semaphore);

  std::vector<WaitManyHandlers::Handler> handlers(count);
  std::vector<std::unique_ptr<mac::DispatchSourceMach>> sources;
  for (size_t i = 0; i < count; ++i) {
    handlers[i] = {&shared, i, raw_waitables[i]->receive_right_,
                   raw_waitables[i]->policy_ == ResetPolicy::AUTOMATIC};
    sources.push_back(std::make_unique<mac::DispatchSourceMach>(
        queue, raw_waitables[i]->receive_right_->Name(), &handlers[i],
        &WaitManyHandlers::OnEvent));
  }
  for (auto& source : sources)
    source->Resume();

  dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
  size_t triggered = static_cast<size_t>(shared.signaled_index());
  // Each source is cancelled and its cancellation awaited: no handler runs
  // after this.
  sources.clear();
  dispatch_release(semaphore);
  dispatch_release(queue);
  return triggered;
}

// static
size_t WaitableEvent::WaitManyWithPortSet(WaitableEvent** raw_waitables,
                                          size_t count) {
  mac::ScopedMachPortSet port_set;
  {
    mach_port_t name;
    kern_return_t kr =
        mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_PORT_SET, &name);
    MACH_CHECK(kr == KERN_SUCCESS, kr) << "mach_port_allocate";
    port_set.reset(name);
  }
  for (size_t i = 0; i < count; ++i) {
    kern_return_t kr = mach_port_insert_member(
        mach_task_self(), raw_waitables[i]->receive_right_->Name(),
        port_set.get());
    MACH_CHECK(kr == KERN_SUCCESS, kr) << "index " << i;
  }

  mach_msg_header_t msg{};
  // A receive into no room names the port that holds a message and leaves
  // the message queued.
  kern_return_t kr =
      mach_msg(&msg, MACH_RCV_MSG | MACH_RCV_LARGE | MACH_RCV_LARGE_IDENTITY, 0,
               sizeof(msg), port_set.get(), 0, MACH_PORT_NULL);
  MACH_CHECK(kr == MACH_RCV_TOO_LARGE, kr) << "mach_msg";

  for (size_t i = 0; i < count; ++i) {
    if (raw_waitables[i]->receive_right_->Name() == msg.msgh_local_port)
      return i;
  }
  return 0;
}

// static
bool WaitableEvent::PeekPort(mach_port_t port, bool dequeue) {
  if (dequeue) {
    SignalReceiveBuffer msg{};
    msg.header.msgh_local_port = port;
    kern_return_t kr = mach_msg(&msg.header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                                sizeof(msg), port, 0, MACH_PORT_NULL);
    if (kr == KERN_SUCCESS)
      return true;
    MACH_CHECK(kr == MACH_RCV_TIMED_OUT, kr) << "mach_msg";
    return false;
  }

  mach_port_seqno_t seqno = 0;
  mach_msg_size_t size;
  mach_msg_id_t id;
  mach_msg_trailer_t trailer;
  mach_msg_type_number_t trailer_size = sizeof(trailer);
  kern_return_t kr = mach_port_peek(
      mach_task_self(), port, MACH_RCV_TRAILER_TYPE(MACH_RCV_TRAILER_NULL),
      &seqno, &size, &id, reinterpret_cast<mach_msg_trailer_info_t>(&trailer),
      &trailer_size);
  if (kr == KERN_SUCCESS)
    return true;
  MACH_CHECK(kr == KERN_FAILURE, kr) << "mach_port_peek";
  return false;
}

WaitableEvent::ReceiveRight::ReceiveRight(mach_port_t name,
                                          bool create_slow_watch_list)
    : right_(name),
      slow_watch_list_(create_slow_watch_list ? std::make_unique<WatchList>()
                                              : nullptr) {}

WaitableEvent::ReceiveRight::~ReceiveRight() = default;

}  // namespace base
