#include "base/files/file_descriptor_watcher_posix.h"

#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/location.h"
#include "base/message_loop/message_loop_current.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread_local.h"
#include "base/threading/thread_restrictions.h"

namespace base {

namespace {

ThreadLocalPointer<FileDescriptorWatcher>& CurrentWatcherSlot() {
  static auto* const slot = new ThreadLocalPointer<FileDescriptorWatcher>();
  return *slot;
}

// Signals an event when it goes, whether the task that holds it ran or
// was destroyed unrun: the controller's destructor must never wait for a
// task that a dead loop dropped.
class SignalOnDestruction {
 public:
  explicit SignalOnDestruction(WaitableEvent* event) : event_(event) {}
  SignalOnDestruction(SignalOnDestruction&& other)
      : event_(std::exchange(other.event_, nullptr)) {}
  SignalOnDestruction& operator=(SignalOnDestruction&&) = delete;
  ~SignalOnDestruction() {
    if (event_)
      event_->Signal();
  }

 private:
  WaitableEvent* event_;
};

}  // namespace

// The I/O thread's side of one watch. Made on the controller's sequence,
// used and deleted on the I/O thread.
class FileDescriptorWatcher::Controller::Watcher
    : public MessagePumpKqueue::FdWatcher,
      public MessageLoopCurrent::DestructionObserver {
 public:
  Watcher(WeakPtr<Controller> controller, MessagePumpKqueue::Mode mode, int fd);
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher() override;

  // Arms the one-shot watch; on the I/O thread.
  void StartWatching();

 private:
  // MessagePumpKqueue::FdWatcher:
  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int fd) override;

  // MessageLoopCurrent::DestructionObserver:
  void WillDestroyCurrentMessageLoop() override;

  MessagePumpKqueue::FdWatchController fd_watch_controller_;
  // The controller's sequence, where every callback runs.
  const scoped_refptr<SequencedTaskRunner> callback_task_runner_;
  // Only copied here, into tasks for the controller's sequence, except
  // when that sequence is the I/O thread itself.
  const WeakPtr<Controller> controller_;
  const MessagePumpKqueue::Mode mode_;
  const int fd_;
  bool registered_as_destruction_observer_ = false;
};

FileDescriptorWatcher::Controller::Watcher::Watcher(
    WeakPtr<Controller> controller,
    MessagePumpKqueue::Mode mode,
    int fd)
    : fd_watch_controller_(FROM_HERE),
      callback_task_runner_(SequencedTaskRunnerHandle::Get()),
      controller_(std::move(controller)),
      mode_(mode),
      fd_(fd) {}

FileDescriptorWatcher::Controller::Watcher::~Watcher() {
  if (registered_as_destruction_observer_)
    MessageLoopCurrentForIO::Get().RemoveDestructionObserver(this);
  // The watch handle goes last and stops the pump's watch.
}

void FileDescriptorWatcher::Controller::Watcher::StartWatching() {
  // A watch the pump refuses never fires: the callback simply never runs.
  (void)MessageLoopCurrentForIO::Get().WatchFileDescriptor(
      fd_, /*persistent=*/false, mode_, &fd_watch_controller_, this);
  if (!registered_as_destruction_observer_) {
    MessageLoopCurrentForIO::Get().AddDestructionObserver(this);
    registered_as_destruction_observer_ = true;
  }
}

void FileDescriptorWatcher::Controller::Watcher::OnFileCanReadWithoutBlocking(
    int fd) {
  callback_task_runner_->PostTask(
      FROM_HERE, BindOnce(&Controller::RunCallback, controller_));
}

void FileDescriptorWatcher::Controller::Watcher::OnFileCanWriteWithoutBlocking(
    int fd) {
  callback_task_runner_->PostTask(
      FROM_HERE, BindOnce(&Controller::RunCallback, controller_));
}

