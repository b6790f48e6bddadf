/*
 * Picks the next task among a thread's queues, keeps a stack of the tasks now running and cleans
 * up queues that are no longer wanted. The thread controller pulls the work: it calls
 * SelectNextTask, runs the task it gets and calls DidRunTask, so each selected task needs one
 * DidRunTask, innermost first when loops nest. DelayTillNextTask then tells it how long it may
 * sleep. The state in main_thread_only() belongs to the bound thread; posts to empty queues and
 * handles dropped on other threads come in through empty_queues_to_reload_ and
 * handed_over_queues_, which SelectNextTask reads first.
 */
#include "base/task/sequence_manager/sequence_manager_impl.h"

#include <algorithm>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/debug/crash_logging.h"
#include "base/message_loop/message_pump.h"
#include "base/rand_util.h"
#include "base/task/sequence_manager/real_time_domain.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/task_time_observer.h"
#include "base/task/sequence_manager/thread_controller_impl.h"
#include "base/task/sequence_manager/thread_controller_with_message_pump_impl.h"
#include "base/task/task_observer.h"
#include "base/threading/thread_local.h"
#include "base/time/tick_clock.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace sequence_manager {

namespace {

constexpr TimeDelta kReclaimMemoryInterval = TimeDelta::FromSeconds(30);
constexpr TimeDelta kLongTaskTraceEventThreshold =
    TimeDelta::FromMilliseconds(50);

// Indexed by TaskQueue::QueuePriority.
constexpr const char* kRunTaskTraceNames[TaskQueue::kQueuePriorityCount] = {
    "RunControlPriorityTask",    "RunHighestPriorityTask",
    "RunVeryHighPriorityTask",   "RunHighPriorityTask",
    "RunNormalPriorityTask",     "RunLowPriorityTask",
    "RunBestEffortPriorityTask",
};

// Holds, for each thread, the manager that drives it through a pump of its own. The thread-local
// object is allocated once and never freed, so no destructor runs at process exit and threads that
// end late can still use it.
ThreadLocalPointer<internal::SequenceManagerImpl>& CurrentManagerSlot() {
  static auto* const slot =
      new ThreadLocalPointer<internal::SequenceManagerImpl>();
  return *slot;
}

SequenceManager::MetricRecordingSettings InitializeMetricRecordingSettings(
    bool randomised_sampling_enabled) {
  if (!randomised_sampling_enabled)
    return SequenceManager::MetricRecordingSettings(0);
  // A few managers sample every task; the rest one in a hundred.
  const bool records_all_cpu_time = RandDouble() < 0.0001;
  return SequenceManager::MetricRecordingSettings(records_all_cpu_time ? 1.0
                                                                       : 0.01);
}

// Writes `value` in upper-case hexadecimal, without leading zeros, ending
// just before `end`; returns where the text starts.
char* PrependHexAddress(char* end, const void* address) {
  // Works from the last digit to the first: 0x1A3 writes '3', 'A', '1', and `end` stops at the
  // '1'. The loop tests after writing, so a null address still gives the single digit '0'. The
  // caller must leave room before `end` for two digits per byte of a pointer.
  uintptr_t value = reinterpret_cast<uintptr_t>(address);
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  do {
    *--end = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value);
  return end;
}

}  // namespace

SequenceManager::MetricRecordingSettings::MetricRecordingSettings(
    double task_sampling_rate_for_recording_cpu_time)
    : task_sampling_rate_for_recording_cpu_time(
          task_sampling_rate_for_recording_cpu_time) {}

SequenceManager::Settings::Builder::Builder() = default;
SequenceManager::Settings::Builder::~Builder() = default;

SequenceManager::Settings::Builder&
SequenceManager::Settings::Builder::SetMessagePumpType(
    MessagePumpType message_loop_type) {
  settings_.message_loop_type = message_loop_type;
  return *this;
}

SequenceManager::Settings::Builder&
SequenceManager::Settings::Builder::SetRandomisedSamplingEnabled(
    bool randomised_sampling_enabled) {
  settings_.randomised_sampling_enabled = randomised_sampling_enabled;
  return *this;
}

SequenceManager::Settings::Builder&
SequenceManager::Settings::Builder::SetTickClock(const TickClock* clock) {
  settings_.clock = clock;
  return *this;
}

SequenceManager::Settings::Builder&
SequenceManager::Settings::Builder::SetAddQueueTimeToTasks(
    bool add_queue_time_to_tasks) {
  settings_.add_queue_time_to_tasks = add_queue_time_to_tasks;
  return *this;
}

SequenceManager::Settings SequenceManager::Settings::Builder::Build() {
  return settings_;
}

// The returned handle owns the queue; the manager keeps raw pointers to it in active_queues and
// the selector until the queue is unregistered.
scoped_refptr<TaskQueue> SequenceManager::CreateTaskQueue(
    const TaskQueue::Spec& spec) {
  return MakeRefCounted<TaskQueue>(CreateTaskQueueImpl(spec), spec);
}

std::unique_ptr<SequenceManager> CreateSequenceManagerOnCurrentThread(
    SequenceManager::Settings settings) {
  return internal::SequenceManagerImpl::CreateOnCurrentThread(
      std::move(settings));
}

std::unique_ptr<SequenceManager> CreateSequenceManagerOnCurrentThreadWithPump(
    std::unique_ptr<MessagePump> message_pump,
    SequenceManager::Settings settings) {
  std::unique_ptr<SequenceManager> manager =
      internal::SequenceManagerImpl::CreateUnbound(std::move(settings));
  manager->BindToMessagePump(std::move(message_pump));
  return manager;
}

std::unique_ptr<SequenceManager> CreateUnboundSequenceManager(
    SequenceManager::Settings settings) {
  return internal::SequenceManagerImpl::CreateUnbound(std::move(settings));
}

namespace internal {

// Marks native work of its priority as pending for its life.
class SequenceManagerImpl::NativeWorkHandleImpl : public NativeWorkHandle {
 public:
  // Keeps the manager weakly, so a handle may outlive it. Each handle adds an entry of its own to
  // the multiset, so two handles of the same priority count separately.
  NativeWorkHandleImpl(SequenceManagerImpl* sequence_manager,
                       TaskQueue::QueuePriority priority)
      : sequence_manager_(sequence_manager->GetWeakPtr()), priority_(priority) {
    RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN,
                       "sequence_manager", "NativeWork", nullptr,
                       trace_event_internal::IdOf(this), 0,
                       TRACE_EVENT_FLAG_HAS_ID, "priority",
                       TaskQueue::PriorityToString(priority_));
    sequence_manager_->main_thread_only().pending_native_work.insert(priority_);
  }

