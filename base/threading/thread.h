// Thread: a named thread that runs tasks. It owns a sequence manager with
// one default task queue ("default_tq"), driven by a message pump, and runs
// it until told to stop. Other threads post to it through task_runner():
//
//   Thread thread("Worker");
//   if (!thread.Start())
//     return;                 // no thread could be created
//   thread.task_runner()->PostTask(FROM_HERE, BindOnce(&Work));
//   thread.Stop();            // runs what was posted, then joins
//
// A subclass may run code on the thread before and after the loop (Init,
// CleanUp) or replace the loop (Run); it calls Stop in its own destructor,
// so that the hooks never run on a half-destroyed object. Start, Stop,
// StopSoon and the destructor are called by the owner, one at a time; the
// destructor stops the thread and waits for its end, so the object never
// goes away under it.
#ifndef BASE_THREADING_THREAD_H_
#define BASE_THREADING_THREAD_H_

#include <stddef.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump_type.h"
#include "base/message_loop/timer_slack.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/thread_annotations.h"
#include "base/threading/platform_thread.h"

namespace base {

class MessagePump;
class RunLoop;
class SingleThreadTaskRunner;

namespace sequence_manager {
class TimeDomain;
}  // namespace sequence_manager

class Thread : PlatformThread::Delegate {
 public:
  // What runs the thread's tasks. Made on the starting thread, bound to the
  // new thread, and destroyed there when the loop has ended.
  class Delegate {
   public:
    virtual ~Delegate() = default;

    // The runner of the thread's default queue; safe to call from any
    // thread.
    virtual scoped_refptr<SingleThreadTaskRunner> GetDefaultTaskRunner() = 0;

    // On the new thread, before the loop runs.
    virtual void BindToCurrentThread(TimerSlack timer_slack) = 0;
  };

  using MessagePumpFactory = RepeatingCallback<std::unique_ptr<MessagePump>()>;

  struct Options {
    Options();
    Options(MessagePumpType type, size_t size);
    Options(Options&& other);
    Options& operator=(Options&& other);
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options();

    // The pump of the default delegate. LOOM starts only once the
    // embedding runtime's hooks are installed, CUSTOM only with a factory.
    // An IO thread keeps a FileDescriptorWatcher scope over its own runner
    // while its loop lives.
    MessagePumpType message_pump_type = MessagePumpType::DEFAULT;

    // Replaces the default delegate (a sequence manager over a pump of
    // `message_pump_type`) when given.
    std::unique_ptr<Delegate> delegate;

    TimerSlack timer_slack = TIMER_SLACK_NONE;

    // The clock of the default queue; null for the sequence manager's own.
    // Not owned: it must outlive the thread's run.
    sequence_manager::TimeDomain* task_queue_time_domain = nullptr;

    // Makes the pump on the new thread; when given, the thread runs a pump
    // of type CUSTOM whatever `message_pump_type` says.
    MessagePumpFactory message_pump_factory;

    // 0 takes the platform's default.
    size_t stack_size = 0;

    ThreadPriority priority = ThreadPriority::NORMAL;

    // A non-joinable thread is not joined by Stop, only asked to end; the
    // destructor still waits until it has let go of this object.
    bool joinable = true;
  };

  explicit Thread(const std::string& name);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Stops the thread as Stop does, and waits for its end.
  ~Thread() override;

  // StartWithOptions with the default options.
  bool Start();

  // Starts the thread; false when no thread could be created or the pump
  // type is not available (the thread then does not count as running). The
  // thread may still be starting when this returns; tasks may be posted at
  // once.
  bool StartWithOptions(Options options);

  // Start, then WaitUntilThreadStarted.
  bool StartAndWaitForTesting();

  // Waits until the thread has run Init and entered its loop; false when
  // it was never started.
  bool WaitUntilThreadStarted() const;

  // Waits until every task posted before this call has run.
  void FlushForTesting();

  // Asks the thread to end once the tasks posted before this call have run,
  // then joins it. Does nothing for a thread that is not started. The
  // thread may be started again afterwards.
  void Stop();

  // Asks the thread to end once idle, without waiting. Only the first call
  // until the next Stop does anything.
  void StopSoon();

  // The runner of the thread's default queue; null before a start. After
  // the thread's end it refuses posts.
  scoped_refptr<SingleThreadTaskRunner> task_runner() const;

  // Waits until the new thread has stored its id.
  PlatformThreadId GetThreadId() const;

  // True from a successful start until a stop is requested, and then while
  // the loop still runs.
  bool IsRunning() const;

 protected:
  // On the new thread, before the loop and after it.
  virtual void Init() {}
  virtual void CleanUp() {}

  // The loop; the default runs `run_loop` until ThreadQuitHelper quits it.
  virtual void Run(RunLoop* run_loop);

 private:
  // PlatformThread::Delegate:
  void ThreadMain() override;

  // Posted by StopSoon; quits the loop once it is idle.
  void ThreadQuitHelper();

  // Before a new start: joins a thread that was asked to stop but not
  // joined, and waits for a non-joinable one to let go of this object.
  void FinishPreviousRun() EXCLUSIVE_LOCKS_REQUIRED(thread_lock_);

  // Both only on the owning thread.
  bool joinable_ = true;
  bool stopping_ = false;

  // True while the loop runs; the delegate is replaced by the owner before
  // a start and destroyed by the thread after its loop, both under the lock.
  mutable Lock running_lock_;
  bool running_ GUARDED_BY(running_lock_) = false;
  std::unique_ptr<Delegate> delegate_ GUARDED_BY(running_lock_);

  mutable Lock thread_lock_;
  PlatformThreadHandle thread_ GUARDED_BY(thread_lock_);

  // Published by the new thread; the event tells that it is set.
  std::atomic<PlatformThreadId> id_{kInvalidThreadId};
  mutable WaitableEvent id_event_;

  // Only on the new thread, while its loop runs.
  RunLoop* run_loop_ = nullptr;

  // Read by the new thread, written only before it is created.
  TimerSlack timer_slack_ = TIMER_SLACK_NONE;

  const std::string name_;

  // Signalled once Init has run and the loop is about to run.
  mutable WaitableEvent start_event_;

  // Signalled by the new thread as the last thing it does with this
  // object; waited for when the thread is not joinable. Signal never
  // touches the event again once a waiter has woken, so the waiter may
  // free it at once.
  WaitableEvent exit_event_;
  // A started non-joinable thread has not been seen to exit yet. Only on
  // the owning thread.
  bool exit_pending_ = false;
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_H_
