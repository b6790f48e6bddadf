/*
 * Binds each runner to one worker thread, either its own or one shared by runners of the same
 * environment and shutdown class. A post passes the task tracker, waits in the delayed task
 * manager if it has a run time, and then enters the runner's sequence, which sits in the worker's
 * priority queue until the worker fetches it. Runners can outlive the manager, so they compare
 * generations before following raw pointers into it. Workers created before Start are only
 * registered, and begin running there.
 */
#include "base/task/thread_pool/pooled_single_thread_task_runner_manager.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/atomic_flag.h"
#include "base/synchronization/spinning_lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/thread_pool/delayed_task_manager.h"
#include "base/task/thread_pool/environment_config.h"
#include "base/task/thread_pool/priority_queue.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/worker_thread.h"

namespace base {
namespace internal {

namespace {

struct EnvironmentParams {
  const char* name_suffix;
  ThreadPriority priority_hint;
};

// Indexed by the numeric value of SingleThreadEnvironment, so the rows must stay in that enum's
// order.
constexpr EnvironmentParams kEnvironmentParams[] = {
    {"Foreground", ThreadPriority::NORMAL},
    {"ForegroundBlocking", ThreadPriority::NORMAL},
    {"Background", ThreadPriority::BACKGROUND},
    {"BackgroundBlocking", ThreadPriority::BACKGROUND},
};

// Starts at 1 because 0 stands for no live manager below.
std::atomic<uint64_t> g_next_manager_generation{1};
// The live manager's generation, 0 for none; runners of any other
// generation touch nothing.
std::atomic<uint64_t> g_live_manager_generation{0};

bool IsManagerAlive(uint64_t generation) {
  return g_live_manager_generation.load(std::memory_order_acquire) ==
         generation;
}

// CONTINUE_ON_SHUTDOWN gets index 0, every other behavior 1. They use separate shared workers
// because a CONTINUE_ON_SHUTDOWN task still running at shutdown would otherwise hold up tasks on
// the same thread that shutdown waits for.
size_t ShutdownClassIndex(const TaskTraits& traits) {
  return traits.shutdown_behavior() ==
                 TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN
             ? 0
             : 1;
}

}  // namespace

// Holds the queue of one worker and decides when that worker must be woken. Posters and the worker
// meet under `lock_`: whoever finds the worker asleep with runnable work sets `worker_awake_` and
// wakes it, and later posters see the flag and skip the wake-up.
class PooledSingleThreadTaskRunnerManager::WorkerThreadDelegate
    : public WorkerThread::Delegate {
 public:
  WorkerThreadDelegate(const std::string& thread_name,
                       WorkerThread::ThreadLabel thread_label,
                       TrackedRef<TaskTracker> task_tracker)
      : task_tracker_(std::move(task_tracker)),
        thread_name_(thread_name),
        thread_label_(thread_label) {}
  WorkerThreadDelegate(const WorkerThreadDelegate&) = delete;
  WorkerThreadDelegate& operator=(const WorkerThreadDelegate&) = delete;

  void set_worker(WorkerThread* worker) { worker_ = worker; }

  // WorkerThread::Delegate:
  WorkerThread::ThreadLabel GetThreadLabel() const override {
    return thread_label_;
  }

  void OnMainEntry(const WorkerThread* worker) override {
    // The identity first: readers that see the flag see it.
    thread_ref_ = PlatformThread::CurrentRef();
    thread_recorded_.Set();
    PlatformThread::SetName(thread_name_.c_str());
  }

  RegisteredTaskSource GetWork(WorkerThread* worker) override {
    SpinningAutoLock auto_lock(lock_);
    // Testing the top alone is enough: if its priority may not run now, the sources below it are
    // no more urgent.
    if (!priority_queue_.IsEmpty() &&
        task_tracker_->CanRunPriority(
            priority_queue_.PeekSortKey().priority())) {
      RegisteredTaskSource task_source = priority_queue_.PopTaskSource();
      // A sequence always lets its one worker run it.
      (void)task_source.WillRunTask();
      return task_source;
    }
    // Cleared under the same lock as the queue check. A concurrent post is therefore either seen
    // by that check or finds the flag false and wakes the worker; cleared outside the lock, a
    // wake-up could be lost.
    worker_awake_ = false;
    return nullptr;
  }

  void DidProcessTask(RegisteredTaskSource task_source) override {
    if (!task_source)
      return;
    // The worker is running: whether it should be woken does not matter.
    (void)EnqueueTaskSource(TransactionWithRegisteredTaskSource::FromTaskSource(
        std::move(task_source)));
  }

  TimeDelta GetSleepTimeout() override {
    // Never reclaimed for idleness.
    return TimeDelta::Max();
  }

  // Puts a task that is due into its sequence, and the sequence into the queue if it is not
  // already on its way. Returns false, dropping the task, when the tracker refuses the source or
  // the task.
  bool PostTaskNow(scoped_refptr<Sequence> sequence, Task task) {
    // Declared before the transaction: a registration given up below is
    // unregistered after the source's lock is released.
    RegisteredTaskSource task_source;
    Sequence::Transaction transaction(sequence->BeginTransaction());
    // True when the sequence must be queued for this task. Otherwise an earlier post has already
    // registered it, and the worker reaches the new task through that registration.
    if (transaction.WillPushTask()) {
      task_source = task_tracker_->RegisterTaskSource(sequence);
      if (!task_source)
        return false;
    }
    // Asked before the push, so a refused task never enters the sequence.
    if (!task_tracker_->WillPostTaskNow(task, transaction.traits().priority()))
      return false;
    transaction.PushTask(std::move(task));

    bool should_wake_up = false;
    if (task_source) {
      // Moving the transaction in ends it inside the call, so the source's lock is free again
      // before the worker is woken and tries to take it.
      should_wake_up = EnqueueTaskSource(TransactionWithRegisteredTaskSource(
          std::move(task_source), std::move(transaction)));
    }
    if (should_wake_up)
      worker_->WakeUp();
    return true;
  }

  bool RunsTasksInCurrentSequence() const {
    // The flag has to be tested first: until it is set, the worker's thread may not have written
    // `thread_ref_` yet.
    return thread_recorded_.IsSet() &&
           thread_ref_ == PlatformThread::CurrentRef();
  }

  // Work that was queued while the policy blocked it caused no wake-up, so it has to be looked at
  // again when the policy changes. A worker that is already awake needs nothing, since it checks
  // the policy in GetWork.
  void DidUpdateCanRunPolicy() {
    bool should_wake_up = false;
    {
      SpinningAutoLock auto_lock(lock_);
      if (!worker_awake_ && !priority_queue_.IsEmpty() &&
          task_tracker_->CanRunPriority(
              priority_queue_.PeekSortKey().priority())) {
        worker_awake_ = true;
        should_wake_up = true;
      }
    }
    if (should_wake_up)
      worker_->WakeUp();
  }

  void EnableFlushPriorityQueueTaskSourcesOnDestroyForTesting() {
    SpinningAutoLock auto_lock(lock_);
    priority_queue_.EnableFlushOnDestroy();
  }

 private:
  // True when the caller must wake the worker (after releasing the
  // source's lock).
  bool EnqueueTaskSource(
      TransactionWithRegisteredTaskSource transaction_with_task_source) {
    SpinningAutoLock auto_lock(lock_);
    priority_queue_.Push(std::move(transaction_with_task_source));
    // Tests the top of the queue after the push, which need not be the source just added.
    if (!worker_awake_ && task_tracker_->CanRunPriority(
                              priority_queue_.PeekSortKey().priority())) {
      worker_awake_ = true;
      return true;
    }
    return false;
  }

  Lock lock_;
  // Woken and not yet found its queue empty or its top source blocked.
  bool worker_awake_ GUARDED_BY(lock_) = false;
  const TrackedRef<TaskTracker> task_tracker_;
  const std::string thread_name_;
  const WorkerThread::ThreadLabel thread_label_;
  // Set right after the worker is made, before anything can post.
  WorkerThread* worker_ = nullptr;
  PriorityQueue priority_queue_ GUARDED_BY(lock_);
  // Written once by the worker's thread.
  AtomicFlag thread_recorded_;
  PlatformThreadRef thread_ref_;
};

// Posts into one sequence of its own on a fixed worker. SHARED runners may have the same worker
// but still keep separate sequences; a DEDICATED runner takes its worker with it when it is
// destroyed.
class PooledSingleThreadTaskRunnerManager::PooledSingleThreadTaskRunner
    : public SingleThreadTaskRunner {
 public:
  PooledSingleThreadTaskRunner(PooledSingleThreadTaskRunnerManager* outer,
                               const TaskTraits& traits,
                               WorkerThread* worker,
                               SingleThreadTaskRunnerThreadMode thread_mode)
      : outer_(outer),
        outer_generation_(outer->generation_),
        worker_(worker),
        thread_mode_(thread_mode),
        sequence_(MakeRefCounted<Sequence>(
            traits,
            this,
            TaskSource::ExecutionMode::kSingleThread)) {}
  PooledSingleThreadTaskRunner(const PooledSingleThreadTaskRunner&) = delete;
  PooledSingleThreadTaskRunner& operator=(const PooledSingleThreadTaskRunner&) =
      delete;

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure closure,
                       TimeDelta delay) override {
    if (!IsManagerAlive(outer_generation_))
      return false;
    Task task(from_here, std::move(closure), delay);
    // Covers immediate and delayed tasks alike at posting time. A delayed task faces the tracker a
    // second time in PostTaskNow, once it is ripe.
    if (!outer_->task_tracker_->WillPostTask(&task,
                                             sequence_->shutdown_behavior())) {
      return false;
    }
    if (!task.delayed_run_time.is_null()) {
      // The runner reference held with the task keeps a dedicated worker
      // (and so the delegate) alive until the task is ripe.
      outer_->delayed_task_manager_->AddDelayedTask(
          std::move(task),
          BindOnce(
              [](scoped_refptr<Sequence> sequence,
                 WorkerThreadDelegate* delegate, Task task) {
                (void)delegate->PostTaskNow(std::move(sequence),
                                            std::move(task));
              },
              sequence_, Unretained(GetDelegate())),
          scoped_refptr<TaskRunner>(this));
      // Means accepted, not certain to run: the tracker can still refuse the task when it is ripe,
      // and by then there is no caller left to tell.
      return true;
    }
    return GetDelegate()->PostTaskNow(sequence_, std::move(task));
  }

  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure closure,
                                  TimeDelta delay) override {
    return PostDelayedTask(from_here, std::move(closure), delay);
  }