  ~NativeWorkHandleImpl() override {
    TRACE_EVENT_NESTABLE_ASYNC_END0("sequence_manager", "NativeWork", this);
    if (!sequence_manager_)
      return;
    std::multiset<TaskQueue::QueuePriority>& pending_native_work =
        sequence_manager_->main_thread_only().pending_native_work;
    // The smallest entry is the most urgent native priority. begin() can be read before and after
    // the erase because MainThreadOnly puts in a best-effort entry that belongs to no handle. From
    // {high, best effort}, dropping the high handle moves the limit to best effort and schedules
    // work; dropping one of two high handles leaves the limit as it was and schedules nothing.
    const TaskQueue::QueuePriority prev_priority = *pending_native_work.begin();
    // Erases one entry through its iterator; erasing by value would remove the entries of all
    // handles of that priority at once.
    pending_native_work.erase(pending_native_work.find(priority_));
    // Tasks that were yielding may run now.
    if (prev_priority != *pending_native_work.begin())
      sequence_manager_->ScheduleWork();
  }

 private:
  const WeakPtr<SequenceManagerImpl> sequence_manager_;
  const TaskQueue::QueuePriority priority_;
};

// Building the entry also takes the task out of its work queue. The name and the priority are
// noted here because the task may change its queue's priority while it runs, and DidRunTask has to
// close the trace events under the names that opened them.
SequenceManagerImpl::ExecutingTask::ExecutingTask(
    WorkQueue* work_queue,
    TaskQueueImpl* task_queue,
    TaskQueue::TaskTiming task_timing,
    const SequenceToken& sequence_token)
    : pending_task(work_queue->TakeTaskFromWorkQueue()),
      task_queue(task_queue),
      task_queue_name(task_queue->GetName()),
      task_timing(task_timing),
      priority(task_queue->GetQueuePriority()),
      task_type(pending_task.task_type),
      sequence_token_scope(sequence_token) {}

SequenceManagerImpl::MainThreadOnly::MainThreadOnly(
    const scoped_refptr<AssociatedThreadId>& associated_thread,
    const SequenceManager::Settings& settings)
    : selector(associated_thread),
      real_time_domain(std::make_unique<RealTimeDomain>()) {
  if (settings.randomised_sampling_enabled)
    random_generator.seed(RandUint64());
  // Stays for the manager's life as the floor of the set: with no handle alive,
  // MayRunTaskOfPriority compares against best effort, the least urgent priority, and lets every
  // queue run.
  pending_native_work.insert(TaskQueue::kBestEffortPriority);
}

SequenceManagerImpl::MainThreadOnly::~MainThreadOnly() = default;

// static
SequenceManagerImpl* SequenceManagerImpl::GetCurrent() {
  return CurrentManagerSlot().Get();
}

// static
std::unique_ptr<SequenceManagerImpl> SequenceManagerImpl::CreateOnCurrentThread(
    SequenceManager::Settings settings) {
  std::unique_ptr<ThreadController> controller =
      ThreadControllerImpl::Create(GetCurrent(), settings.clock);
  std::unique_ptr<SequenceManagerImpl> manager(
      new SequenceManagerImpl(std::move(controller), std::move(settings)));
  manager->BindToCurrentThread();
  return manager;
}

// static
std::unique_ptr<SequenceManagerImpl> SequenceManagerImpl::CreateUnbound(
    SequenceManager::Settings settings) {
  std::unique_ptr<ThreadController> controller =
      ThreadControllerWithMessagePumpImpl::CreateUnbound(settings);
  return std::unique_ptr<SequenceManagerImpl>(
      new SequenceManagerImpl(std::move(controller), std::move(settings)));
}

// static
std::unique_ptr<SequenceManagerImpl>
SequenceManagerImpl::CreateUnboundWithController(
    std::unique_ptr<ThreadController> controller,
    SequenceManager::Settings settings) {
  return std::unique_ptr<SequenceManagerImpl>(
      new SequenceManagerImpl(std::move(controller), std::move(settings)));
}

// The initialisers depend on the order in which the members are declared: the controller is asked
// for its thread before it is moved away, and settings_ must be filled before the sampling
// settings, the queue time flag and the main-thread state are built from it.
SequenceManagerImpl::SequenceManagerImpl(
    std::unique_ptr<ThreadController> controller,
    SequenceManager::Settings settings)
    : associated_thread_(controller->GetAssociatedThread()),
      controller_(std::move(controller)),
      settings_(std::move(settings)),
      metric_recording_settings_(InitializeMetricRecordingSettings(
          settings_.randomised_sampling_enabled)),
      add_queue_time_to_tasks_(settings_.add_queue_time_to_tasks),
      empty_queues_to_reload_(associated_thread_),
      handed_over_queues_(MakeRefCounted<HandedOverQueues>(this)),
      sequence_token_(SequenceToken::Create()),
      main_thread_only_(associated_thread_, settings_) {
  TRACE_EVENT_OBJECT_CREATED_WITH_ID("disabled-by-default-sequence_manager",
                                     "SequenceManager", this);
  main_thread_only().selector.SetTaskQueueSelectorObserver(this);
  main_thread_only().next_time_to_reclaim_memory =
      settings_.clock->NowTicks() + kReclaimMemoryInterval;
  RegisterTimeDomain(main_thread_only().real_time_domain.get());
  // Comes last, because from here on the controller may call back into this object.
  controller_->SetSequencedTaskSource(this);
}

