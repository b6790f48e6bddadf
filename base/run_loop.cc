/*
 * Keeps the loops running on a thread as a stack inside the thread's registered delegate and turns
 * quit requests into calls on that delegate. Run pushes the loop, lets the delegate process tasks
 * until it is told to quit, then pops the loop and passes on a quit that the next outer loop
 * received meanwhile. A delegate must be registered on the thread before a RunLoop is made there.
 * Quit requests made on other threads are posted to the loop's own thread and change its flags
 * there.
 */
#include "base/run_loop.h"

#include <algorithm>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/location.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread_local.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {

namespace {

// The slot object is shared, but its value is separate for each thread. It is never deleted, so it
// stays usable during shutdown.
ThreadLocalPointer<RunLoop::Delegate>& DelegateSlot() {
  static auto* const slot = new ThreadLocalPointer<RunLoop::Delegate>();
  return *slot;
}

ThreadLocalPointer<const RunLoop::ScopedRunTimeoutForTest>& RunTimeoutSlot() {
  static auto* const slot =
      new ThreadLocalPointer<const RunLoop::ScopedRunTimeoutForTest>();
  return *slot;
}

}  // namespace

RunLoop::Delegate::Delegate() = default;

RunLoop::Delegate::~Delegate() {
  // A delegate that was never registered, or is destroyed on another thread, must not clear
  // someone else's registration.
  if (bound_ && DelegateSlot().Get() == this)
    DelegateSlot().Set(nullptr);
}

// Only the innermost loop counts: an outer loop's idle request waits until the loops nested in it
// have returned.
bool RunLoop::Delegate::ShouldQuitWhenIdle() {
  return !active_run_loops_.empty() &&
         active_run_loops_.back()->quit_when_idle_received_;
}

RunLoop::ScopedRunTimeoutForTest::ScopedRunTimeoutForTest(
    TimeDelta timeout,
    RepeatingClosure on_timeout)
    : timeout_(timeout),
      on_timeout_(std::move(on_timeout)),
      previous_(RunTimeoutSlot().Get()) {
  RunTimeoutSlot().Set(this);
}

RunLoop::ScopedRunTimeoutForTest::~ScopedRunTimeoutForTest() {
  // Scopes nest by restoring the one before, so they must be destroyed in reverse order of
  // creation on the same thread.
  RunTimeoutSlot().Set(previous_);
}

// static
const RunLoop::ScopedRunTimeoutForTest*
RunLoop::ScopedRunTimeoutForTest::Current() {
  return RunTimeoutSlot().Get();
}

RunLoop::RunLoop(Type type)
    : delegate_(DelegateSlot().Get()),
      type_(type),
      origin_task_runner_(ThreadTaskRunnerHandle::Get()) {
  CHECK(delegate_) << "a RunLoop needs a RunLoop::Delegate on its thread";
}

RunLoop::~RunLoop() = default;

void RunLoop::Run() {
  if (!BeforeRun())
    return;

  if (const ScopedRunTimeoutForTest* run_timeout =
          ScopedRunTimeoutForTest::Current()) {
    // The delayed task can come due after Run has returned, so it holds a weak pointer instead of
    // the loop itself.
    origin_task_runner_->PostDelayedTask(
        FROM_HERE,
        BindOnce(&RunLoop::QuitAfterTimeout, timeout_weak_factory_.GetWeakPtr(),
                 run_timeout->on_timeout()),
        run_timeout->timeout());
  }

  // BeforeRun has already pushed this loop, so a size of 1 means it is the outermost one, which
  // runs application tasks whatever its type.
  const bool application_tasks_allowed =
      delegate_->active_run_loops_.size() == 1 ||
      type_ == Type::kNestableTasksAllowed;
  delegate_->Run(application_tasks_allowed, TimeDelta::Max());

  // Cancels a time-out still pending; otherwise it could quit a loop whose Run had finished in
  // time and report a false time-out.
  timeout_weak_factory_.InvalidateWeakPtrs();
  AfterRun();
}

// static
void RunLoop::QuitAfterTimeout(WeakPtr<RunLoop> run_loop,
                               RepeatingClosure on_timeout) {
  if (!run_loop)
    return;
  run_loop->Quit();
  on_timeout.Run();
}

void RunLoop::RunUntilIdle() {
  // Set before Run so that the delegate finds it the first time it runs out of work. The flag is
  // not cleared afterwards.
  quit_when_idle_received_ = true;
  Run();
}

bool RunLoop::BeforeRun() {
  // A loop told to quit before it ran never starts.
  if (quit_called_)
    return false;
  delegate_->active_run_loops_.push_back(this);
  if (delegate_->active_run_loops_.size() >= 2) {
    // Observers hear of the nested loop before any of its tasks run.
    delegate_->nesting_observers_.Notify(
        [](NestingObserver* observer) { observer->OnBeginNestedRunLoop(); });
    if (type_ == Type::kNestableTasksAllowed)
      delegate_->EnsureWorkScheduled();
  }
  running_ = true;
  return true;
}