  bool RunsTasksInCurrentSequence() const override {
    if (!IsManagerAlive(outer_generation_))
      return false;
    return GetDelegate()->RunsTasksInCurrentSequence();
  }

 private:
  // Runs on whichever thread drops the last reference. A shared worker is left alone because other
  // runners may be using it, and after the manager is gone `worker_` must not be touched.
  ~PooledSingleThreadTaskRunner() override {
    if (IsManagerAlive(outer_generation_) &&
        thread_mode_ == SingleThreadTaskRunnerThreadMode::DEDICATED) {
      outer_->UnregisterWorkerThread(worker_);
    }
  }

  WorkerThreadDelegate* GetDelegate() const {
    return static_cast<WorkerThreadDelegate*>(worker_->delegate());
  }

  PooledSingleThreadTaskRunnerManager* const outer_;
  const uint64_t outer_generation_;
  WorkerThread* const worker_;
  const SingleThreadTaskRunnerThreadMode thread_mode_;
  const scoped_refptr<Sequence> sequence_;
};

PooledSingleThreadTaskRunnerManager::PooledSingleThreadTaskRunnerManager(
    TrackedRef<TaskTracker> task_tracker,
    DelayedTaskManager* delayed_task_manager)
    : task_tracker_(std::move(task_tracker)),
      delayed_task_manager_(delayed_task_manager),
      generation_(
          g_next_manager_generation.fetch_add(1, std::memory_order_relaxed)) {
  // Makes this the live manager, so runners of an earlier one start refusing posts.
  g_live_manager_generation.store(generation_, std::memory_order_release);
}