SequenceManagerImpl::~SequenceManagerImpl() {
  TRACE_EVENT_OBJECT_DELETED_WITH_ID("disabled-by-default-sequence_manager",
                                     "SequenceManager", this);
  // Handles released on other threads from here on leave their queues to
  // the loop below, which unregisters them, and to the clean-up after it.
  handed_over_queues_->DetachFromManager();

  // From here on no post to any queue of this manager succeeds; the
  // handles keep their (unregistered) queues.
  for (TaskQueueImpl* queue : main_thread_only().active_queues) {
    main_thread_only().selector.RemoveQueue(queue);
    queue->UnregisterTaskQueue();
  }

  controller_->RestoreDefaultTaskRunner();

  main_thread_only().active_queues.clear();
  main_thread_only().queues_to_gracefully_shutdown.clear();
  // Unregistered by the loop above; destroyed here, on this thread.
  std::vector<std::unique_ptr<TaskQueueImpl>> handed_over =
      handed_over_queues_->TakeAll();
  handed_over.clear();
  main_thread_only().selector.SetTaskQueueSelectorObserver(nullptr);

  if (main_thread_only().nesting_observer_registered)
    controller_->RemoveNestingObserver(this);

  // The observers are told while the slot is still uncleared, so code they call can still find
  // this manager through GetCurrent if it was the thread's own; its queues already refuse posts.
  main_thread_only().destruction_observers.Notify(
      [](MessageLoopCurrent::DestructionObserver* observer) {
        observer->WillDestroyCurrentMessageLoop();
      });

  // Clears the slot just when this manager had put itself there. One that is driven through
  // another manager's runner has no pump and must leave the other's entry alone.
  if (controller_->GetBoundMessagePump() &&
      CurrentManagerSlot().Get() == this) {
    CurrentManagerSlot().Set(nullptr);
  }
}

// Binds the thread id alone and gives the controller no pump. If it has none, GetMessagePump stays
// null and the manager does not become the thread's current one.
void SequenceManagerImpl::BindToCurrentThread() {
  associated_thread_->BindToCurrentThread();
  CompleteInitializationOnBoundThread();
}

void SequenceManagerImpl::BindToMessagePump(
    std::unique_ptr<MessagePump> message_pump) {
  controller_->BindToCurrentThread(std::move(message_pump));
  CompleteInitializationOnBoundThread();
}

void SequenceManagerImpl::BindToCurrentThreadWithPump(
    std::unique_ptr<MessagePump> pump) {
  associated_thread_->BindToCurrentThread();
  BindToMessagePump(std::move(pump));
}

void SequenceManagerImpl::CompleteInitializationOnBoundThread() {
  controller_->AddNestingObserver(this);
  main_thread_only().nesting_observer_registered = true;
  // A manager driven through another manager's runner is not the thread's
  // own.
  if (GetMessagePump())
    CurrentManagerSlot().Set(this);
}

// The caller gets ownership while active_queues and the selector keep raw pointers. As long as the
// manager lives, a queue therefore has to come back through UnregisterTaskQueue,
// InsertIntoQueueSet or the hand-over before it may be deleted.
std::unique_ptr<TaskQueueImpl> SequenceManagerImpl::CreateTaskQueueImpl(
    const TaskQueue::Spec& spec) {
  TimeDomain* time_domain = spec.time_domain
                                ? spec.time_domain
                                : main_thread_only().real_time_domain.get();
  auto task_queue = std::make_unique<TaskQueueImpl>(this, time_domain, spec);
  main_thread_only().active_queues.insert(task_queue.get());
  main_thread_only().selector.AddQueue(task_queue.get());
  return task_queue;
}

void SequenceManagerImpl::UnregisterTaskQueue(
    std::unique_ptr<TaskQueueImpl> task_queue) {
  TRACE_EVENT1("sequence_manager", "SequenceManagerImpl::UnregisterTaskQueue",
               "queue_name", task_queue->GetName());
  main_thread_only().selector.RemoveQueue(task_queue.get());
  task_queue->UnregisterTaskQueue();
  main_thread_only().active_queues.erase(task_queue.get());
  // Deleted at the next clean-up outside nested loops: a running task or a
  // deferred one may still point at it.
  TaskQueueImpl* const key = task_queue.get();
  main_thread_only().queues_to_delete[key] = std::move(task_queue);
}

// The queue stays in active_queues and in the selector, so its remaining tasks go on running;
// DidRunTask unregisters it once it is empty.
void SequenceManagerImpl::InsertIntoQueueSet(
    std::unique_ptr<TaskQueueImpl> task_queue) {
  TaskQueueImpl* const key = task_queue.get();
  main_thread_only().queues_to_gracefully_shutdown[key] = std::move(task_queue);
}

// These are queues whose last handle was dropped on another thread. Their observer is cleared
// here, on the thread that owns the queue's state, and from then on they run dry like a queue
// whose handle was dropped on this thread.
void SequenceManagerImpl::TakeHandedOverQueues() {
  for (std::unique_ptr<TaskQueueImpl>& queue : handed_over_queues_->TakeAll()) {
    queue->SetObserver(nullptr);
    InsertIntoQueueSet(std::move(queue));
  }
}

AtomicFlagSet::AtomicFlag
SequenceManagerImpl::GetFlagToRequestReloadForEmptyQueue(
    TaskQueueImpl* task_queue) {
  // The callback holds the queue unretained, so the flag must be gone before the queue is. Raising
  // the flag does not run the callback; that happens on this thread at the next
  // ReloadEmptyWorkQueues.
  return empty_queues_to_reload_.AddFlag(BindRepeating(
      &TaskQueueImpl::ReloadEmptyImmediateWorkQueue, Unretained(task_queue)));
}

void SequenceManagerImpl::ReloadEmptyWorkQueues() {
  empty_queues_to_reload_.RunActiveCallbacks();
}

void SequenceManagerImpl::MoveReadyDelayedTasksToWorkQueues(LazyNow* lazy_now) {
  TRACE_EVENT0("disabled-by-default-sequence_manager",
               "SequenceManagerImpl::MoveReadyDelayedTasksToWorkQueues");
  // This runs before every task, and the manager's own domain is nearly
  // always the only one: no walk of the set then.
  TimeDomain* const real_time_domain =
      main_thread_only().real_time_domain.get();
  if (main_thread_only().time_domains.size() == 1 &&
      *main_thread_only().time_domains.begin() == real_time_domain) {
    real_time_domain->MoveReadyDelayedTasksToWorkQueues(lazy_now);
    return;
  }
  // The caller's lazy_now reads the manager's clock, so it fits the real-time domain alone.
  // Another domain may run on a time of its own and is asked for its own LazyNow.
  for (TimeDomain* time_domain : main_thread_only().time_domains) {
    if (time_domain == real_time_domain) {
      time_domain->MoveReadyDelayedTasksToWorkQueues(lazy_now);
    } else {
      LazyNow time_domain_lazy_now = time_domain->CreateLazyNow();
      time_domain->MoveReadyDelayedTasksToWorkQueues(&time_domain_lazy_now);
    }
  }
}

