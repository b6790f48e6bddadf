// RunLoop: runs the current thread's task loop until it is told to quit.
// Loops nest: a task can make a RunLoop and run it, which processes further
// tasks before returning to the task that started it.
//
//   RunLoop run_loop;
//   runner->PostTask(FROM_HERE, run_loop.QuitClosure());
//   run_loop.Run();            // returns once the posted closure has run
//
//   RunLoop().RunUntilIdle();  // runs what is ready, then returns
//
// Every RunLoop made on a thread drives the thread's one RunLoop::Delegate
// (its sequence manager's thread controller). Quit requests may come from
// any thread; they reach the loop's thread as posted tasks. A nested loop
// runs application tasks only when made kNestableTasksAllowed.
#ifndef BASE_RUN_LOOP_H_
#define BASE_RUN_LOOP_H_

#include <vector>

#include "base/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/time/time.h"

namespace base {

class SequencedTaskRunner;
class SingleThreadTaskRunner;

class RunLoop {
 public:
  enum class Type {
    kDefault = 0,
    // Nested inside a task, it runs application tasks too.
    kNestableTasksAllowed = 1,
  };

  // Hears when a nested loop begins and ends on its thread.
  class NestingObserver {
   public:
    virtual void OnBeginNestedRunLoop() = 0;
    virtual void OnExitNestedRunLoop() {}

   protected:
    virtual ~NestingObserver() = default;
  };

  // What every RunLoop of a thread drives; one per thread, registered with
  // RegisterDelegateForCurrentThread.
  class Delegate {
   public:
    Delegate();
    Delegate(const Delegate&) = delete;
    Delegate& operator=(const Delegate&) = delete;
    // Clears the thread's registration when it was registered.
    virtual ~Delegate();

   protected:
    // Whether the innermost running loop asked to quit once idle; asked by
    // the delegate when it runs out of work.
    bool ShouldQuitWhenIdle();

   private:
    friend class RunLoop;

    // Runs tasks until Quit; application tasks only when allowed.
    virtual void Run(bool application_tasks_allowed, TimeDelta timeout) = 0;
    virtual void Quit() = 0;
    // Makes sure work is scheduled, for a nested loop that allows tasks.
    virtual void EnsureWorkScheduled() = 0;

    // Innermost last.
    std::vector<RunLoop*> active_run_loops_;
    ObserverList<NestingObserver> nesting_observers_;
    bool bound_ = false;
  };

  // For tests: every Run on this thread while the scope lives quits after
  // `timeout` and then runs `on_timeout`.
  class ScopedRunTimeoutForTest {
   public:
    ScopedRunTimeoutForTest(TimeDelta timeout, RepeatingClosure on_timeout);
    ScopedRunTimeoutForTest(const ScopedRunTimeoutForTest&) = delete;
    ScopedRunTimeoutForTest& operator=(const ScopedRunTimeoutForTest&) = delete;
    ~ScopedRunTimeoutForTest();

    static const ScopedRunTimeoutForTest* Current();

    TimeDelta timeout() const { return timeout_; }
    const RepeatingClosure& on_timeout() const { return on_timeout_; }

   private:
    const TimeDelta timeout_;
    const RepeatingClosure on_timeout_;
    const ScopedRunTimeoutForTest* const previous_;
  };

  // The thread must have a registered delegate and a
  // ThreadTaskRunnerHandle.
  explicit RunLoop(Type type = Type::kDefault);
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

  // Returns at once when Quit was already called.
  void Run();
  // Runs until no task is ready.
  void RunUntilIdle();
  bool running() const { return running_; }

  // Any thread. From another thread the loop must outlive the posted quit;
  // the closures below carry no such requirement.
  void Quit();
  void QuitWhenIdle();

  // Any thread; safe to run after the loop is gone (they then do nothing).
  RepeatingClosure QuitClosure();
  RepeatingClosure QuitWhenIdleClosure();

  static void RegisterDelegateForCurrentThread(Delegate* delegate);
  static bool IsRunningOnCurrentThread();
  static bool IsNestedOnCurrentThread();
  // Nothing on a thread without a delegate.
  static void AddNestingObserverOnCurrentThread(NestingObserver* observer);
  static void RemoveNestingObserverOnCurrentThread(NestingObserver* observer);

  // Quit and QuitWhenIdle on the innermost running loop of this thread.
  static void QuitCurrentDeprecated();
  static void QuitCurrentWhenIdleDeprecated();
  static RepeatingClosure QuitCurrentWhenIdleClosureDeprecated();

 private:
  // Runs the closure now when the runner runs this sequence, else posts it.
  static void ProxyToTaskRunner(scoped_refptr<SequencedTaskRunner> task_runner,
                                OnceClosure closure);
  static void QuitAfterTimeout(WeakPtr<RunLoop> run_loop,
                               RepeatingClosure on_timeout);

  bool BeforeRun();
  void AfterRun();

  Delegate* const delegate_;
  const Type type_;
  bool quit_called_ = false;
  bool running_ = false;
  bool quit_when_idle_received_ = false;
  const scoped_refptr<SingleThreadTaskRunner> origin_task_runner_;
  // For the run time-out's closure, which Run cancels when it returns.
  WeakPtrFactory<RunLoop> timeout_weak_factory_{this};
  // For the quit closures, invalidated when the loop goes.
  WeakPtrFactory<RunLoop> weak_factory_{this};
};

}  // namespace base

#endif  // BASE_RUN_LOOP_H_
