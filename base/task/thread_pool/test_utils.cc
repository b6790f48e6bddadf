/*
 * Builds sources, sequences and threads for pool tests, and changes process-wide state for the
 * length of a scope. The job source keeps its limits in atomic counters: WillRunTask reserves a
 * task and a running slot, TakeTask hands out the closure, and DidProcessTask frees the slot and
 * says whether the source has to be queued again. The scoped classes alter the clock, the command
 * line or the feature list until they are destroyed, so nested scopes must end in reverse order.
 */
#include "base/task/thread_pool/test_utils.h"

#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/command_line.h"
#include "base/location.h"

namespace base {
namespace internal {
namespace test {

namespace {

// Microseconds since TimeTicks(); written only by the ticking clock.
std::atomic<int64_t> g_ticking_clock_us{0};

TimeTicks TickingNow() {
  // fetch_add returns the value before the addition: after a seed of 1000 the reads give 1000,
  // 1001, 1002.
  return TimeTicks() + TimeDelta::FromMicroseconds(g_ticking_clock_us.fetch_add(
                           1, std::memory_order_relaxed));
}

}  // namespace

ScopedTickingClock::ScopedTickingClock()
    : overrides_(nullptr, &TickingNow, nullptr) {
  // The override is installed by now, so the real clock must be read past it: TimeTicks::Now()
  // would return the counter being seeded.
  g_ticking_clock_us.store(
      (TimeTicksNowIgnoringOverride() - TimeTicks()).InMicroseconds(),
      std::memory_order_relaxed);
}

ScopedTickingClock::~ScopedTickingClock() = default;

Task MakeTask(OnceClosure closure) {
  // Running a null closure would crash the worker, so an empty one takes its place.
  if (!closure)
    closure = BindOnce([] {});
  return Task(FROM_HERE, std::move(closure), TimeDelta());
}

scoped_refptr<Sequence> CreateSequenceWithTask(
    Task task,
    const TaskTraits& traits,
    TaskRunner* task_runner,
    TaskSource::ExecutionMode execution_mode) {
  auto sequence = MakeRefCounted<Sequence>(traits, task_runner, execution_mode);
  Sequence::Transaction transaction(sequence->BeginTransaction());
  transaction.PushTask(std::move(task));
  return sequence;
}

MockJobTaskSource::MockJobTaskSource(const TaskTraits& traits,
                                     RepeatingClosure worker_task,
                                     size_t num_tasks,
                                     size_t max_concurrency)
    : TaskSource(traits, nullptr, ExecutionMode::kJob),
      worker_task_(std::move(worker_task)),
      num_tasks_(num_tasks),
      max_concurrency_(max_concurrency),
      ready_time_(TimeTicks::Now()) {}

MockJobTaskSource::~MockJobTaskSource() = default;

TaskSource::ExecutionEnvironment MockJobTaskSource::GetExecutionEnvironment() {
  // A fresh token for each call keeps concurrent workers from looking as if they ran in one
  // sequence.
  return {SequenceToken::Create(), nullptr};
}

size_t MockJobTaskSource::GetRemainingConcurrency() const {
  const size_t reserved = num_tasks_reserved_.load();
  const size_t running = num_running_.load();
  // Clamped at zero, as an unsigned difference would wrap to a huge count.
  const size_t left = num_tasks_ > reserved ? num_tasks_ - reserved : 0;
  const size_t room =
      max_concurrency_ > running ? max_concurrency_ - running : 0;
  return std::min(left, room);
}

TaskSourceSortKey MockJobTaskSource::GetSortKey() const {
  return TaskSourceSortKey(traits_lock_required().priority(), ready_time_);
}

TaskSource::RunStatus MockJobTaskSource::WillRunTask() {
  // Called under the lock of the group that queues the source, which
  // serialises these calls; the source's own lock must not be taken here.
  if (num_running_.load() >= max_concurrency_ ||
      num_tasks_reserved_.load() >= num_tasks_) {
    return RunStatus::kDisallowed;
  }
  // DidProcessTask may lower num_running_ meanwhile, but that only makes room, so the limit
  // checked above still holds. With 3 tasks and a limit of 2, the first call leaves min(2, 1) = 1,
  // not saturated; the second leaves min(1, 0) = 0, saturated.
  num_running_.fetch_add(1);
  num_tasks_reserved_.fetch_add(1);
  return GetRemainingConcurrency() == 0 ? RunStatus::kAllowedSaturated
                                        : RunStatus::kAllowedNotSaturated;
}

Task MockJobTaskSource::TakeTask(TaskSource::Transaction* transaction) {
  num_tasks_taken_.fetch_add(1);
  return Task(FROM_HERE, worker_task_, TimeDelta());
}

bool MockJobTaskSource::DidProcessTask(TaskSource::Transaction* transaction) {
  num_running_.fetch_sub(1);
  // True while unreserved tasks remain, which brings back a source that left the queue saturated.
  return num_tasks_reserved_.load() < num_tasks_;
}

Task MockJobTaskSource::Clear(TaskSource::Transaction* transaction) {
  // With every task counted as reserved, WillRunTask refuses from here on.
  num_tasks_reserved_.store(num_tasks_);
  return Task(FROM_HERE, BindOnce([] {}), TimeDelta());
}

ClosureThread::ClosureThread(OnceClosure body, const std::string& name)
    : SimpleThread(name), body_(std::move(body)) {}

ClosureThread::~ClosureThread() {
  // Joined here because Run uses body_, which is destroyed before the base class destructor runs.
  if (HasBeenStarted() && !joined_)
    Join();
}

void ClosureThread::Join() {
  SimpleThread::Join();
  joined_ = true;
}

void ClosureThread::Run() {
  std::move(body_).Run();
}

ScopedSwitchForTesting::ScopedSwitchForTesting(const char* switch_name)
    : switch_name_(switch_name) {
  if (!CommandLine::InitializedForCurrentProcess()) {
    const char* argv[] = {"test"};
    CommandLine::Init(1, argv);
  }
  CommandLine::ForCurrentProcess()->AppendSwitch(switch_name_);
}

ScopedSwitchForTesting::~ScopedSwitchForTesting() {
  CommandLine::ForCurrentProcess()->RemoveSwitch(switch_name_);
}

ScopedFeatureListForTesting::ScopedFeatureListForTesting(
    const std::string& enabled_features)
    : saved_(FeatureList::ClearInstanceForTesting()) {
  CHECK(FeatureList::InitializeInstance(enabled_features, ""));
}

ScopedFeatureListForTesting::~ScopedFeatureListForTesting() {
  // Destroyed here: the pools of the test have been joined by now.
  FeatureList::ClearInstanceForTesting();
  // Null when no list was installed before; then none is left installed.
  if (saved_)
    FeatureList::RestoreInstanceForTesting(std::move(saved_));
}

}  // namespace test
}  // namespace internal
}  // namespace base
