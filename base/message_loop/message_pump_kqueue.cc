#include "base/message_loop/message_pump_kqueue.h"

#include <errno.h>

#include <algorithm>
#include <limits>

#include "base/check.h"
#include "base/files/internal/eintr.h"
#include "base/logging.h"
#include "base/mac/mac_util.h"
#include "base/mac/mach_logging.h"
#include "base/mac/scoped_nsautorelease_pool.h"

namespace base {

namespace {

// Before 10.12 a kqueue cannot receive a Mach message into a buffer: the
// pump then watches a port set and receives the wake-up itself. Decided
// once per process.
bool UseLegacyStrategy() {
  static const bool legacy = mac::MacOSMinorVersion() < 12;
  return legacy;
}

// Applies one change, with no event list; 0 or -1 with errno.
int ApplyChange(int kqueue, const kevent64_s& change) {
  return internal::RetryOnEintr(
      [&] { return kevent64(kqueue, &change, 1, nullptr, 0, 0, nullptr); });
}

// The time-out of a wait for `delay`; none left waits not at all.
timespec TimeoutFor(TimeDelta delay) {
  if (delay <= TimeDelta())
    return {0, 0};
  const int64_t us = delay.InMicroseconds();
  return {static_cast<time_t>(us / kMicrosecondsPerSecond),
          static_cast<long>((us % kMicrosecondsPerSecond) *
                            kNanosecondsPerMicrosecond)};
}

}  // namespace

FdWatchControllerInterface::FdWatchControllerInterface(
    const Location& from_here)
    : created_from_location_(from_here) {}

FdWatchControllerInterface::~FdWatchControllerInterface() = default;

MessagePumpKqueue::FdWatchController::FdWatchController(
    const Location& from_here)
    : FdWatchControllerInterface(from_here) {}

MessagePumpKqueue::FdWatchController::~FdWatchController() {
  StopWatchingFileDescriptor();
}

bool MessagePumpKqueue::FdWatchController::StopWatchingFileDescriptor() {
  if (!pump_)
    return true;
  return pump_->StopWatching(this);
}

void MessagePumpKqueue::FdWatchController::Init(WeakPtr<MessagePumpKqueue> pump,
                                                int fd,
                                                int mode,
                                                FdWatcher* watcher,
                                                uint64_t read_id,
                                                uint64_t write_id) {
  pump_ = std::move(pump);
  fd_ = fd;
  mode_ = mode;
  watcher_ = watcher;
  read_id_ = read_id;
  write_id_ = write_id;
}

void MessagePumpKqueue::FdWatchController::Reset() {
  pump_.reset();
  fd_ = -1;
  mode_ = 0;
  watcher_ = nullptr;
  read_id_ = 0;
  write_id_ = 0;
}

MessagePumpKqueue::MachPortWatchController::MachPortWatchController(
    const Location& from_here)
    : from_here_(from_here) {}

MessagePumpKqueue::MachPortWatchController::~MachPortWatchController() {
  StopWatchingMachPort();
}

bool MessagePumpKqueue::MachPortWatchController::StopWatchingMachPort() {
  if (!pump_)
    return true;
  return pump_->StopWatchingMachPort(this);
}

void MessagePumpKqueue::MachPortWatchController::Init(
    WeakPtr<MessagePumpKqueue> pump,
    mach_port_t port,
    MachPortWatcher* watcher) {
  pump_ = std::move(pump);
  port_ = port;
  watcher_ = watcher;
}

void MessagePumpKqueue::MachPortWatchController::Reset() {
  pump_.reset();
  port_ = MACH_PORT_NULL;
  watcher_ = nullptr;
}

MessagePumpKqueue::MessagePumpKqueue() : kqueue_(kqueue()), events_(1) {
  PCHECK(kqueue_.is_valid()) << "kqueue";

  kern_return_t kr =
      mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE,
                         mac::ScopedMachReceiveRight::Receiver(wakeup_).get());
  MACH_CHECK(kr == KERN_SUCCESS, kr) << "mach_port_allocate";

