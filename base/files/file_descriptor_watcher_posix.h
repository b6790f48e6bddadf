// FileDescriptorWatcher: tells code on any sequence, on that same sequence,
// each time a descriptor can be read or written without blocking, while
// the watching itself happens on one I/O thread (a thread whose pump is the
// kqueue pump). A thread that hosts such code keeps a FileDescriptorWatcher
// scope naming the I/O thread's runner (the pool's workers do so around
// every task); code then keeps the controller a watch returns:
//
//   FileDescriptorWatcher scope(io_thread.task_runner());   // per thread
//   std::unique_ptr<FileDescriptorWatcher::Controller> controller =
//       FileDescriptorWatcher::WatchReadable(
//           fd, BindRepeating(&Reader::OnReadable, Unretained(this)));
//   ...
//   controller.reset();   // once this returns, fd is no longer watched
//
// Each readiness runs the callback once; the watch is armed again only
// after the callback has run, so a descriptor that stays ready gives one
// callback per round trip between the two threads, never a flood. The
// callback may destroy its controller. Destroying a controller on another
// sequence waits until the I/O thread has let go of the watch, so that
// thread must stay responsive.
#ifndef BASE_FILES_FILE_DESCRIPTOR_WATCHER_POSIX_H_
#define BASE_FILES_FILE_DESCRIPTOR_WATCHER_POSIX_H_

#include <memory>

#include "base/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_pump_kqueue.h"

namespace base {

class SingleThreadTaskRunner;

class FileDescriptorWatcher {
 public:
  // One watch; used only on the sequence that made it.
  class Controller {
   public:
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    // Returns once the I/O thread no longer watches the descriptor.
    ~Controller();

   private:
    friend class FileDescriptorWatcher;
    class Watcher;

    Controller(MessagePumpKqueue::Mode mode,
               int fd,
               const RepeatingClosure& callback);

    // Arms the watch on the I/O thread: at once when this is that thread,
    // else through a posted task.
    void StartWatching();
    // On this sequence, for one readiness.
    void RunCallback();

    RepeatingClosure callback_;
    const scoped_refptr<SingleThreadTaskRunner> io_thread_task_runner_;
    // Lives on the I/O thread; deleted there.
    std::unique_ptr<Watcher> watcher_;
    // Reaches the controller from the callback runs the watcher posts.
    WeakPtrFactory<Controller> weak_factory_{this};
  };

  // Publishes `io_thread_task_runner` as the calling thread's I/O runner
  // for the scope's life. One scope per thread at a time.
  explicit FileDescriptorWatcher(
      scoped_refptr<SingleThreadTaskRunner> io_thread_task_runner);
  FileDescriptorWatcher(const FileDescriptorWatcher&) = delete;
  FileDescriptorWatcher& operator=(const FileDescriptorWatcher&) = delete;
  ~FileDescriptorWatcher();

  // Starts a watch of `fd`, which must stay open while the controller
  // lives. The calling thread needs a FileDescriptorWatcher scope and a
  // current sequenced task runner, on which `callback` (not empty) runs.
  static std::unique_ptr<Controller> WatchReadable(
      int fd,
      const RepeatingClosure& callback);
  static std::unique_ptr<Controller> WatchWritable(
      int fd,
      const RepeatingClosure& callback);

 private:
  // The calling thread's scope's runner.
  static const scoped_refptr<SingleThreadTaskRunner>& GetIOThreadTaskRunner();

  const scoped_refptr<SingleThreadTaskRunner> io_thread_task_runner_;
};

}  // namespace base

#endif  // BASE_FILES_FILE_DESCRIPTOR_WATCHER_POSIX_H_
