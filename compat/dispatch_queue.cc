// Dispatch queues over a pool of worker threads.

#include <pthread.h>

#include "compat/internal/dispatch.h"

namespace compat::internal {
namespace {

class Pool {
 public:
  static Pool& Get() {
    // Never destroyed: workers outlive static destruction.
    static Pool* pool = new Pool();
    return *pool;
  }

  void Submit(void* context, dispatch_function_t work) {
    bool spawn;
    {
      MutexLock lock(mutex_);
      work_.push_back({context, work});
      // Every queued function needs an idle worker of its own; a function
      // may block until a later one has run.
      spawn = idle_ < work_.size();
      if (!spawn)
        cv_.Signal();
    }
    if (spawn) {
      pthread_attr_t attr;
      pthread_attr_init(&attr);
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      pthread_t thread;
      if (pthread_create(&thread, &attr, &Pool::Worker, this) != 0)
        DispatchCrash("cannot create a worker thread");
      pthread_attr_destroy(&attr);
    }
  }

 private:
  struct Work {
    void* context;
    dispatch_function_t function;
  };

  static void* Worker(void* self) {
    auto* pool = static_cast<Pool*>(self);
    for (;;) {
      Work work;
      {
        MutexLock lock(pool->mutex_);
        while (pool->work_.empty()) {
          ++pool->idle_;
          pool->cv_.Wait(pool->mutex_);
          --pool->idle_;
        }
        work = pool->work_.front();
        pool->work_.pop_front();
      }
      work.function(work.context);
    }
    return nullptr;
  }

  Mutex mutex_;
  CondVar cv_;
  std::deque<Work> work_ COMPAT_GUARDED_BY(mutex_);
  size_t idle_ COMPAT_GUARDED_BY(mutex_) = 0;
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