PooledSingleThreadTaskRunnerManager::~PooledSingleThreadTaskRunnerManager() {
  uint64_t expected = generation_;
  // Clears the value only if it is still this manager's. If manager 1 is destroyed after manager 2
  // was made, it expects 1, finds 2 and leaves it, so the runners of manager 2 keep working.
  g_live_manager_generation.compare_exchange_strong(expected, 0,
                                                    std::memory_order_acq_rel);
}

void PooledSingleThreadTaskRunnerManager::Start(
    WorkerThreadObserver* worker_thread_observer) {
  std::vector<scoped_refptr<WorkerThread>> workers_to_start;
  {
    SpinningAutoLock auto_lock(lock_);
    worker_thread_observer_ = worker_thread_observer;
    // Set in the same critical section that copies the list. A worker registered earlier is in the
    // copy and is started below; one registered later finds `started_` true and is started by its
    // creator. Neither is missed or started twice.
    started_ = true;
    workers_to_start = workers_;
  }
  // Without the lock: a starting worker may already take work.
  for (const scoped_refptr<WorkerThread>& worker : workers_to_start)
    worker->Start(worker_thread_observer_);
}

void PooledSingleThreadTaskRunnerManager::DidUpdateCanRunPolicy() {
  std::vector<scoped_refptr<WorkerThread>> workers;
  {
    SpinningAutoLock auto_lock(lock_);
    if (!started_)
      return;
    // The copied references keep the workers alive if a dedicated runner unregisters one during
    // the loop.
    workers = workers_;
  }
  for (const scoped_refptr<WorkerThread>& worker : workers) {
    static_cast<WorkerThreadDelegate*>(worker->delegate())
        ->DidUpdateCanRunPolicy();
  }
}

