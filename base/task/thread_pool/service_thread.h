// ServiceThread: the thread pool's one dedicated thread, an I/O thread
// named "ThreadPoolServiceThread". It runs the delayed-task wake-ups, the
// worker groups' blocking adjustments and the descriptor watches of pool
// tasks, and once every 59 minutes takes the pool's pulse: it records the
// groups' worker counts and posts a probe task whose waiting time and the
// number of tasks that ran meanwhile go to the heartbeat histograms.
#ifndef BASE_TASK_THREAD_POOL_SERVICE_THREAD_H_
#define BASE_TASK_THREAD_POOL_SERVICE_THREAD_H_

#include "base/callback.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace base {
namespace internal {

class TaskTracker;

class ServiceThread : public Thread {
 public:
  // `task_tracker` may be null (no heartbeat probe then); it must outlive
  // the thread's run.
  ServiceThread(const TaskTracker* task_tracker,
                RepeatingClosure report_heartbeat_metrics_callback);
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;
  ~ServiceThread() override;

  // Zero puts back the default of 59 minutes.
  static void SetHeartbeatIntervalForTesting(TimeDelta heartbeat);

  // The probe: a task at a random priority whose run records how long it
  // waited and how many tasks ran meanwhile.
  void PerformHeartbeatLatencyReport() const;

 private:
  // Thread:
  void Init() override;
  void Run(RunLoop* run_loop) override;

  static TimeDelta GetHeartbeatInterval();

  const TaskTracker* const task_tracker_;
  // Only on the service thread.
  RepeatingTimer heartbeat_metrics_timer_;
  const RepeatingClosure report_heartbeat_metrics_callback_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_SERVICE_THREAD_H_