  kevent64_s event{};
  if (UseLegacyStrategy()) {
    kr = mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_PORT_SET,
                            mac::ScopedMachPortSet::Receiver(port_set_).get());
    MACH_CHECK(kr == KERN_SUCCESS, kr) << "mach_port_allocate PORT_SET";
    kr = mach_port_insert_member(mach_task_self(), wakeup_.get(),
                                 port_set_.get());
    MACH_CHECK(kr == KERN_SUCCESS, kr) << "mach_port_insert_member";
    EV_SET64(&event, port_set_.get(), EVFILT_MACHPORT, EV_ADD, 0, 0, 0, 0, 0);
  } else {
    // The kernel receives the wake-up itself, so a wake-up costs no second
    // system call.
    EV_SET64(&event, wakeup_.get(), EVFILT_MACHPORT, EV_ADD, MACH_RCV_MSG, 0, 0,
             reinterpret_cast<uint64_t>(&wakeup_buffer_),
             sizeof(wakeup_buffer_));
  }
  const int rv = ApplyChange(kqueue_.get(), event);
  PCHECK(rv == 0) << "kevent64";
}

MessagePumpKqueue::~MessagePumpKqueue() {
  // Controllers still bound find the pump gone; their stops do nothing.
  weak_factory_.InvalidateWeakPtrs();
}

void MessagePumpKqueue::Run(Delegate* delegate) {
  // A nested Run ends with keep_running_ false; the enclosing one must go
  // on afterwards.
  const bool outer_keep_running = keep_running();
  keep_running_.store(true, std::memory_order_relaxed);
  const PlatformThreadRef outer_run_thread =
      run_thread_.exchange(PlatformThread::CurrentRef());

  while (keep_running()) {
    mac::ScopedNSAutoreleasePool pool;

    // Events first, without waiting, so that descriptors and ports are
    // served between tasks.
    bool do_more_work = DoInternalWork(delegate, nullptr);
    if (!keep_running())
      break;

    Delegate::NextWorkInfo next_work_info = delegate->DoWork();
    do_more_work |= next_work_info.is_immediate();
    if (!keep_running())
      break;
    if (do_more_work)
      continue;

    do_more_work = delegate->DoIdleWork();
    if (!keep_running())
      break;
    if (do_more_work)
      continue;

    delegate->BeforeWait();
    if (!keep_running())
      break;
    DoInternalWork(delegate, &next_work_info);
  }

  run_thread_.store(outer_run_thread);
  keep_running_.store(outer_keep_running, std::memory_order_relaxed);
}

void MessagePumpKqueue::Quit() {
  keep_running_.store(false, std::memory_order_relaxed);
  // So that a waiting loop wakes up; the loop's own thread is not waiting.
  if (run_thread_.load() != PlatformThread::CurrentRef())
    ScheduleWork();
}

void MessagePumpKqueue::ScheduleWork() {
  mach_msg_header_t message{};
  message.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_MAKE_SEND_ONCE, 0);
  message.msgh_size = sizeof(message);
  message.msgh_remote_port = wakeup_.get();
  // A send-once right never waits for room in the queue: this never
  // blocks. A failed send leaves the made right to release.
  if (mach_msg_send(&message) != MACH_MSG_SUCCESS)
    mach_msg_destroy(&message);
}

void MessagePumpKqueue::ScheduleDelayedWork(
    const TimeTicks& delayed_work_time) {}

bool MessagePumpKqueue::WatchFileDescriptor(int fd,
                                            bool persistent,
                                            int mode,
                                            FdWatchController* controller,
                                            FdWatcher* watcher) {
  if (controller->fd() != -1 && controller->fd() != fd)
    return false;
  if ((mode & (FD_WATCH_READ | FD_WATCH_WRITE)) == 0 ||
      (mode & ~(FD_WATCH_READ | FD_WATCH_WRITE)) != 0) {
    return false;
  }
  // The same descriptor again: the old events go first.
  StopWatching(controller);

  const uint16_t flags = EV_ADD | (persistent ? 0 : EV_ONESHOT);
  uint64_t ids[2] = {0, 0};
  const int16_t filters[2] = {EVFILT_READ, EVFILT_WRITE};
  const int bits[2] = {FD_WATCH_READ, FD_WATCH_WRITE};
  size_t registered = 0;
  for (int i = 0; i < 2; ++i) {
    if (!(mode & bits[i]))
      continue;
    const uint64_t id = next_fd_controller_id_++;
    kevent64_s change;
    EV_SET64(&change, fd, filters[i], flags, 0, 0, id, 0, 0);
    // One change per call, so that a refusal says which registrations
    // went through: those are taken back, and no event can reach the
    // controller of a watch that failed.
    if (ApplyChange(kqueue_.get(), change) != 0) {
      for (int j = 0; j < i; ++j) {
        if (ids[j] != 0)
          DeleteFdEvent(fd, filters[j]);
      }
      return false;
    }
    ids[i] = id;
    ++registered;
  }
  for (uint64_t id : ids) {
    if (id != 0)
      AddFdController(id, controller);
  }
  event_count_ += registered;
  controller->Init(weak_factory_.GetWeakPtr(), fd, mode, watcher, ids[0],
                   ids[1]);
  return true;
}