// static
SingleThreadEnvironment
PooledSingleThreadTaskRunnerManager::GetEnvironmentForTraits(
    const TaskTraits& traits) {
  // All three conditions must hold. A BEST_EFFORT task with MAY_USE_BACKGROUND that may block gets
  // BACKGROUND_BLOCKING where background threads are usable, and FOREGROUND_BLOCKING elsewhere.
  const bool background =
      traits.priority() == TaskPriority::BEST_EFFORT &&
      traits.thread_policy() == ThreadPolicy::MAY_USE_BACKGROUND &&
      CanUseBackgroundPriorityForWorkerThread();
  const bool blocking =
      traits.may_block() || traits.with_base_sync_primitives();
  if (background)
    return blocking ? SingleThreadEnvironment::BACKGROUND_BLOCKING
                    : SingleThreadEnvironment::BACKGROUND;
  return blocking ? SingleThreadEnvironment::FOREGROUND_BLOCKING
                  : SingleThreadEnvironment::FOREGROUND;
}

scoped_refptr<SingleThreadTaskRunner>
PooledSingleThreadTaskRunnerManager::CreateSingleThreadTaskRunner(
    const TaskTraits& traits,
    SingleThreadTaskRunnerThreadMode thread_mode) {
  const SingleThreadEnvironment environment = GetEnvironmentForTraits(traits);
  const EnvironmentParams& params =
      kEnvironmentParams[static_cast<size_t>(environment)];
  const bool shared = thread_mode == SingleThreadTaskRunnerThreadMode::SHARED;
  const ThreadPriority priority_hint = CanUseBackgroundPriorityForWorkerThread()
                                           ? params.priority_hint
                                           : ThreadPriority::NORMAL;

  WorkerThread* dedicated_worker = nullptr;
  WorkerThread* worker = nullptr;
  bool new_worker = false;
  bool started;
  {
    SpinningAutoLock auto_lock(lock_);
    // A reference, so that creating a worker also fills the place it was looked up in. For SHARED
    // that is the table entry, which the next runner of the same environment and shutdown class
    // finds filled; for DEDICATED it is the local null pointer, so a new worker is made each time.
    WorkerThread*& slot =
        shared ? shared_worker_threads_[static_cast<size_t>(environment)]
                                       [ShutdownClassIndex(traits)]
               : dedicated_worker;
    if (!slot) {
      slot = CreateAndRegisterWorkerThreadLockRequired(
          std::string(shared ? "Shared" : "") + params.name_suffix, thread_mode,
          priority_hint);
      new_worker = true;
    }
    worker = slot;
    started = started_;
  }
  if (new_worker && started)
    worker->Start(worker_thread_observer_);

  return MakeRefCounted<PooledSingleThreadTaskRunner>(this, traits, worker,
                                                      thread_mode);
}