void RunLoop::AfterRun() {
  running_ = false;
  // Loops on a thread must end in the reverse of the order in which they began.
  CHECK_EQ(this, delegate_->active_run_loops_.back());
  delegate_->active_run_loops_.pop_back();
  if (delegate_->active_run_loops_.empty())
    return;
  delegate_->nesting_observers_.Notify(
      [](NestingObserver* observer) { observer->OnExitNestedRunLoop(); });
  // An outer loop quit while this one ran stops now.
  RunLoop* outer = delegate_->active_run_loops_.back();
  // Quit on an outer loop only records the request while another loop is innermost. If A runs B
  // and a task quits A, B goes on until it ends, and this call then stops A.
  if (outer->quit_called_)
    delegate_->Quit();
}

void RunLoop::Quit() {
  if (!origin_task_runner_->RunsTasksInCurrentSequence()) {
    origin_task_runner_->PostTask(FROM_HERE,
                                  BindOnce(&RunLoop::Quit, Unretained(this)));
    return;
  }
  // Recorded even when the loop is not running, so that a later Run returns at once.
  quit_called_ = true;
  // The delegate's Quit acts on the innermost run, so calling it for an outer loop would stop the
  // wrong one.
  if (running_ && delegate_->active_run_loops_.back() == this)
    delegate_->Quit();
}

void RunLoop::QuitWhenIdle() {
  if (!origin_task_runner_->RunsTasksInCurrentSequence()) {
    origin_task_runner_->PostTask(
        FROM_HERE, BindOnce(&RunLoop::QuitWhenIdle, Unretained(this)));
    return;
  }
  // Nothing is stopped here; the delegate reads the flag through ShouldQuitWhenIdle.
  quit_when_idle_received_ = true;
}

// The closure holds its own reference to the task runner, so it can still post after the loop is
// gone; the weak pointer then turns the quit into nothing.
RepeatingClosure RunLoop::QuitClosure() {
  return BindRepeating(
      &RunLoop::ProxyToTaskRunner, origin_task_runner_,
      BindRepeating(&RunLoop::Quit, weak_factory_.GetWeakPtr()));
}

RepeatingClosure RunLoop::QuitWhenIdleClosure() {
  return BindRepeating(
      &RunLoop::ProxyToTaskRunner, origin_task_runner_,
      BindRepeating(&RunLoop::QuitWhenIdle, weak_factory_.GetWeakPtr()));
}

// static
void RunLoop::ProxyToTaskRunner(scoped_refptr<SequencedTaskRunner> task_runner,
                                OnceClosure closure) {
  // On the loop's own thread the request takes effect before the caller goes on, instead of
  // waiting behind queued tasks.
  if (task_runner->RunsTasksInCurrentSequence()) {
    std::move(closure).Run();
    return;
  }
  task_runner->PostTask(FROM_HERE, std::move(closure));
}

// static
void RunLoop::RegisterDelegateForCurrentThread(Delegate* delegate) {
  CHECK(!DelegateSlot().Get())
      << "a RunLoop::Delegate is already registered on this thread";
  // The mark is never cleared, so a delegate can be registered once in its life and on one thread
  // only.
  CHECK(!delegate->bound_);
  delegate->bound_ = true;
  DelegateSlot().Set(delegate);
}

// static
bool RunLoop::IsRunningOnCurrentThread() {
  Delegate* delegate = DelegateSlot().Get();
  return delegate && !delegate->active_run_loops_.empty();
}

// static
bool RunLoop::IsNestedOnCurrentThread() {
  Delegate* delegate = DelegateSlot().Get();
  return delegate && delegate->active_run_loops_.size() > 1;
}

// static
void RunLoop::AddNestingObserverOnCurrentThread(NestingObserver* observer) {
  // Without a delegate no loop runs here, so nothing nests.
  if (Delegate* delegate = DelegateSlot().Get())
    delegate->nesting_observers_.AddObserver(observer);
}

// static
void RunLoop::RemoveNestingObserverOnCurrentThread(NestingObserver* observer) {
  // Observers are stored in the delegate, so without one there is nothing to remove.
  if (Delegate* delegate = DelegateSlot().Get())
    delegate->nesting_observers_.RemoveObserver(observer);
}

// static
void RunLoop::QuitCurrentDeprecated() {
  Delegate* delegate = DelegateSlot().Get();
  CHECK(delegate && !delegate->active_run_loops_.empty())
      << "no RunLoop is running on this thread";
  delegate->active_run_loops_.back()->Quit();
}

// static
void RunLoop::QuitCurrentWhenIdleDeprecated() {
  Delegate* delegate = DelegateSlot().Get();
  CHECK(delegate && !delegate->active_run_loops_.empty())
      << "no RunLoop is running on this thread";
  delegate->active_run_loops_.back()->QuitWhenIdle();
}

// static
RepeatingClosure RunLoop::QuitCurrentWhenIdleClosureDeprecated() {
  // No loop is bound: the closure acts on whichever loop is innermost on the thread where it runs,
  // and the CHECK fails if none is running there.
  return BindRepeating(&RunLoop::QuitCurrentWhenIdleDeprecated);
}

}  // namespace base