void SequenceManagerImpl::ScheduleWork() {
  controller_->ScheduleWork();
}

void SequenceManagerImpl::SetNextDelayedDoWork(LazyNow* lazy_now,
                                               TimeTicks run_time) {
  controller_->SetNextDelayedDoWork(lazy_now, run_time);
}

void SequenceManagerImpl::WillQueueTask(Task* pending_task,
                                        const char* task_queue_name) {
  controller_->WillQueueTask(pending_task, task_queue_name);
}

void SequenceManagerImpl::OnTaskQueueEnabled(TaskQueueImpl* queue) {
  if (queue->HasTaskToRunImmediately() && !queue->BlockedByFence())
    ScheduleWork();
}

void SequenceManagerImpl::RegisterTimeDomain(TimeDomain* time_domain) {
  main_thread_only().time_domains.insert(time_domain);
  time_domain->OnRegisterWithSequenceManager(this);
}

// Takes the domain off the list without telling the domain itself. A queue that still used it
// would no longer have its delayed tasks moved or its wake-ups counted, so such queues must be
// gone first.
void SequenceManagerImpl::UnregisterTimeDomain(TimeDomain* time_domain) {
  main_thread_only().time_domains.erase(time_domain);
}

TimeDomain* SequenceManagerImpl::GetRealTimeDomain() const {
  return main_thread_only().real_time_domain.get();
}

const TickClock* SequenceManagerImpl::GetTickClock() const {
  return controller_->GetClock();
}

TimeTicks SequenceManagerImpl::NowTicks() const {
  return controller_->GetClock()->NowTicks();
}

void SequenceManagerImpl::SetObserver(SequenceManager::Observer* observer) {
  main_thread_only().observer = observer;
}

void SequenceManagerImpl::AddTaskTimeObserver(
    TaskTimeObserver* task_time_observer) {
  main_thread_only().task_time_observers.AddObserver(task_time_observer);
}

void SequenceManagerImpl::RemoveTaskTimeObserver(
    TaskTimeObserver* task_time_observer) {
  main_thread_only().task_time_observers.RemoveObserver(task_time_observer);
}

void SequenceManagerImpl::AddTaskObserver(TaskObserver* task_observer) {
  main_thread_only().task_observers.AddObserver(task_observer);
}

void SequenceManagerImpl::RemoveTaskObserver(TaskObserver* task_observer) {
  main_thread_only().task_observers.RemoveObserver(task_observer);
}

void SequenceManagerImpl::AddDestructionObserver(
    MessageLoopCurrent::DestructionObserver* destruction_observer) {
  main_thread_only().destruction_observers.AddObserver(destruction_observer);
}

void SequenceManagerImpl::RemoveDestructionObserver(
    MessageLoopCurrent::DestructionObserver* destruction_observer) {
  main_thread_only().destruction_observers.RemoveObserver(destruction_observer);
}

void SequenceManagerImpl::SetAddQueueTimeToTasks(int enable) {
  add_queue_time_to_tasks_.store(enable, std::memory_order_relaxed);
}

void SequenceManagerImpl::SetDefaultTaskRunner(
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  controller_->SetDefaultTaskRunner(std::move(task_runner));
}

void SequenceManagerImpl::SetTaskRunner(
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  controller_->SetDefaultTaskRunner(std::move(task_runner));
}

scoped_refptr<SingleThreadTaskRunner>
SequenceManagerImpl::GetTaskRunnerFromController() const {
  return controller_->GetDefaultTaskRunner();
}

void SequenceManagerImpl::SetWorkBatchSize(int work_batch_size) {
  controller_->SetWorkBatchSize(work_batch_size);
}

void SequenceManagerImpl::SetTimerSlack(TimerSlack timer_slack) {
  controller_->SetTimerSlack(timer_slack);
}

void SequenceManagerImpl::SetTaskExecutionAllowed(bool allowed) {
  controller_->SetTaskExecutionAllowed(allowed);
}

bool SequenceManagerImpl::IsTaskExecutionAllowed() const {
  return controller_->IsTaskExecutionAllowed();
}

MessagePump* SequenceManagerImpl::GetMessagePump() const {
  return controller_->GetBoundMessagePump();
}

bool SequenceManagerImpl::IsBoundToCurrentThread() const {
  return associated_thread_->IsBoundToCurrentThread();
}

bool SequenceManagerImpl::IsType(MessagePumpType type) const {
  return settings_.message_loop_type == type;
}

MessagePumpType SequenceManagerImpl::GetType() const {
  return settings_.message_loop_type;
}

const SequenceManager::MetricRecordingSettings&
SequenceManagerImpl::GetMetricRecordingSettings() const {
  return metric_recording_settings_;
}

// Until this is called the key is null and SetAsyncStackCrashKey returns at once. Size64 leaves
// enough room: two 64-bit addresses with their prefixes and the blank take at most 18 + 1 + 18 =
// 37 characters.
void SequenceManagerImpl::EnableCrashKeys(const char* async_stack_crash_key) {
  main_thread_only().async_stack_crash_key = debug::AllocateCrashKeyString(
      async_stack_crash_key, debug::CrashKeySize::Size64);
}

// Reads and resets in one call. False means that a task of a monitored queue was started since the
// previous call, so a second caller would no longer learn of it.
bool SequenceManagerImpl::GetAndClearSystemIsQuiescentBit() {
  const bool was_quiescent =
      !main_thread_only().task_was_run_on_quiescence_monitored_queue;
  main_thread_only().task_was_run_on_quiescence_monitored_queue = false;
  return was_quiescent;
}

scoped_refptr<SequencedTaskRunner>
SequenceManagerImpl::GetTaskRunnerForCurrentTask() {
  if (main_thread_only().task_execution_stack.empty())
    return nullptr;
  return main_thread_only()
      .task_execution_stack.back()
      .pending_task.task_runner;
}