bool MessagePumpKqueue::StopWatching(FdWatchController* controller) {
  const int fd = controller->fd();
  const int mode = controller->mode();
  const uint64_t read_id = controller->read_id_;
  const uint64_t write_id = controller->write_id_;
  controller->Reset();
  if (fd == -1)
    return true;

  bool ok = true;
  size_t deleted = 0;
  if (mode & FD_WATCH_READ) {
    ok &= DeleteFdEvent(fd, EVFILT_READ);
    ++deleted;
  }
  if (mode & FD_WATCH_WRITE) {
    ok &= DeleteFdEvent(fd, EVFILT_WRITE);
    ++deleted;
  }
  RemoveFdController(read_id);
  RemoveFdController(write_id);
  event_count_ -= deleted;
  return ok;
}

void MessagePumpKqueue::AddFdController(uint64_t id,
                                        FdWatchController* controller) {
  if (spare_fd_controller_node_.empty()) {
    fd_controllers_.emplace(id, controller);
    return;
  }
  spare_fd_controller_node_.key() = id;
  spare_fd_controller_node_.mapped() = controller;
  fd_controllers_.insert(std::move(spare_fd_controller_node_));
}

void MessagePumpKqueue::RemoveFdController(uint64_t id) {
  if (id == 0)
    return;
  auto node = fd_controllers_.extract(id);
  if (!node.empty())
    spare_fd_controller_node_ = std::move(node);
}

bool MessagePumpKqueue::DeleteFdEvent(int fd, int16_t filter) {
  kevent64_s change;
  EV_SET64(&change, fd, filter, EV_DELETE, 0, 0, 0, 0, 0);
  return ApplyChange(kqueue_.get(), change) == 0;
}

bool MessagePumpKqueue::WatchMachReceivePort(
    mach_port_t port,
    MachPortWatchController* controller,
    MachPortWatcher* watcher) {
  if (controller->port() != MACH_PORT_NULL)
    return false;

  if (UseLegacyStrategy()) {
    // The set's one event covers every member.
    kern_return_t kr =
        mach_port_insert_member(mach_task_self(), port, port_set_.get());
    if (kr != KERN_SUCCESS) {
      MACH_LOG(ERROR, kr) << "mach_port_insert_member";
      return false;
    }
  } else {
    // The message stays queued for the watcher to receive.
    kevent64_s change;
    EV_SET64(&change, port, EVFILT_MACHPORT, EV_ADD, 0, 0, 0, 0, 0);
    if (ApplyChange(kqueue_.get(), change) != 0)
      return false;
    ++event_count_;
  }
  controller->Init(weak_factory_.GetWeakPtr(), port, watcher);
  port_controllers_[port] = controller;
  return true;
}

bool MessagePumpKqueue::StopWatchingMachPort(
    MachPortWatchController* controller) {
  const mach_port_t port = controller->port();
  controller->Reset();
  port_controllers_.erase(port);

  if (UseLegacyStrategy()) {
    kern_return_t kr =
        mach_port_extract_member(mach_task_self(), port, port_set_.get());
    if (kr != KERN_SUCCESS) {
      MACH_LOG(ERROR, kr) << "mach_port_extract_member";
      return false;
    }
    return true;
  }
  --event_count_;
  kevent64_s change;
  EV_SET64(&change, port, EVFILT_MACHPORT, EV_DELETE, 0, 0, 0, 0, 0);
  return ApplyChange(kqueue_.get(), change) == 0;
}

