// MessagePumpKqueue: the pump of I/O threads (type IO). Besides running its
// delegate's tasks it waits, in one kqueue, for descriptors to become
// readable or writable and for messages on Mach receive rights, and calls
// the watcher of each. Other threads wake it with an empty Mach message to
// a receive right of its own that the kqueue also watches.
//
//   MessagePumpKqueue::FdWatchController controller(FROM_HERE);
//   pump->WatchFileDescriptor(fd, /*persistent=*/true,
//                             MessagePumpKqueue::FD_WATCH_READ, &controller,
//                             &watcher);   // watcher.OnFileCanRead...(fd)
//   ...
//   controller.StopWatchingFileDescriptor();  // or let it go out of scope
//
// A watch is owned by its controller, which the caller keeps; destroying
// the controller stops the watch, and destroying the pump unbinds every
// controller. A watch that is not persistent fires once and unbinds its
// controller before the watcher is called, so the watcher may watch again
// with the same controller. Everything but ScheduleWork runs on the pump's
// thread, and so do the watchers.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_KQUEUE_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_KQUEUE_H_

#include <mach/mach.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/event.h>

#include <atomic>
#include <unordered_map>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/location.h"
#include "base/mac/scoped_mach_port.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_pump.h"
#include "base/threading/platform_thread.h"

namespace base {

// The base of descriptor watch controllers, whatever pump they belong to.
class FdWatchControllerInterface {
 public:
  explicit FdWatchControllerInterface(const Location& from_here);
  FdWatchControllerInterface(const FdWatchControllerInterface&) = delete;
  FdWatchControllerInterface& operator=(const FdWatchControllerInterface&) =
      delete;
  virtual ~FdWatchControllerInterface();

  // Ends the watch; false when the kernel refused to drop it.
  virtual bool StopWatchingFileDescriptor() = 0;

  const Location& created_from_location() const {
    return created_from_location_;
  }

 private:
  const Location created_from_location_;
};

class MessagePumpKqueue : public MessagePump {
 public:
  // Mode bits of a descriptor watch.
  enum Mode {
    FD_WATCH_READ = 1,
    FD_WATCH_WRITE = 2,
  };

  // Told on the pump's thread when a watched descriptor is ready. Not
  // deleted through this interface.
  class FdWatcher {
   public:
    virtual void OnFileCanReadWithoutBlocking(int fd) = 0;
    virtual void OnFileCanWriteWithoutBlocking(int fd) = 0;

   protected:
    ~FdWatcher() = default;
  };

  // Told on the pump's thread while a message waits on a watched receive
  // right. The message stays queued: the watcher receives it, or is told
  // again.
  class MachPortWatcher {
   public:
    virtual ~MachPortWatcher() = default;
    virtual void OnMachMessageReceived(mach_port_t port) = 0;
  };

  // One descriptor watch. Unbound (fd -1) until a watch succeeds, and again
  // after a stop, after a one-shot watch fired, or once the pump is gone.
  class FdWatchController : public FdWatchControllerInterface {
   public:
    explicit FdWatchController(const Location& from_here);
    // Stops the watch.
    ~FdWatchController() override;

    // True also when the controller is unbound or its pump is gone.
    bool StopWatchingFileDescriptor() override;

   private:
    friend class MessagePumpKqueue;

    void Init(WeakPtr<MessagePumpKqueue> pump,
              int fd,
              int mode,
              FdWatcher* watcher,
              uint64_t read_id,
              uint64_t write_id);
    void Reset();

    int fd() const { return fd_; }
    int mode() const { return mode_; }
    FdWatcher* watcher() const { return watcher_; }

    int fd_ = -1;
    int mode_ = 0;
    FdWatcher* watcher_ = nullptr;
    WeakPtr<MessagePumpKqueue> pump_;
    // The ids the pump registered the watch under, 0 for a mode not
    // watched. Kept here so that a stop finds them without a search.
    uint64_t read_id_ = 0;
    uint64_t write_id_ = 0;
  };

  // One receive-right watch. Unbound (port 0) until a watch succeeds, and
  // again after a stop or once the pump is gone.
  class MachPortWatchController {
   public:
    explicit MachPortWatchController(const Location& from_here);
    MachPortWatchController(const MachPortWatchController&) = delete;
    MachPortWatchController& operator=(const MachPortWatchController&) = delete;
    // Stops the watch.
    ~MachPortWatchController();

    // True also when the controller is unbound or its pump is gone.
    bool StopWatchingMachPort();

    const Location& created_from_location() const { return from_here_; }

   private:
    friend class MessagePumpKqueue;

