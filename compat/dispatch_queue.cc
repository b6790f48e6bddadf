// Dispatch queues over a pool of worker threads.

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "compat/internal/dispatch.h"

namespace compat::internal {
namespace {

// Runs functions on the layer's worker threads. At most about one function
// per processor runs at a time, as on the platform; a function that sleeps
// in the kernel (it waits for another function, a lock or a descriptor)
// makes room for one more, so that functions may block on each other. A
// monitor thread watches the running workers while functions wait for a
// thread. Idle workers exit after a while. When no thread can be created
// the functions wait and creation is tried again later.
class Pool {
 public:
  static Pool& Get() {
    // Never destroyed: workers outlive static destruction.
    static Pool* pool = new Pool();
    return *pool;
  }

  void Submit(void* context, dispatch_function_t work) {
    MutexLock lock(mutex_);
    work_.push_back({context, work});
    if (idle_ > 0)
      work_cv_.Signal();
    // Threads that will take queued work without help: the idle ones and
    // those starting.
    const size_t coming = idle_ + starting_;
    if (work_.size() <= coming)
      return;
    if (running_ + coming < limit_ + allowance_ && SpawnWorkerLocked())
      return;
    // Every slot is taken (or no thread could be made): the monitor finds
    // out whether running functions sleep, and tries again.
    StartMonitorLocked();
    monitor_cv_.Signal();
  }

  void SetThreadCreationFailsForTesting(bool fails) {
    MutexLock lock(mutex_);
    thread_creation_fails_for_testing_ = fails;
    monitor_cv_.Signal();
  }

 private:
  struct Work {
    void* context;
    dispatch_function_t function;
  };

  struct WorkerState {
    pid_t tid = 0;
    bool running = false;
  };

  // An idle worker waits this long for work before it exits.
  static constexpr std::chrono::seconds kIdleTimeout{10};
  // How often the monitor looks at the running workers while functions
  // wait; it backs off up to the maximum while it finds none asleep.
  static constexpr std::chrono::milliseconds kMinPollPeriod{1};
  static constexpr std::chrono::milliseconds kMaxPollPeriod{16};

  Pool() : limit_(ProcessorCount()) {}

  static size_t ProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<size_t>(count) : 1;
  }

  // A thread that cannot be created leaves the work queued.
  bool SpawnWorkerLocked() COMPAT_REQUIRES(mutex_) {
    if (thread_creation_fails_for_testing_)
      return false;
    if (!CreateDetachedThread(&Pool::WorkerMain))
      return false;
    ++starting_;
    return true;
  }

  void StartMonitorLocked() COMPAT_REQUIRES(mutex_) {
    if (!monitor_started_)
      monitor_started_ = CreateDetachedThread(&Pool::MonitorMain);
  }

  bool CreateDetachedThread(void* (*main)(void*)) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool created = pthread_create(&thread, &attr, main, this) == 0;
    pthread_attr_destroy(&attr);
    return created;
  }

  static void* WorkerMain(void* self) {
    static_cast<Pool*>(self)->RunWorker();
    return nullptr;
  }

  static void* MonitorMain(void* self) {
    static_cast<Pool*>(self)->RunMonitor();
    return nullptr;
  }

  void RunWorker() {
    WorkerState state;
    state.tid = static_cast<pid_t>(syscall(SYS_gettid));
    MutexLock lock(mutex_);
    --starting_;
    workers_.push_back(&state);
    for (;;) {
      if (!work_.empty() && running_ < limit_ + allowance_) {
        const Work work = work_.front();
        work_.pop_front();
        ++running_;
        state.running = true;
        mutex_.Unlock();
        work.function(work.context);
        mutex_.Lock();
        state.running = false;
        --running_;
        continue;
      }
      ++idle_;
      const bool woken =
          work_cv_.WaitUntil(mutex_, CondVar::Clock::now() + kIdleTimeout);
      --idle_;
      if (!woken && work_.empty())
        break;
    }
    workers_.erase(std::find(workers_.begin(), workers_.end(), &state));
  }

  void RunMonitor() {
    std::chrono::milliseconds poll_period = kMinPollPeriod;
    MutexLock lock(mutex_);
    for (;;) {
      while (work_.empty())
        monitor_cv_.Wait(mutex_);

      std::vector<pid_t> running_tids;
      for (const WorkerState* worker : workers_) {
        if (worker->running)
          running_tids.push_back(worker->tid);
      }
      mutex_.Unlock();
      const size_t asleep = CountAsleep(running_tids);
      mutex_.Lock();

      allowance_ = asleep;
      poll_period =
          asleep ? kMinPollPeriod : std::min(poll_period * 2, kMaxPollPeriod);
      const size_t capacity = limit_ + allowance_;
      if (!work_.empty() && running_ < capacity) {
        if (idle_ > 0)
          work_cv_.Broadcast();
        const size_t wanted = std::min(work_.size(), capacity - running_);
        size_t coming = idle_ + starting_;
        while (coming < wanted && SpawnWorkerLocked())
          ++coming;
      }
      monitor_cv_.WaitUntil(mutex_, CondVar::Clock::now() + poll_period);
    }
  }