TaskQueueImpl* SequenceManagerImpl::GetCurrentTaskQueue() const {
  if (main_thread_only().task_execution_stack.empty())
    return nullptr;
  return main_thread_only().task_execution_stack.back().task_queue;
}

WeakPtr<SequenceManagerImpl> SequenceManagerImpl::GetWeakPtr() {
  return weak_factory_.GetWeakPtr();
}

void SequenceManagerImpl::SetAsyncStackCrashKey(const PendingTask& task) {
  debug::CrashKeyString* const crash_key =
      main_thread_only().async_stack_crash_key;
  if (!crash_key)
    return;
  // "0x<posting pc> 0x<first ancestor>", written backwards from the end of
  // the buffer so that no allocation is needed.
  char* const buffer = main_thread_only().async_stack_buffer;
  char* const buffer_end =
      buffer + sizeof(main_thread_only().async_stack_buffer) - 1;
  *buffer_end = '\0';
  // The text grows to the left, so its last part is written first: ancestor, blank, posting
  // address. A posting pc of 0x12AB and an ancestor of 0x7F give "0x12AB 0x7F"; a null ancestor
  // gives "0x0" in its place.
  char* pos = PrependHexAddress(buffer_end, task.task_backtrace[0]);
  *--pos = 'x';
  *--pos = '0';
  *--pos = ' ';
  pos = PrependHexAddress(pos, task.posted_from.program_counter());
  *--pos = 'x';
  *--pos = '0';
  debug::SetCrashKeyString(
      crash_key, StringPiece(pos, static_cast<size_t>(buffer_end - pos)));
}

// Returns the task to run, or null when none may run now. The pointer leads into the top entry of
// task_execution_stack, so it must not be used after DidRunTask has popped that entry. A cancelled
// or deferred task sends the loop round again instead of ending the search.
Task* SequenceManagerImpl::SelectNextTask() {
  CHECK(Validate());
  TRACE_EVENT0("disabled-by-default-sequence_manager",
               "SequenceManagerImpl::SelectNextTask");

  // Three sources are brought in before the selector is asked: queues dropped on other threads,
  // posts to work queues that were empty, and delayed tasks now due. Leaving one out would keep
  // ready work hidden from this selection.
  if (handed_over_queues_->MayHaveQueues())
    TakeHandedOverQueues();
  ReloadEmptyWorkQueues();
  // Shared by the whole selection, so the manager's clock is read at most once here, and not at
  // all when nothing asks for the time.
  LazyNow lazy_now(controller_->GetClock());
  MoveReadyDelayedTasksToWorkQueues(&lazy_now);

  // Only when the clock was read anyway: an idle moment reclaims.
  if (lazy_now.has_value() &&
      lazy_now.Now() >= main_thread_only().next_time_to_reclaim_memory) {
    // Just marks the need. Reclaiming here would hold up the task about to run, so
    // MaybeReclaimMemory does it once the system is idle.
    main_thread_only().memory_reclaim_scheduled = true;
  }

  while (true) {
    WorkQueue* work_queue =
        main_thread_only().selector.SelectWorkQueueToService();
    if (TRACE_EVENT_CATEGORY_ENABLED(
            "disabled-by-default-sequence_manager.debug")) {
      RX_TRACE_EVENT_ADD(
          'O', "disabled-by-default-sequence_manager.debug", "SequenceManager",
          nullptr, trace_event_internal::IdOf(this), 0, TRACE_EVENT_FLAG_HAS_ID,
          "snapshot", AsValueWithSelectorResultTraced(work_queue, false));
    }

    if (!work_queue)
      return nullptr;

    // If something was removed, the front task has changed, and with it the age that the choice
    // was based on. Choosing again keeps the new front from running out of turn.
    if (work_queue->RemoveAllCanceledTasksFromFront())
      continue;

    // A non-nestable task must not run inside a nested loop. It is set aside with its queue and
    // the type of its work queue, so that OnExitNestedRunLoop can put it back where it came from,
    // and the search goes on for another task.
    if (work_queue->GetFrontTask()->nestable == Nestable::kNonNestable &&
        main_thread_only().nesting_depth > 0) {
      // Runs once the nested loops are done, at the front of its queue.
      TaskQueueImpl* task_queue = work_queue->task_queue();
      main_thread_only().non_nestable_task_queue.push_back(
          {work_queue->TakeTaskFromWorkQueue(), task_queue,
           work_queue->queue_type()});
      continue;
    }

    TaskQueueImpl* task_queue = work_queue->task_queue();
    // More urgent native work is pending. Returning null leaves the task in its queue, and the
    // handle's destructor schedules work again once the limit moves.
    if (!MayRunTaskOfPriority(task_queue->GetQueuePriority())) {
      TRACE_EVENT0("disabled-by-default-sequence_manager",
                   "SequenceManager.YieldToNative");
      return nullptr;
    }

    TaskQueue::TaskTiming task_timing = InitializeTaskTiming(task_queue);
    // Building the entry takes the task from its queue. From here on it has to be run and followed
    // by DidRunTask, or the task is lost and the stack stays one entry too deep.
    main_thread_only().task_execution_stack.emplace_back(
        work_queue, task_queue, task_timing, sequence_token_);
    ExecutingTask& executing_task =
        main_thread_only().task_execution_stack.back();
    // Comes after the push, so that observers who ask for the current queue or runner get those of
    // this task.
    NotifyWillProcessTask(&executing_task, &lazy_now);

    // Two nested trace slices, the priority outside and the queue's name inside; DidRunTask closes
    // them in reverse order.
    if (TRACE_EVENT_CATEGORY_ENABLED("sequence_manager")) {
      TRACE_EVENT_BEGIN1("sequence_manager",
                         kRunTaskTraceNames[executing_task.priority],
                         "task_type", executing_task.task_type);
      TRACE_EVENT_BEGIN0("sequence_manager", executing_task.task_queue_name);
    }
    return &executing_task.pending_task;
  }
}