void FileDescriptorWatcher::Controller::Watcher::
    WillDestroyCurrentMessageLoop() {
  if (callback_task_runner_->RunsTasksInCurrentSequence()) {
    // The controller lives here too: it lets go of this watcher itself.
    if (controller_)
      controller_->watcher_.reset();
  } else {
    // Nothing posted to this loop runs any more, so the controller's later
    // deletion task will be dropped: the watcher goes now, with the loop.
    delete this;
  }
}

FileDescriptorWatcher::Controller::Controller(MessagePumpKqueue::Mode mode,
                                              int fd,
                                              const RepeatingClosure& callback)
    : callback_(callback),
      io_thread_task_runner_(FileDescriptorWatcher::GetIOThreadTaskRunner()) {
  CHECK(!callback_.is_null());
  watcher_ = std::make_unique<Watcher>(weak_factory_.GetWeakPtr(), mode, fd);
  StartWatching();
}

FileDescriptorWatcher::Controller::~Controller() {
  if (io_thread_task_runner_->RunsTasksInCurrentSequence()) {
    watcher_.reset();
  } else {
    WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                       WaitableEvent::InitialState::NOT_SIGNALED);
    // The task holds the watcher without owning it: a task a dead loop
    // drops must not delete a watcher that went with the loop.
    io_thread_task_runner_->PostTask(
        FROM_HERE,
        BindOnce([](Watcher* watcher,
                    SignalOnDestruction signal) { delete watcher; },
                 Unretained(watcher_.release()), SignalOnDestruction(&done)));
    ScopedAllowBaseSyncPrimitivesOutsideBlockingScope allow(FROM_HERE);
    done.Wait();
  }
  // No callback run posted earlier may reach this controller now.
  weak_factory_.InvalidateWeakPtrs();
}

void FileDescriptorWatcher::Controller::StartWatching() {
  if (io_thread_task_runner_->RunsTasksInCurrentSequence()) {
    watcher_->StartWatching();
    return;
  }
  // Unretained: the watcher is deleted only by a task the destructor posts
  // later to the same runner.
  io_thread_task_runner_->PostTask(
      FROM_HERE, BindOnce(&Watcher::StartWatching, Unretained(watcher_.get())));
}

void FileDescriptorWatcher::Controller::RunCallback() {
  WeakPtr<Controller> weak_this = weak_factory_.GetWeakPtr();
  // A copy: the callback may destroy this controller, and the callback
  // with it, while it runs.
  RepeatingClosure callback = callback_;
  callback.Run();
  if (weak_this)
    StartWatching();
}

FileDescriptorWatcher::FileDescriptorWatcher(
    scoped_refptr<SingleThreadTaskRunner> io_thread_task_runner)
    : io_thread_task_runner_(std::move(io_thread_task_runner)) {
  CurrentWatcherSlot().Set(this);
}

FileDescriptorWatcher::~FileDescriptorWatcher() {
  CurrentWatcherSlot().Set(nullptr);
}

// static
std::unique_ptr<FileDescriptorWatcher::Controller>
FileDescriptorWatcher::WatchReadable(int fd, const RepeatingClosure& callback) {
  return std::unique_ptr<Controller>(
      new Controller(MessagePumpKqueue::FD_WATCH_READ, fd, callback));
}

// static
std::unique_ptr<FileDescriptorWatcher::Controller>
FileDescriptorWatcher::WatchWritable(int fd, const RepeatingClosure& callback) {
  return std::unique_ptr<Controller>(
      new Controller(MessagePumpKqueue::FD_WATCH_WRITE, fd, callback));
}

// static
const scoped_refptr<SingleThreadTaskRunner>&
FileDescriptorWatcher::GetIOThreadTaskRunner() {
  FileDescriptorWatcher* watcher = CurrentWatcherSlot().Get();
  CHECK(watcher) << "no FileDescriptorWatcher on this thread";
  return watcher->io_thread_task_runner_;
}

}  // namespace base