  // How many of the threads sleep in the kernel (states S and D).
  static size_t CountAsleep(const std::vector<pid_t>& tids) {
    size_t asleep = 0;
    for (pid_t tid : tids) {
      char path[64];
      snprintf(path, sizeof(path), "/proc/self/task/%d/stat", tid);
      const int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0)
        continue;
      char buffer[512];
      const ssize_t size = read(fd, buffer, sizeof(buffer) - 1);
      close(fd);
      if (size <= 0)
        continue;
      buffer[size] = '\0';
      // "tid (name) state ...": the name may hold anything, ')' included.
      const char* end_of_name = strrchr(buffer, ')');
      if (!end_of_name || end_of_name[1] != ' ')
        continue;
      const char state = end_of_name[2];
      if (state == 'S' || state == 'D')
        ++asleep;
    }
    return asleep;
  }

  const size_t limit_;
  Mutex mutex_;
  CondVar work_cv_;
  CondVar monitor_cv_;
  std::deque<Work> work_ COMPAT_GUARDED_BY(mutex_);
  std::vector<WorkerState*> workers_ COMPAT_GUARDED_BY(mutex_);
  // Workers inside a function, waiting for one, and created but not yet
  // looking.
  size_t running_ COMPAT_GUARDED_BY(mutex_) = 0;
  size_t idle_ COMPAT_GUARDED_BY(mutex_) = 0;
  size_t starting_ COMPAT_GUARDED_BY(mutex_) = 0;
  // Running workers the monitor last found asleep: they do not count
  // against the limit.
  size_t allowance_ COMPAT_GUARDED_BY(mutex_) = 0;
  bool monitor_started_ COMPAT_GUARDED_BY(mutex_) = false;
  bool thread_creation_fails_for_testing_ COMPAT_GUARDED_BY(mutex_) = false;
};

struct Job {
  Queue* queue;
  void* context;
  dispatch_function_t work;

  static void Run(void* self) {
    std::unique_ptr<Job> job(static_cast<Job*>(self));
    job->work(job->context);
    job->queue->Release();
  }
};

}  // namespace

void SubmitToPool(void* context, dispatch_function_t work) {
  Pool::Get().Submit(context, work);
}

void SetThreadCreationFailsForTesting(bool fails) {
  Pool::Get().SetThreadCreationFailsForTesting(fails);
}

struct Queue::SyncWaiter {
  CondVar cv;
  bool granted = false;
};

void Queue::Async(void* context, dispatch_function_t work) {
  Retain();  // Until the function has run.
  if (concurrent_) {
    SubmitToPool(new Job{this, context, work}, &Job::Run);
    return;
  }
  MutexLock lock(mutex_);
  items_.push_back({new Job{this, context, work}, &Job::Run, nullptr});
  if (!owned_ && suspend_count_ == 0)
    StartDrainLocked();
}

void Queue::Sync(void* context, dispatch_function_t work) {
  if (concurrent_) {
    work(context);
    return;
  }
  {
    MutexLock lock(mutex_);
    if (owned_ || suspend_count_ > 0 || !items_.empty()) {
      SyncWaiter waiter;
      items_.push_back({nullptr, nullptr, &waiter});
      if (!owned_ && suspend_count_ == 0)
        StartDrainLocked();
      while (!waiter.granted)
        waiter.cv.Wait(mutex_);
    }
    owned_ = true;  // Granted: the drain handed the queue over.
  }
  work(context);
  FinishTurn();
}

void Queue::StartDrainLocked() {
  owned_ = true;
  Retain();
  SubmitToPool(this, &Queue::Drain);
}

void Queue::Drain(void* self) {
  auto* queue = static_cast<Queue*>(self);
  for (;;) {
    Item item;
    {
      MutexLock lock(queue->mutex_);
      if (queue->items_.empty() || queue->suspend_count_ > 0) {
        queue->owned_ = false;
        break;
      }
      item = queue->items_.front();
      queue->items_.pop_front();
      if (item.waiter) {
        // The waiting caller owns the queue now and restarts the drain.
        item.waiter->granted = true;
        item.waiter->cv.Signal();
        break;
      }
    }
    item.work(item.context);
  }
  queue->Release();
}

void Queue::FinishTurn() {
  MutexLock lock(mutex_);
  owned_ = false;
  if (!items_.empty() && suspend_count_ == 0)
    StartDrainLocked();
}

void Queue::Suspend() {
  MutexLock lock(mutex_);
  ++suspend_count_;
}

void Queue::Resume() {
  MutexLock lock(mutex_);
  if (suspend_count_ == 0)
    DispatchCrash("over-resume of a queue");
  if (--suspend_count_ == 0 && !owned_ && !items_.empty())
    StartDrainLocked();
}

Queue* AsQueue(dispatch_queue_t queue) {
  auto* result = dynamic_cast<Queue*>(queue);
  if (!result)
    DispatchCrash("not a queue");
  return result;
}

}  // namespace compat::internal

extern "C" {

struct dispatch_queue_attr_s {
  int concurrent;
};
dispatch_queue_attr_s compat_dispatch_queue_attr_concurrent = {1};

dispatch_queue_t dispatch_queue_create(const char* label,
                                       dispatch_queue_attr_t attr) {
  return new compat::internal::Queue(label, attr && attr->concurrent);
}

void dispatch_async_f(dispatch_queue_t queue,
                      void* context,
                      dispatch_function_t work) {
  compat::internal::AsQueue(queue)->Async(context, work);
}

void dispatch_sync_f(dispatch_queue_t queue,
                     void* context,
                     dispatch_function_t work) {
  compat::internal::AsQueue(queue)->Sync(context, work);
}

}  // extern "C"