void SequenceManagerImpl::DidRunTask() {
  // A new LazyNow is needed: the one from the selection may still hold the time before the task
  // ran.
  LazyNow lazy_now(controller_->GetClock());
  ExecutingTask& executing_task =
      main_thread_only().task_execution_stack.back();

  if (TRACE_EVENT_CATEGORY_ENABLED("sequence_manager")) {
    TRACE_EVENT_END0("sequence_manager", executing_task.task_queue_name);
    TRACE_EVENT_END0("sequence_manager",
                     kRunTaskTraceNames[executing_task.priority]);
  }

  NotifyDidProcessTask(&executing_task, &lazy_now);
  // The pop destroys the task and what its closure holds while its queue still exists; the retired
  // queues are deleted after that.
  main_thread_only().task_execution_stack.pop_back();

  // Runs after every task: nothing to delete is the common case.
  if (main_thread_only().nesting_depth == 0 &&
      (!main_thread_only().queues_to_gracefully_shutdown.empty() ||
       !main_thread_only().queues_to_delete.empty())) {
    DeleteRetiredQueues();
  }
}

// Zero means run now, TimeDelta::Max() that nothing is scheduled. The selector is asked first, and
// posts are reloaded just when it knows of no work. If native work holds back the most urgent
// queue, the less urgent ones have to wait as well, so the answer then comes from the domains'
// wake-ups alone.
TimeDelta SequenceManagerImpl::DelayTillNextTask(LazyNow* lazy_now) {
  if (std::optional<TaskQueue::QueuePriority> priority =
          main_thread_only().selector.GetHighestPendingPriority()) {
    return MayRunTaskOfPriority(*priority) ? TimeDelta()
                                           : GetNextWakeUpDelay(lazy_now);
  }
  // Posts since the last selection may be waiting for a reload.
  ReloadEmptyWorkQueues();
  if (std::optional<TaskQueue::QueuePriority> priority =
          main_thread_only().selector.GetHighestPendingPriority()) {
    return MayRunTaskOfPriority(*priority) ? TimeDelta()
                                           : GetNextWakeUpDelay(lazy_now);
  }
  // A due delayed task answers 0 without being moved first.
  return GetNextWakeUpDelay(lazy_now);
}

// Takes the smallest delay and leaves out domains with nothing scheduled: delays of 30 ms, none
// and 12 ms give 12 ms. If no domain has a delay the result is Max.
TimeDelta SequenceManagerImpl::GetNextWakeUpDelay(LazyNow* lazy_now) const {
  std::optional<TimeDelta> delay_till_next_task;
  for (TimeDomain* time_domain : main_thread_only().time_domains) {
    std::optional<TimeDelta> delay = time_domain->DelayTillNextTask(lazy_now);
    if (!delay)
      continue;
    if (!delay_till_next_task || *delay < *delay_till_next_task)
      delay_till_next_task = delay;
  }
  return delay_till_next_task.value_or(TimeDelta::Max());
}

bool SequenceManagerImpl::HasPendingHighResolutionTasks() {
  for (TimeDomain* time_domain : main_thread_only().time_domains) {
    if (time_domain->has_pending_high_resolution_tasks())
      return true;
  }
  return false;
}

// True means that a domain has moved its time on and tasks may have become due, so the caller can
// look for work again before it sleeps. Every domain is asked, even after one has said yes, and
// memory is reclaimed just when all have said no.
bool SequenceManagerImpl::OnSystemIdle() {
  bool have_work_to_do = false;
  for (TimeDomain* time_domain : main_thread_only().time_domains) {
    if (time_domain->MaybeFastForwardToNextTask(
            controller_->ShouldQuitRunLoopWhenIdle())) {
      have_work_to_do = true;
    }
  }
  if (!have_work_to_do)
    MaybeReclaimMemory();
  return have_work_to_do;
}

void SequenceManagerImpl::MaybeReclaimMemory() {
  if (!main_thread_only().memory_reclaim_scheduled)
    return;
  TRACE_EVENT0("sequence_manager", "SequenceManagerImpl::MaybeReclaimMemory");
  ReclaimMemory();
  // The next interval counts from the end of this reclaim, not from when it was due, so a late
  // reclaim is not followed at once by another.
  main_thread_only().next_time_to_reclaim_memory =
      NowTicks() + kReclaimMemoryInterval;
  main_thread_only().memory_reclaim_scheduled = false;
}

void SequenceManagerImpl::ReclaimMemory() {
  std::map<TimeDomain*, TimeTicks> time_domain_now;
  for (TaskQueueImpl* queue : main_thread_only().active_queues)
    ReclaimMemoryFromQueue(queue, &time_domain_now);
  for (const auto& pair : main_thread_only().queues_to_gracefully_shutdown)
    ReclaimMemoryFromQueue(pair.first, &time_domain_now);
}

void SequenceManagerImpl::ReclaimMemoryFromQueue(
    TaskQueueImpl* queue,
    std::map<TimeDomain*, TimeTicks>* time_domain_now) {
  TimeDomain* const time_domain = queue->GetTimeDomain();
  auto it = time_domain_now->find(time_domain);
  if (it == time_domain_now->end())
    it = time_domain_now->emplace(time_domain, time_domain->Now()).first;
  queue->ReclaimMemory(it->second);
  queue->delayed_work_queue()->RemoveAllCanceledTasksFromFront();
  queue->immediate_work_queue()->RemoveAllCanceledTasksFromFront();
}

void SequenceManagerImpl::RemoveAllCanceledTasksFromFrontOfWorkQueues() {
  for (TaskQueueImpl* queue : main_thread_only().active_queues) {
    queue->delayed_work_queue()->RemoveAllCanceledTasksFromFront();
    queue->immediate_work_queue()->RemoveAllCanceledTasksFromFront();
  }
}

void SequenceManagerImpl::DeleteRetiredQueues() {
  // Queues whose handle went away leave once they ran dry.
  std::vector<TaskQueueImpl*> retired;
  for (const auto& pair : main_thread_only().queues_to_gracefully_shutdown) {
    if (pair.first->IsEmpty())
      retired.push_back(pair.first);
  }
  // Done in a second pass, because erasing during the walk above would invalidate the iterator in
  // use, and unregistering a queue destroys tasks whose closures may run code of their own.
  for (TaskQueueImpl* queue : retired) {
    auto it = main_thread_only().queues_to_gracefully_shutdown.find(queue);
    std::unique_ptr<TaskQueueImpl> owned = std::move(it->second);
    main_thread_only().queues_to_gracefully_shutdown.erase(it);
    UnregisterTaskQueue(std::move(owned));
  }
  main_thread_only().queues_to_delete.clear();
}