    void Init(WeakPtr<MessagePumpKqueue> pump,
              mach_port_t port,
              MachPortWatcher* watcher);
    void Reset();

    mach_port_t port() const { return port_; }
    MachPortWatcher* watcher() const { return watcher_; }

    mach_port_t port_ = MACH_PORT_NULL;
    MachPortWatcher* watcher_ = nullptr;
    WeakPtr<MessagePumpKqueue> pump_;
    const Location from_here_;
  };

  MessagePumpKqueue();
  MessagePumpKqueue(const MessagePumpKqueue&) = delete;
  MessagePumpKqueue& operator=(const MessagePumpKqueue&) = delete;
  // Unbinds every controller still bound.
  ~MessagePumpKqueue() override;

  // MessagePump:
  void Run(Delegate* delegate) override;
  // Also wakes a waiting loop; may be called from any thread.
  void Quit() override;
  // Any thread; never blocks.
  void ScheduleWork() override;
  // Nothing: the wait takes its time-out from DoWork's answer.
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  // Watches `fd` in `mode` (FD_WATCH_READ, FD_WATCH_WRITE or both) for
  // `watcher`, replacing the controller's watch of the same descriptor.
  // False, with the controller left unwatched, when the controller watches
  // another descriptor, the mode names nothing or the kernel refuses. A
  // one-shot watch of both modes fires once, for the first mode ready.
  [[nodiscard]] bool WatchFileDescriptor(int fd,
                                         bool persistent,
                                         int mode,
                                         FdWatchController* controller,
                                         FdWatcher* watcher);

  // Watches the receive right `port` for `watcher`. False when the
  // controller already watches a port or the kernel refuses.
  [[nodiscard]] bool WatchMachReceivePort(mach_port_t port,
                                          MachPortWatchController* controller,
                                          MachPortWatcher* watcher);

 private:
  bool keep_running() const {
    return keep_running_.load(std::memory_order_relaxed);
  }

  // Called by the controllers.
  bool StopWatching(FdWatchController* controller);
  bool StopWatchingMachPort(MachPortWatchController* controller);

  // Serves the kernel's events: a poll when `next_work_info` is null, else
  // a wait until work is due. True when a watcher was served.
  bool DoInternalWork(Delegate* delegate, Delegate::NextWorkInfo* next_work);
  bool ProcessEvents(Delegate* delegate, const kevent64_s* events, int count);
  // Deletes the registration of `fd` for `filter`; false when the kernel
  // refuses.
  bool DeleteFdEvent(int fd, int16_t filter);
  // The id table, reusing the node of the last id removed: a one-shot
  // watch armed again after every event allocates nothing.
  void AddFdController(uint64_t id, FdWatchController* controller);
  void RemoveFdController(uint64_t id);

  // The pump's own receive right; ScheduleWork sends to it.
  mac::ScopedMachReceiveRight wakeup_;
  // Where the kernel receives the wake-up message (a header and a minimal
  // trailer).
  struct {
    mach_msg_header_t header;
    mach_msg_trailer_t trailer;
  } wakeup_buffer_ = {};
  // Only on systems before 10.12, where the kqueue watches this set and
  // the watched rights are its members.
  mac::ScopedMachPortSet port_set_;

  // Descriptor watches by id. Ids are 64 bits wide and never handed out
  // twice, so an event for a watch that ended can never reach the
  // controller of a later one.
  using FdControllerMap = std::unordered_map<uint64_t, FdWatchController*>;
  FdControllerMap fd_controllers_;
  FdControllerMap::node_type spare_fd_controller_node_;
  uint64_t next_fd_controller_id_ = 1;
  // Receive-right watches by port name.
  std::unordered_map<mach_port_t, MachPortWatchController*> port_controllers_;

  ScopedFD kqueue_;

  // False once the innermost Run is told to quit, which another thread may
  // do: the wake-up Quit sends then orders the store before the loop's
  // next look.
  std::atomic<bool> keep_running_{true};
  // The thread running the loop, empty outside Run. A quit from that
  // thread needs no wake-up: the loop looks at keep_running_ before every
  // wait.
  std::atomic<PlatformThreadRef> run_thread_{PlatformThreadRef()};

  // How many kernel events may be reported at once: the wake-up and one
  // per registration.
  size_t event_count_ = 1;
  // Reused by every wait; grows with `event_count_`, never shrinks.
  std::vector<kevent64_s> events_;
  // Events are being served from `events_`: a loop nested in a watcher
  // must not overwrite them.
  bool processing_events_ = false;

  WeakPtrFactory<MessagePumpKqueue> weak_factory_{this};
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_KQUEUE_H_
