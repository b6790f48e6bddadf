// SimpleThread: a plain named thread with no task loop. A subclass supplies
// Run(); the thread ends when Run() returns. DelegateSimpleThread runs one
// delegate instead, and DelegateSimpleThreadPool shares a queue of delegates
// among a fixed number of threads.
//
//   class Counter : public DelegateSimpleThread::Delegate {
//     void Run() override { ... }
//   };
//   Counter counter;
//   DelegateSimpleThread thread(&counter, "Counter");
//   thread.Start();   // returns once the thread runs, named "Counter"
//   thread.Join();
//
//   DelegateSimpleThreadPool pool("Worker", 3);   // Worker/0 .. Worker/2
//   pool.Start();
//   pool.AddWork(&counter, 5);                    // runs counter 5 times
//   pool.JoinAll();                               // after the queued work
//
// A joinable thread must be joined before its object is destroyed; a
// non-joinable one must not outlive its object.
#ifndef BASE_THREADING_SIMPLE_THREAD_H_
#define BASE_THREADING_SIMPLE_THREAD_H_

#include <stddef.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/containers/circular_deque.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/thread_annotations.h"
#include "base/threading/platform_thread.h"

namespace base {

class SimpleThread : public PlatformThread::Delegate {
 public:
  struct Options {
    Options() = default;
    explicit Options(ThreadPriority priority_in) : priority(priority_in) {}

    // 0 lets the platform choose.
    size_t stack_size = 0;
    ThreadPriority priority = ThreadPriority::NORMAL;
    bool joinable = true;
  };

  explicit SimpleThread(const std::string& name);
  SimpleThread(const std::string& name, const Options& options);
  SimpleThread(const SimpleThread&) = delete;
  SimpleThread& operator=(const SimpleThread&) = delete;

  // The body of the thread: names the thread, publishes its id, then runs
  // BeforeRun() and Run().
  void ThreadMain() override;

  ~SimpleThread() override;

  // The thread's work, on the new thread.
  virtual void Run() = 0;

  // Starts the thread and returns once it runs, with its id and name set.
  void Start();
  // Starts the thread without waiting for it. Failing to create the thread
  // is fatal.
  void StartAsync();
  // Waits for a joinable thread to end.
  void Join();

  // The thread's id; kInvalidThreadId until the thread runs.
  PlatformThreadId tid() const { return tid_.load(std::memory_order_acquire); }
  // True once the new thread has announced its start.
  bool HasBeenStarted();

 protected:
  // Hooks for subclasses, empty by default: before the thread is created
  // (on the starting thread), before Run() (on the new thread) and before
  // the join (on the joining thread).
  virtual void BeforeStart() {}
  virtual void BeforeRun() {}
  virtual void BeforeJoin() {}

 private:
  const std::string name_;
  const Options options_;
  // Null until a joinable start and again after the join.
  PlatformThreadHandle thread_;
  // Signalled by the new thread once its id is set; a manual event, so it
  // also answers HasBeenStarted() afterwards.
  WaitableEvent event_;
  std::atomic<PlatformThreadId> tid_{kInvalidThreadId};
  bool joined_ = false;
  bool start_called_ = false;
};

class DelegateSimpleThread : public SimpleThread {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void Run() = 0;
  };

  // The delegate is not owned and must outlive the thread's Run().
  DelegateSimpleThread(Delegate* delegate, const std::string& name);
  DelegateSimpleThread(Delegate* delegate,
                       const std::string& name,
                       const Options& options);
  DelegateSimpleThread(const DelegateSimpleThread&) = delete;
  DelegateSimpleThread& operator=(const DelegateSimpleThread&) = delete;
  ~DelegateSimpleThread() override;

  // Runs the delegate once and forgets it.
  void Run() override;

 private:
  Delegate* delegate_;
};

// A fixed number of threads, named the prefix, "/" and their index, that
// take delegates from a shared queue in order until each takes a quit
// marker. Delegates are not owned; one added with a repeat count of n runs
// n times, possibly on several threads at once.
class DelegateSimpleThreadPool : public DelegateSimpleThread::Delegate {
 public:
  using Delegate = DelegateSimpleThread::Delegate;

  DelegateSimpleThreadPool(const std::string& name_prefix, int num_threads);
  DelegateSimpleThreadPool(const DelegateSimpleThreadPool&) = delete;
  DelegateSimpleThreadPool& operator=(const DelegateSimpleThreadPool&) = delete;
  ~DelegateSimpleThreadPool() override;

  // Starts the threads one after another; returns once all of them run.
  void Start();

  // Queues a quit marker for each thread behind the work already queued,
  // then joins and destroys the threads.
  void JoinAll();

  // Queues `delegate` `repeat_count` times. A null delegate is the quit
  // marker.
  void AddWork(Delegate* delegate, int repeat_count);
  void AddWork(Delegate* delegate) { AddWork(delegate, 1); }

  // The loop every pool thread runs.
  void Run() override;

 private:
  const std::string name_prefix_;
  const int num_threads_;
  std::vector<std::unique_ptr<DelegateSimpleThread>> threads_;
  circular_deque<Delegate*> delegates_ GUARDED_BY(lock_);
  Lock lock_;
  // Signalled exactly while `delegates_` is not empty; both change only
  // under `lock_`.
  WaitableEvent dry_;
};

}  // namespace base

#endif  // BASE_THREADING_SIMPLE_THREAD_H_