// Destroying a task can run destructors that post new ones, so a caller that wants nothing left
// has to check HasTasks afterwards and repeat.
void SequenceManagerImpl::DeletePendingTasks() {
  for (TaskQueueImpl* queue : main_thread_only().active_queues)
    queue->DeletePendingTasks();
  for (const auto& pair : main_thread_only().queues_to_gracefully_shutdown)
    pair.first->DeletePendingTasks();
  for (const auto& pair : main_thread_only().queues_to_delete)
    pair.first->DeletePendingTasks();
}

// Cancelled tasks at the front of the work queues are cleared first, so that they do not count as
// work; one behind a live task still does.
bool SequenceManagerImpl::HasTasks() {
  RemoveAllCanceledTasksFromFrontOfWorkQueues();
  for (TaskQueueImpl* queue : main_thread_only().active_queues) {
    if (!queue->IsEmpty())
      return true;
  }
  for (const auto& pair : main_thread_only().queues_to_gracefully_shutdown) {
    if (!pair.first->IsEmpty())
      return true;
  }
  for (const auto& pair : main_thread_only().queues_to_delete) {
    if (!pair.first->IsEmpty())
      return true;
  }
  return false;
}

// Looks at ready work only. Nothing here moves delayed tasks into the work queues, so a manager
// whose one task is due much later counts as idle.
bool SequenceManagerImpl::IsIdleForTesting() {
  ReloadEmptyWorkQueues();
  RemoveAllCanceledTasksFromFrontOfWorkQueues();
  return !main_thread_only().selector.GetHighestPendingPriority();
}

// Queues whose handle is gone still count, as they stay in active_queues until they are
// unregistered.
size_t SequenceManagerImpl::GetPendingTaskCountForTesting() const {
  size_t total = 0;
  for (TaskQueueImpl* queue : main_thread_only().active_queues)
    total += queue->GetNumberOfPendingTasks();
  return total;
}

// Lower numbers are more urgent. With native work pending at high priority (3), queues of priority
// 0 to 3 may run, while normal (4) and the ones after it wait; an equal priority is let through.
bool SequenceManagerImpl::MayRunTaskOfPriority(
    TaskQueue::QueuePriority priority) const {
  return priority <= *main_thread_only().pending_native_work.begin();
}

std::unique_ptr<NativeWorkHandle> SequenceManagerImpl::OnNativeWorkPending(
    TaskQueue::QueuePriority priority) {
  return std::make_unique<NativeWorkHandleImpl>(this, priority);
}

// A queue that asks for timing is timed at any depth. Task time observers count in the outermost
// loop alone, since the time of a nested task is already part of the task that runs the nested
// loop.
bool SequenceManagerImpl::ShouldRecordTaskTiming(
    const TaskQueueImpl* task_queue) const {
  return task_queue->RequiresTaskTiming() ||
         (main_thread_only().nesting_depth == 0 &&
          !main_thread_only().task_time_observers.empty());
}

// Draws anew for each task: at a rate of 0.01 a draw below 0.01 passes, about one in a hundred. A
// rate of 0 returns without using the random generator.
bool SequenceManagerImpl::ShouldRecordCPUTimeForTask() {
  const double rate =
      metric_recording_settings_.task_sampling_rate_for_recording_cpu_time;
  if (!(rate > 0))
    return false;
  return rate > main_thread_only().uniform_distribution(
                    main_thread_only().random_generator);
}

TaskQueue::TaskTiming SequenceManagerImpl::InitializeTaskTiming(
    TaskQueueImpl* task_queue) {
  const bool records_wall_time = ShouldRecordTaskTiming(task_queue);
  const bool records_thread_time =
      records_wall_time && ShouldRecordCPUTimeForTask();
  return TaskQueue::TaskTiming(records_wall_time, records_thread_time);
}

// The crash key and the quiescence mark are set whether or not the queue notifies observers, and
// so is the start time when timing is on. What follows is skipped for a queue that does not notify
// them.
void SequenceManagerImpl::NotifyWillProcessTask(ExecutingTask* executing_task,
                                                LazyNow* lazy_now) {
  TRACE_EVENT0("disabled-by-default-sequence_manager",
               "SequenceManagerImpl::NotifyWillProcessTaskObservers");
  TaskQueueImpl* const task_queue = executing_task->task_queue;
  const Task& task = executing_task->pending_task;

  SetAsyncStackCrashKey(task);

  if (task_queue->ShouldMonitorQuiescence())
    main_thread_only().task_was_run_on_quiescence_monitored_queue = true;

  // The start is taken from the selection's LazyNow, so if the clock was read there the task
  // starts at that earlier moment and no second reading is made.
  const bool record_task_timing = ShouldRecordTaskTiming(task_queue);
  if (record_task_timing)
    executing_task->task_timing.RecordTaskStart(lazy_now);

  if (!task_queue->ShouldNotifyObservers())
    return;

  const bool was_blocked_or_low_priority =
      task_queue->WasBlockedOrLowPriority(task.enqueue_order());
  {
    TRACE_EVENT0("disabled-by-default-sequence_manager",
                 "SequenceManager.WillProcessTaskObservers");
    main_thread_only().task_observers.Notify([&](TaskObserver* observer) {
      observer->WillProcessTask(task, was_blocked_or_low_priority);
    });
  }
  {
    TRACE_EVENT0("disabled-by-default-sequence_manager",
                 "SequenceManager.QueueNotifyWillProcessTask");
    task_queue->NotifyWillProcessTask(task, was_blocked_or_low_priority);
  }

  if (!record_task_timing)
    return;

  // A task in a nested loop is kept from the task time observers even when its own queue asks for
  // timing, so the spans they are given do not overlap.
  if (main_thread_only().nesting_depth == 0) {
    TRACE_EVENT0("disabled-by-default-sequence_manager",
                 "SequenceManager.WillProcessTaskTimeObservers");
    const TimeTicks start_time = executing_task->task_timing.start_time();
    main_thread_only().task_time_observers.Notify(
        [&](TaskTimeObserver* observer) {
          observer->WillProcessTask(start_time);
        });
  }
  {
    TRACE_EVENT0("disabled-by-default-sequence_manager",
                 "SequenceManager.QueueOnTaskStarted");
    task_queue->OnTaskStarted(task, executing_task->task_timing);
  }
}