void PooledSingleThreadTaskRunnerManager::JoinForTesting() {
  std::vector<scoped_refptr<WorkerThread>> local_workers;
  {
    SpinningAutoLock auto_lock(lock_);
    // An empty list tells UnregisterWorkerThread that a join holds them.
    local_workers = std::move(workers_);
    // A moved-from vector is only guaranteed to be valid, not empty, and UnregisterWorkerThread
    // relies on it being empty.
    workers_.clear();
  }
  // Joined without the lock, so that a runner destroyed on a worker in the meantime can enter
  // UnregisterWorkerThread and return.
  for (const scoped_refptr<WorkerThread>& worker : local_workers) {
    static_cast<WorkerThreadDelegate*>(worker->delegate())
        ->EnableFlushPriorityQueueTaskSourcesOnDestroyForTesting();
    worker->JoinForTesting();
  }
  {
    SpinningAutoLock auto_lock(lock_);
    // Put back because releasing the shared workers goes through UnregisterWorkerThread, which
    // must find them in the list.
    workers_ = std::move(local_workers);
  }
  ReleaseSharedWorkerThreads();
}

WorkerThread*
PooledSingleThreadTaskRunnerManager::CreateAndRegisterWorkerThreadLockRequired(
    const std::string& name_part,
    SingleThreadTaskRunnerThreadMode thread_mode,
    ThreadPriority priority_hint) {
  const int id = next_worker_id_++;
  // The name joins the caller's part and the id: "SharedBackground" with id 3 gives
  // "ThreadPoolSingleThreadSharedBackground3".
  auto delegate = std::make_unique<WorkerThreadDelegate>(
      StringPrintf("ThreadPoolSingleThread%s%d", name_part.c_str(), id),
      thread_mode == SingleThreadTaskRunnerThreadMode::DEDICATED
          ? WorkerThread::ThreadLabel::DEDICATED
          : WorkerThread::ThreadLabel::SHARED,
      task_tracker_);
  // Worker and delegate need each other, but the worker takes ownership of the delegate when it is
  // made. The raw pointer is kept from before that move so the link back can be set afterwards.
  WorkerThreadDelegate* const delegate_raw = delegate.get();
  auto worker = MakeRefCounted<WorkerThread>(priority_hint, std::move(delegate),
                                             task_tracker_);
  delegate_raw->set_worker(worker.get());
  // The list's reference keeps the worker alive; runners and the shared table hold bare pointers.
  workers_.push_back(worker);
  return worker.get();
}

void PooledSingleThreadTaskRunnerManager::UnregisterWorkerThread(
    WorkerThread* worker) {
  // Declared outside the locked block so that Cleanup, and the release of this reference, happen
  // without the lock.
  scoped_refptr<WorkerThread> worker_to_release;
  {
    SpinningAutoLock auto_lock(lock_);
    if (workers_.empty())
      return;
    auto it = std::find(workers_.begin(), workers_.end(), worker);
    // Unregistering a worker that is not in a non-empty list, for instance a second time, is
    // fatal.
    CHECK(it != workers_.end());
    worker_to_release = std::move(*it);
    workers_.erase(it);
  }
  worker_to_release->Cleanup();
}

void PooledSingleThreadTaskRunnerManager::ReleaseSharedWorkerThreads() {
  WorkerThread* shared_worker_threads[4][2] = {};
  {
    SpinningAutoLock auto_lock(lock_);
    for (size_t i = 0; i < 4; ++i) {
      for (size_t j = 0; j < 2; ++j) {
        // The slots are copied and cleared under the lock but unregistered after it, because
        // UnregisterWorkerThread takes the same non-recursive lock. Once cleared, a slot cannot
        // hand out a worker that is about to go.
        shared_worker_threads[i][j] = shared_worker_threads_[i][j];
        shared_worker_threads_[i][j] = nullptr;
      }
    }
  }
  for (size_t i = 0; i < 4; ++i) {
    for (size_t j = 0; j < 2; ++j) {
      if (shared_worker_threads[i][j])
        UnregisterWorkerThread(shared_worker_threads[i][j]);
    }
  }
}

}  // namespace internal
}  // namespace base
