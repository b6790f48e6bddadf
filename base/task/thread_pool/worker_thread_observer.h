// WorkerThreadObserver: told, on each pool worker's own thread, when the
// worker's main function begins and ends. Supplied by whoever starts the
// pool; optional.
#ifndef BASE_TASK_THREAD_POOL_WORKER_THREAD_OBSERVER_H_
#define BASE_TASK_THREAD_POOL_WORKER_THREAD_OBSERVER_H_

namespace base {

class WorkerThreadObserver {
 public:
  virtual ~WorkerThreadObserver() = default;

  virtual void OnWorkerThreadMainEntry() = 0;
  virtual void OnWorkerThreadMainExit() = 0;
};

}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_WORKER_THREAD_OBSERVER_H_