void SequenceManagerImpl::NotifyDidProcessTask(ExecutingTask* executing_task,
                                               LazyNow* lazy_now) {
  TRACE_EVENT0("disabled-by-default-sequence_manager",
               "SequenceManagerImpl::NotifyDidProcessTaskObservers");
  TaskQueueImpl* const task_queue = executing_task->task_queue;
  if (!task_queue->ShouldNotifyObservers())
    return;
  const Task& task = executing_task->pending_task;
  TaskQueue::TaskTiming& task_timing = executing_task->task_timing;

  if (task_timing.has_wall_time()) {
    TRACE_EVENT0("disabled-by-default-sequence_manager",
                 "SequenceManager.QueueOnTaskCompleted");
    task_queue->OnTaskCompleted(task, &task_timing, lazy_now);
  }

  // The end is recorded before any observer hears of it.
  const bool record_task_timing = ShouldRecordTaskTiming(task_queue);
  // This answer may differ from the one given at the start, as observers may have come or gone
  // while the task ran. The long-task event below therefore asks for both: timing chosen at
  // selection and an end recorded here.
  if (record_task_timing)
    task_timing.RecordTaskEnd(lazy_now);

  if (task_timing.has_wall_time() && main_thread_only().nesting_depth == 0) {
    TRACE_EVENT0("disabled-by-default-sequence_manager",
                 "SequenceManager.DidProcessTaskTimeObservers");
    main_thread_only().task_time_observers.Notify(
        [&](TaskTimeObserver* observer) {
          observer->DidProcessTask(task_timing.start_time(),
                                   task_timing.end_time());
        });
  }
  {
    TRACE_EVENT0("disabled-by-default-sequence_manager",
                 "SequenceManager.DidProcessTaskObservers");
    main_thread_only().task_observers.Notify(
        [&](TaskObserver* observer) { observer->DidProcessTask(task); });
  }
  {
    TRACE_EVENT0("disabled-by-default-sequence_manager",
                 "SequenceManager.QueueNotifyDidProcessTask");
    task_queue->NotifyDidProcessTask(task);
  }

  if (task_timing.has_wall_time() && record_task_timing &&
      task_timing.wall_duration() > kLongTaskTraceEventThreshold &&
      main_thread_only().nesting_depth == 0) {
    TRACE_EVENT_INSTANT1("renderer", "LongTask", TRACE_EVENT_SCOPE_THREAD,
                         "duration", task_timing.wall_duration().InSecondsF());
  }
}

void SequenceManagerImpl::OnBeginNestedRunLoop() {
  ++main_thread_only().nesting_depth;
  if (main_thread_only().observer)
    main_thread_only().observer->OnBeginNestedRunLoop();
}

void SequenceManagerImpl::OnExitNestedRunLoop() {
  --main_thread_only().nesting_depth;
  // Deferred tasks go back just when the last nested loop ends. Going from depth 2 to depth 1 is
  // still nested, and SelectNextTask would set them aside again.
  if (main_thread_only().nesting_depth == 0) {
    // Last deferred first, each to the front of its work queue: every queue
    // ends up with its tasks in the order they had.
    circular_deque<DeferredNonNestableTask>& deferred =
        main_thread_only().non_nestable_task_queue;
    // For example, with A and then B deferred from one queue, B goes to the front first and A in
    // front of it, which gives A, B again.
    while (!deferred.empty()) {
      DeferredNonNestableTask& non_nestable_task = deferred.back();
      // A queue unregistered meanwhile has dropped its tasks; this one goes
      // with them.
      if (!non_nestable_task.task_queue->IsUnregistered()) {
        non_nestable_task.task_queue->RequeueDeferredNonNestableTask(
            std::move(non_nestable_task.task),
            non_nestable_task.work_queue_type);
      }
      deferred.pop_back();
    }
  }
  if (main_thread_only().observer)
    main_thread_only().observer->OnExitNestedRunLoop();
}

void SequenceManagerImpl::AsValueWithSelectorResult(
    WorkQueue* selected_work_queue,
    bool force_verbose,
    trace_event::TracedValue* state) const {
  const TimeTicks now = NowTicks();
  state->BeginArray("active_queues");
  for (TaskQueueImpl* queue : main_thread_only().active_queues)
    queue->AsValue(now, force_verbose, state);
  state->EndArray();
  // A queue that is running dry is still in active_queues as well, so it appears in both lists.
  state->BeginArray("queues_to_gracefully_shutdown");
  for (const auto& pair : main_thread_only().queues_to_gracefully_shutdown)
    pair.first->AsValue(now, force_verbose, state);
  state->EndArray();
  state->BeginArray("queues_to_delete");
  for (const auto& pair : main_thread_only().queues_to_delete)
    pair.first->AsValue(now, force_verbose, state);
  state->EndArray();

  state->BeginDictionary("selector");
  main_thread_only().selector.AsValue(state);
  state->EndDictionary();

  // Null when nothing was selected or when the dump was not made by a selection; both entries are
  // then left out.
  if (selected_work_queue) {
    state->SetString("selected_queue",
                     selected_work_queue->task_queue()->GetName());
    state->SetString("work_queue_name", selected_work_queue->name());
  }
  // The limit that MayRunTaskOfPriority applies; best effort here means that native work holds no
  // queue back.
  state->SetString("native_work_priority",
                   TaskQueue::PriorityToString(
                       *main_thread_only().pending_native_work.begin()));

  state->BeginArray("time_domains");
  for (TimeDomain* time_domain : main_thread_only().time_domains)
    time_domain->AsValue(state);
  state->EndArray();
}

std::unique_ptr<trace_event::TracedValue>
SequenceManagerImpl::AsValueWithSelectorResultTraced(
    WorkQueue* selected_work_queue,
    bool force_verbose) const {
  auto state = std::make_unique<trace_event::TracedValue>();
  AsValueWithSelectorResult(selected_work_queue, force_verbose, state.get());
  return state;
}

std::string SequenceManagerImpl::DescribeAllPendingTasks() const {
  trace_event::TracedValue state(0, /*force_json=*/true);
  AsValueWithSelectorResult(nullptr, /*force_verbose=*/true, &state);
  std::string json;
  state.AppendAsTraceFormat(&json);
  return json;
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
