/*
 * Keeps a repeating timer on the service thread that reports on the pool and then probes its
 * latency. Init starts the timer if a pool exists when the thread comes up; each tick runs the
 * metrics callback and then, given a tracker, posts a probe task to the pool. Run stops the timer
 * once the loop has ended. The destructor calls Stop while the derived part still exists, since
 * Run is virtual and touches the timer.
 */
#include "base/task/thread_pool/service_thread.h"

#include <atomic>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/rand_util.h"
#include "base/task/post_task.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/thread_pool_instance.h"

namespace base {
namespace internal {

namespace {

constexpr TimeDelta kDefaultHeartbeatInterval = TimeDelta::FromMinutes(59);

// Microseconds; 0 for the default.
std::atomic<int64_t> g_heartbeat_interval_for_testing{0};

void ReportHeartbeatThenProbe(const RepeatingClosure& report_callback,
                              const ServiceThread* service_thread) {
  report_callback.Run();
  service_thread->PerformHeartbeatLatencyReport();
}

}  // namespace

ServiceThread::ServiceThread(const TaskTracker* task_tracker,
                             RepeatingClosure report_heartbeat_metrics_callback)
    : Thread("ThreadPoolServiceThread"),
      task_tracker_(task_tracker),
      report_heartbeat_metrics_callback_(
          std::move(report_heartbeat_metrics_callback)) {}

ServiceThread::~ServiceThread() {
  // Before the members go: the heartbeat timer belongs to the thread.
  Stop();
}

// static
void ServiceThread::SetHeartbeatIntervalForTesting(TimeDelta heartbeat) {
  g_heartbeat_interval_for_testing.store(heartbeat.InMicroseconds(),
                                         std::memory_order_relaxed);
}

// static
TimeDelta ServiceThread::GetHeartbeatInterval() {
  // Loaded once, so the test for zero and the conversion see the same value.
  const int64_t override_us =
      g_heartbeat_interval_for_testing.load(std::memory_order_relaxed);
  return override_us ? TimeDelta::FromMicroseconds(override_us)
                     : kDefaultHeartbeatInterval;
}

void ServiceThread::Init() {
  // Without a pool there is nothing to take the pulse of.
  if (!ThreadPoolInstance::Get())
    return;
  // The interval is read once here, so a later override does not reach a timer already running.
  // Unretained holds because the timer is a member of this object.
  heartbeat_metrics_timer_.Start(
      Location::CreateFromHere("Init", __FILE__, __LINE__),
      GetHeartbeatInterval(),
      BindRepeating(&ReportHeartbeatThenProbe,
                    report_heartbeat_metrics_callback_, Unretained(this)));
}

__attribute__((noinline)) void ServiceThread::Run(RunLoop* run_loop) {
  // A frame of its own in the service thread's stacks.
  Thread::Run(run_loop);
  // Stopped here, after the loop, because the timer may be touched only on the service thread.
  heartbeat_metrics_timer_.Stop();
}

void ServiceThread::PerformHeartbeatLatencyReport() const {
  if (!task_tracker_)
    return;
  // RandInt includes both ends, so the lowest and the highest priority can be drawn too. The clock
  // and the count of tasks run are read at posting, which gives the probe its baseline.
  const TaskPriority priority = static_cast<TaskPriority>(
      RandInt(static_cast<int>(TaskPriority::BEST_EFFORT),
              static_cast<int>(TaskPriority::USER_BLOCKING)));
  // The tracker outlives every task the pool runs.
  ThreadPool::PostTaskWithTraits(
      FROM_HERE, TaskTraits(priority),
      BindOnce(
          &TaskTracker::RecordHeartbeatLatencyAndTasksRunWhileQueuingHistograms,
          Unretained(task_tracker_), priority, TimeTicks::Now(),
          task_tracker_->GetNumTasksRun()));
}

}  // namespace internal
}  // namespace base
