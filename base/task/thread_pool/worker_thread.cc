/*
 * Runs one worker from birth to exit. Start creates the platform thread, whose ThreadMain picks a
 * run function by the delegate's label and ends up in RunWorker. That loop gets a source from the
 * delegate, runs one task of it through the task tracker and hands the source back, or sleeps on
 * the wake-up event when there is none. Other threads steer it only through flags and that event,
 * while thread_lock_ guards the handle and the last-used time.
 */
#include "base/task/thread_pool/worker_thread.h"

#include <optional>
#include <utility>

#include "base/check.h"
#include "base/debug/alias.h"
#include "base/mac/scoped_nsautorelease_pool.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/worker_thread_observer.h"
#include "base/threading/hang_watcher.h"
#include "base/time/time_override.h"
#include "base/trace_event/trace_event.h"

namespace base {
namespace internal {

// Whether the timed wait ended by a signal or by the timeout is ignored: RunWorker checks for exit
// and asks for work either way.
void WorkerThread::Delegate::WaitForWork(WaitableEvent* wake_up_event) {
  const TimeDelta sleep_time = GetSleepTimeout();
  if (sleep_time.is_max()) {
    wake_up_event->Wait();
    return;
  }
  (void)wake_up_event->TimedWait(sleep_time);
}

// The initial priority is computed from priority_hint_ and task_tracker_, so both must stay
// declared before current_thread_priority_ in the class.
WorkerThread::WorkerThread(ThreadPriority priority_hint,
                           std::unique_ptr<Delegate> delegate,
                           TrackedRef<TaskTracker> task_tracker,
                           const Lock* predecessor_lock)
    : delegate_(std::move(delegate)),
      task_tracker_(std::move(task_tracker)),
      priority_hint_(priority_hint),
      current_thread_priority_(GetDesiredThreadPriority()) {
  DCHECK(delegate_);
  DCHECK(task_tracker_);
  wake_up_event_.MarkUsedOnlyWhileIdle();
}

// May run on the worker's own thread, when RunWorker drops the last reference. A thread cannot
// join itself, so the handle is detached.
WorkerThread::~WorkerThread() {
  AutoLock auto_lock(thread_lock_);
  // Never joined: nobody will.
  if (!thread_handle_.is_null())
    PlatformThread::Detach(thread_handle_);
}

bool WorkerThread::Start(WorkerThreadObserver* worker_thread_observer) {
  AutoLock auto_lock(thread_lock_);
  DCHECK(thread_handle_.is_null());
  if (should_exit_.IsSet() || join_called_for_testing_.IsSet())
    return true;

  // The observer and the self-reference are set before the thread is created, because the new
  // thread reads both and could even finish before the create call returns.
  worker_thread_observer_ = worker_thread_observer;
  self_ = this;
  PlatformThread::CreateWithPriority(0, this, &thread_handle_,
                                     current_thread_priority_);
  if (thread_handle_.is_null()) {
    // No thread exists to drop this reference at its end, so keeping it would leak the worker.
    self_ = nullptr;
    return false;
  }
  return true;
}

void WorkerThread::WakeUp() {
  wake_up_event_.Signal();
}

void WorkerThread::Cleanup() {
  // The flag goes first: a thread woken before it was set could use up the signal, see no reason
  // to leave and sleep again.
  should_exit_.Set();
  wake_up_event_.Signal();
}

void WorkerThread::JoinForTesting() {
  join_called_for_testing_.Set();
  wake_up_event_.Signal();

  PlatformThreadHandle thread_handle;
  {
    AutoLock auto_lock(thread_lock_);
    thread_handle = thread_handle_;
    // A join with the lock held could deadlock with the thread's own use of
    // it, and the destructor must not detach a joined thread.
    thread_handle_ = PlatformThreadHandle();
  }
  // Null when no thread was started or an earlier call already took the handle; there is nothing
  // to wait for then.
  if (!thread_handle.is_null())
    PlatformThread::Join(thread_handle);
}

// Tells whether a handle is held, not whether the thread still runs: it stays true after the main
// function has ended, until JoinForTesting takes the handle.
bool WorkerThread::ThreadAliveForTesting() const {
  AutoLock auto_lock(thread_lock_);
  return !thread_handle_.is_null();
}

void WorkerThread::BeginUnusedPeriod() {
  AutoLock auto_lock(thread_lock_);
  last_used_time_ = TimeTicksNowIgnoringOverride();
}

void WorkerThread::EndUnusedPeriod() {
  AutoLock auto_lock(thread_lock_);
  last_used_time_ = TimeTicks();
}

TimeTicks WorkerThread::GetLastUsedTime() const {
  AutoLock auto_lock(thread_lock_);
  return last_used_time_;
}

bool WorkerThread::ShouldExit() const {
  return should_exit_.IsSet() || join_called_for_testing_.IsSet() ||
         task_tracker_->IsShutdownComplete();
}

// A BACKGROUND hint gives BACKGROUND before shutdown and NORMAL once it has started; a hint of
// NORMAL or above is returned unchanged. RunWorker asks again each round, so a running worker is
// raised before its next task.
ThreadPriority WorkerThread::GetDesiredThreadPriority() const {
  if (priority_hint_ < ThreadPriority::NORMAL &&
      task_tracker_->HasShutdownStarted()) {
    return ThreadPriority::NORMAL;
  }
  return priority_hint_;
}

// Changes the calling thread, so it must run on the worker's own; the remembered value spares a
// platform call when nothing changed.
void WorkerThread::UpdateThreadPriority(
    ThreadPriority desired_thread_priority) {
  if (desired_thread_priority == current_thread_priority_)
    return;
  PlatformThread::SetCurrentThreadPriority(desired_thread_priority);
  current_thread_priority_ = desired_thread_priority;
}

void WorkerThread::ThreadMain() {
  // Goes by the hint, not the current priority, so a background worker keeps its background stack
  // frame even after shutdown has raised it.
  if (priority_hint_ == ThreadPriority::BACKGROUND) {
    switch (delegate_->GetThreadLabel()) {
      case ThreadLabel::POOLED:
        RunBackgroundPooledWorker();
        return;
      case ThreadLabel::SHARED:
        RunBackgroundSharedWorker();
        return;
      case ThreadLabel::DEDICATED:
        RunBackgroundDedicatedWorker();
        return;
    }
  }
  switch (delegate_->GetThreadLabel()) {
    case ThreadLabel::POOLED:
      RunPooledWorker();
      return;
    case ThreadLabel::SHARED:
      RunSharedWorker();
      return;
    case ThreadLabel::DEDICATED:
      RunDedicatedWorker();
      return;
  }
}

// Each run function aliases a constant of its own after RunWorker, so that
// the compiler cannot fold them into one and a crash stack names the kind
// of worker.
__attribute__((noinline)) void WorkerThread::RunPooledWorker() {
  const int kind = 1;
  RunWorker();
  debug::Alias(&kind);
}

__attribute__((noinline)) void WorkerThread::RunBackgroundPooledWorker() {
  const int kind = 2;
  RunWorker();
  debug::Alias(&kind);
}

__attribute__((noinline)) void WorkerThread::RunSharedWorker() {
  const int kind = 3;
  RunWorker();
  debug::Alias(&kind);
}

__attribute__((noinline)) void WorkerThread::RunBackgroundSharedWorker() {
  const int kind = 4;
  RunWorker();
  debug::Alias(&kind);
}

__attribute__((noinline)) void WorkerThread::RunDedicatedWorker() {
  const int kind = 5;
  RunWorker();
  debug::Alias(&kind);
}

__attribute__((noinline)) void WorkerThread::RunBackgroundDedicatedWorker() {
  const int kind = 6;
  RunWorker();
  debug::Alias(&kind);
}

void WorkerThread::RunWorker() {
  TRACE_EVENT_INSTANT0("thread_pool", "WorkerThreadThread born",
                       TRACE_EVENT_SCOPE_THREAD);
  TRACE_EVENT_BEGIN0("thread_pool", "WorkerThreadThread active");

  if (worker_thread_observer_)
    worker_thread_observer_->OnWorkerThreadMainEntry();

  delegate_->OnMainEntry(this);

  // Destroyed last, after the worker may be gone: it unregisters the thread.
  HangWatcher::ThreadRegistration hang_watch_registration;
  // Decided once for the thread's life: a background worker started before shutdown stays
  // unwatched even if its priority is raised later.
  const bool watch_for_hangs =
      HangWatcher::GetInstance() &&
      GetDesiredThreadPriority() != ThreadPriority::BACKGROUND;
  if (watch_for_hangs)
    hang_watch_registration = HangWatcher::GetInstance()->RegisterThread();

  // A worker starts by waiting.
  TRACE_EVENT_END0("thread_pool", "WorkerThreadThread active");
  // A WakeUp sent before the thread got here is not lost, since the event stays signalled until a
  // wait takes it. After an early Cleanup the loop below is skipped, but the exit calls are still
  // made.
  delegate_->WaitForWork(&wake_up_event_);
  TRACE_EVENT_BEGIN0("thread_pool", "WorkerThreadThread active");

  while (!ShouldExit()) {
    mac::ScopedNSAutoreleasePool autorelease_pool;
    std::optional<HangWatchScope> hang_watch_scope;
    if (watch_for_hangs)
      hang_watch_scope.emplace(HangWatchScope::kDefaultHangWatchTime);

    UpdateThreadPriority(GetDesiredThreadPriority());

    RegisteredTaskSource task_source = delegate_->GetWork(this);
    if (!task_source) {
      // Leave at once after a Cleanup rather than sleep once more.
      if (ShouldExit())
        break;
      TRACE_EVENT_END0("thread_pool", "WorkerThreadThread active");
      // Ends the watch before sleeping, or a long idle wait would count as a hang.
      hang_watch_scope.reset();
      delegate_->WaitForWork(&wake_up_event_);
      TRACE_EVENT_BEGIN0("thread_pool", "WorkerThreadThread active");
      continue;
    }

    task_source = task_tracker_->RunAndPopNextTask(std::move(task_source));
    delegate_->DidProcessTask(std::move(task_source));

    // A wake-up that came while the task ran is stale: the next GetWork
    // looks for work anyway.
    wake_up_event_.Reset();
  }

  // Must come before the self-reference is dropped, as the delegate belongs to this worker.
  delegate_->OnMainExit(this);
  if (worker_thread_observer_)
    worker_thread_observer_->OnWorkerThreadMainExit();

  // May delete this worker: nothing of it is touched afterwards.
  scoped_refptr<WorkerThread> self = std::move(self_);
  self = nullptr;

  TRACE_EVENT_END0("thread_pool", "WorkerThreadThread active");
  TRACE_EVENT_INSTANT0("thread_pool", "WorkerThreadThread dead",
                       TRACE_EVENT_SCOPE_THREAD);
}

}  // namespace internal
}  // namespace base