bool MessagePumpKqueue::DoInternalWork(Delegate* delegate,
                                       Delegate::NextWorkInfo* next_work) {
  // A loop nested in a watcher waits into a buffer of its own: the outer
  // loop is still reading `events_`.
  std::vector<kevent64_s> nested_events;
  std::vector<kevent64_s>& events =
      processing_events_ ? nested_events : events_;
  if (events.size() < event_count_)
    events.resize(event_count_);

  unsigned int flags = 0;
  timespec timeout = {0, 0};
  timespec* timeout_ptr = &timeout;
  if (!next_work) {
    flags = KEVENT_FLAG_IMMEDIATE;
  } else if (next_work->delayed_run_time.is_max()) {
    timeout_ptr = nullptr;
  } else {
    timeout = TimeoutFor(next_work->delayed_run_time - next_work->recent_now);
  }

  int rv;
  for (;;) {
    rv = kevent64(kqueue_.get(), nullptr, 0, events.data(),
                  static_cast<int>(std::min<size_t>(
                      events.size(), std::numeric_limits<int>::max())),
                  flags, timeout_ptr);
    if (rv >= 0 || errno != EINTR)
      break;
    // The signal took some of the wait: only the rest is waited for.
    if (next_work && timeout_ptr) {
      next_work->recent_now = TimeTicks::Now();
      timeout = TimeoutFor(next_work->delayed_run_time - next_work->recent_now);
    }
  }
  PCHECK(rv >= 0) << "kevent64";

  const bool outer_processing = processing_events_;
  processing_events_ = true;
  const bool did_work = ProcessEvents(delegate, events.data(), rv);
  processing_events_ = outer_processing;
  return did_work;
}

bool MessagePumpKqueue::ProcessEvents(Delegate* delegate,
                                      const kevent64_s* events,
                                      int count) {
  bool did_work = false;
  for (int i = 0; i < count; ++i) {
    const kevent64_s& event = events[i];
    if (event.filter == EVFILT_READ || event.filter == EVFILT_WRITE) {
      did_work = true;
      auto it = fd_controllers_.find(event.udata);
      // Stopped after the event was queued.
      if (it == fd_controllers_.end())
        continue;
      FdWatchController* controller = it->second;
      FdWatcher* watcher = controller->watcher();
      const int fd = static_cast<int>(event.ident);
      if (event.flags & EV_ONESHOT) {
        // Spent: the controller is free before the watcher runs, so the
        // watcher may watch again with it. A one-shot watch of both modes
        // ends as a whole; its other registration goes too.
        const int16_t other_filter =
            event.filter == EVFILT_READ ? EVFILT_WRITE : EVFILT_READ;
        const uint64_t other_id = event.filter == EVFILT_READ
                                      ? controller->write_id_
                                      : controller->read_id_;
        RemoveFdController(event.udata);
        --event_count_;
        if (other_id != 0) {
          // Absent when it fired in this same batch; its event is then
          // skipped below.
          DeleteFdEvent(fd, other_filter);
          RemoveFdController(other_id);
          --event_count_;
        }
        controller->Reset();
      }
      delegate->BeforeDoInternalWork();
      if (event.filter == EVFILT_WRITE)
        watcher->OnFileCanWriteWithoutBlocking(fd);
      else
        watcher->OnFileCanReadWithoutBlocking(fd);
    } else if (event.filter == EVFILT_MACHPORT) {
      const mach_port_t port = static_cast<mach_port_t>(
          UseLegacyStrategy() ? event.data : event.ident);
      if (port == wakeup_.get()) {
        // A wake-up only ends the wait. The kernel already received it in
        // the modern strategy.
        if (UseLegacyStrategy()) {
          wakeup_buffer_.header.msgh_size = sizeof(wakeup_buffer_);
          wakeup_buffer_.header.msgh_local_port = wakeup_.get();
          kern_return_t kr = mach_msg_receive(&wakeup_buffer_.header);
          MACH_LOG_IF(ERROR, kr != MACH_MSG_SUCCESS, kr)
              << "mach_msg_receive wakeup";
        }
        continue;
      }
      did_work = true;
      auto it = port_controllers_.find(port);
      if (it == port_controllers_.end())
        continue;
      delegate->BeforeDoInternalWork();
      it->second->watcher()->OnMachMessageReceived(port);
    }
  }
  return did_work;
}

}  // namespace base
