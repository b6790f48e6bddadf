#include "base/threading/thread.h"

#include <memory>
#include <optional>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop_current.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/message_pump_loom.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/simple_task_executor.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread_restrictions.h"

namespace base {

namespace {

// The delegate of every Thread that brings none: an unbound sequence
// manager with one default queue, bound on the new thread to a pump made
// there.
class SequenceManagerThreadDelegate : public Thread::Delegate {
 public:
  using PumpFactory = OnceCallback<std::unique_ptr<MessagePump>()>;

  SequenceManagerThreadDelegate(MessagePumpType message_pump_type,
                                PumpFactory message_pump_factory,
                                sequence_manager::TimeDomain* time_domain)
      : sequence_manager_(
            sequence_manager::internal::SequenceManagerImpl::CreateUnbound(
                sequence_manager::SequenceManager::Settings::Builder()
                    .SetMessagePumpType(message_pump_type)
                    .Build())),
        message_pump_factory_(std::move(message_pump_factory)) {
    // A queue can only use a domain its manager knows.
    if (time_domain)
      sequence_manager_->RegisterTimeDomain(time_domain);
    default_task_queue_ = sequence_manager_->CreateTaskQueue(
        sequence_manager::TaskQueue::Spec("default_tq")
            .SetShouldMonitorQuiescence(false)
            .SetShouldNotifyObservers(true)
            .SetTimeDomain(time_domain));
    // Posts are accepted from now on and run once the thread binds.
    sequence_manager_->SetDefaultTaskRunner(
        default_task_queue_->GetTaskRunner());
  }

  SequenceManagerThreadDelegate(const SequenceManagerThreadDelegate&) = delete;
  SequenceManagerThreadDelegate& operator=(
      const SequenceManagerThreadDelegate&) = delete;

  ~SequenceManagerThreadDelegate() override {
    // On the thread: its executor is current there.
    simple_task_executor_.reset();
    message_pump_factory_.Reset();
    default_task_queue_ = nullptr;
    sequence_manager_.reset();
  }

  scoped_refptr<SingleThreadTaskRunner> GetDefaultTaskRunner() override {
    return sequence_manager_->GetTaskRunnerFromController();
  }

  void BindToCurrentThread(TimerSlack timer_slack) override {
    sequence_manager_->BindToMessagePump(
        std::move(message_pump_factory_).Run());
    sequence_manager_->SetTimerSlack(timer_slack);
    // Posts by traits from this thread go to its default queue.
    simple_task_executor_.reset();
    simple_task_executor_.emplace(GetDefaultTaskRunner());
  }

 private:
  std::unique_ptr<sequence_manager::internal::SequenceManagerImpl>
      sequence_manager_;
  scoped_refptr<sequence_manager::TaskQueue> default_task_queue_;
  PumpFactory message_pump_factory_;
  // Made when the delegate binds, on the thread; the executor that was
  // current there before comes back when it goes.
  std::optional<SimpleTaskExecutor> simple_task_executor_;
};

// Whether MessagePump::Create builds a pump of the type: the embedding
// runtime's pump needs the runtime's hooks, CUSTOM a factory.
bool IsMessagePumpAvailable(MessagePumpType type) {
  switch (type) {
    case MessagePumpType::DEFAULT:
    case MessagePumpType::IO:
    case MessagePumpType::UI:
    case MessagePumpType::NS_RUNLOOP:
      return true;
    case MessagePumpType::LOOM:
      return MessagePumpLoomHooks::AreInstalled();
    case MessagePumpType::CUSTOM:
      return false;
  }
  return false;
}

const char* MessagePumpTypeName(MessagePumpType type) {
  switch (type) {
    case MessagePumpType::DEFAULT:
      return "DEFAULT";
    case MessagePumpType::UI:
      return "UI";
    case MessagePumpType::CUSTOM:
      return "CUSTOM";
    case MessagePumpType::IO:
      return "IO";
    case MessagePumpType::NS_RUNLOOP:
      return "NS_RUNLOOP";
    case MessagePumpType::LOOM:
      return "LOOM";
  }
  return "unknown";
}

}  // namespace

Thread::Options::Options() = default;

Thread::Options::Options(MessagePumpType type, size_t size)
    : message_pump_type(type), stack_size(size) {}

Thread::Options::Options(Options&& other) = default;
Thread::Options& Thread::Options::operator=(Options&& other) = default;
Thread::Options::~Options() = default;

Thread::Thread(const std::string& name) : name_(name) {}

Thread::~Thread() {
  Stop();
  // Stop only asks a non-joinable thread to end; it must be done with this
  // object before the object goes.
  if (exit_pending_)
    exit_event_.Wait();
}

bool Thread::Start() {
  return StartWithOptions(Options());
}

bool Thread::StartWithOptions(Options options) {
  // A thread asked to stop is joined (or, when not joinable, waited for)
  // below before the new start.
  CHECK(stopping_ || !IsRunning())
      << "Thread \"" << name_ << "\" is already running";

  if (!options.delegate && !options.message_pump_factory &&
      !IsMessagePumpAvailable(options.message_pump_type)) {
    LOG(ERROR) << "Thread \"" << name_ << "\" not started: no message pump of "
               << "type " << MessagePumpTypeName(options.message_pump_type)
               << " exists in this system"
               << (options.message_pump_type == MessagePumpType::LOOM
                       ? " (the embedding runtime has not installed its hooks)"
                       : "");
    return false;
  }

  AutoLock thread_lock(thread_lock_);
  FinishPreviousRun();

  id_event_.Reset();
  id_.store(kInvalidThreadId, std::memory_order_relaxed);
  timer_slack_ = options.timer_slack;

  std::unique_ptr<Delegate> delegate;
  if (options.delegate) {
    delegate = std::move(options.delegate);
  } else if (options.message_pump_factory) {
    delegate = std::make_unique<SequenceManagerThreadDelegate>(
        MessagePumpType::CUSTOM,
        BindOnce(
            [](const MessagePumpFactory& factory) { return factory.Run(); },
            std::move(options.message_pump_factory)),
        options.task_queue_time_domain);
  } else {
    delegate = std::make_unique<SequenceManagerThreadDelegate>(
        options.message_pump_type,
        BindOnce(&MessagePump::Create, options.message_pump_type),
        options.task_queue_time_domain);
  }
  std::unique_ptr<Delegate> previous;
  {
    AutoLock running_lock(running_lock_);
    previous = std::exchange(delegate_, std::move(delegate));
  }
  previous.reset();

  start_event_.Reset();
  exit_event_.Reset();

  const bool created =
      options.joinable
          ? PlatformThread::CreateWithPriority(options.stack_size, this,
                                               &thread_, options.priority)
          : PlatformThread::CreateNonJoinableWithPriority(
                options.stack_size, this, options.priority);
  if (!created) {
    // No thread will ever take the delegate: without it the Thread does not
    // count as running, and a wait for the id ends at once.
    std::unique_ptr<Delegate> unused;
    {
      AutoLock running_lock(running_lock_);
      unused = std::move(delegate_);
    }
    unused.reset();
    id_event_.Signal();
    return false;
  }

  joinable_ = options.joinable;
  exit_pending_ = !options.joinable;
  return true;
}

bool Thread::StartAndWaitForTesting() {
  if (!Start())
    return false;
  WaitUntilThreadStarted();
  return true;
}

bool Thread::WaitUntilThreadStarted() const {
  {
    AutoLock running_lock(running_lock_);
    if (!delegate_)
      return false;
  }
  ScopedAllowBaseSyncPrimitivesOutsideBlockingScope allow(FROM_HERE);
  start_event_.Wait();
  return true;
}

void Thread::FlushForTesting() {
  scoped_refptr<SingleThreadTaskRunner> runner = task_runner();
  if (!runner)
    return;
  WaitableEvent done(WaitableEvent::ResetPolicy::AUTOMATIC,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  // A refused post would leave nothing to signal the event.
  if (!runner->PostTask(FROM_HERE,
                        BindOnce(&WaitableEvent::Signal, Unretained(&done)))) {
    return;
  }
  done.Wait();
}

void Thread::Stop() {
  AutoLock thread_lock(thread_lock_);
  StopSoon();
  if (thread_.is_null())
    return;
  PlatformThread::Join(thread_);
  thread_ = PlatformThreadHandle();
  stopping_ = false;
}

void Thread::StopSoon() {
  if (stopping_)
    return;
  scoped_refptr<SingleThreadTaskRunner> runner = task_runner();
  if (!runner)
    return;
  stopping_ = true;
  runner->PostTask(FROM_HERE,
                   BindOnce(&Thread::ThreadQuitHelper, Unretained(this)));
}

scoped_refptr<SingleThreadTaskRunner> Thread::task_runner() const {
  AutoLock running_lock(running_lock_);
  return delegate_ ? delegate_->GetDefaultTaskRunner() : nullptr;
}

PlatformThreadId Thread::GetThreadId() const {
  ScopedAllowBaseSyncPrimitivesOutsideBlockingScope allow(FROM_HERE);
  id_event_.Wait();
  return id_.load(std::memory_order_acquire);
}

bool Thread::IsRunning() const {
  AutoLock running_lock(running_lock_);
  if (delegate_ && !stopping_)
    return true;
  return running_;
}

void Thread::Run(RunLoop* run_loop) {
  run_loop->Run();
}

void Thread::ThreadQuitHelper() {
  if (run_loop_)
    run_loop_->QuitWhenIdle();
}

void Thread::FinishPreviousRun() {
  if (!thread_.is_null()) {
    PlatformThread::Join(thread_);
    thread_ = PlatformThreadHandle();
  }
  if (exit_pending_) {
    exit_event_.Wait();
    exit_pending_ = false;
  }
  stopping_ = false;
}

void Thread::ThreadMain() {
  id_.store(PlatformThread::CurrentId(), std::memory_order_release);
  id_event_.Signal();

  PlatformThread::SetName(name_.c_str());

  // Only this thread destroys the delegate, so it may use it unlocked
  // until then.
  Delegate* delegate;
  {
    AutoLock running_lock(running_lock_);
    delegate = delegate_.get();
  }
  delegate->BindToCurrentThread(timer_slack_);

  // Code on an I/O thread may watch descriptors through the thread's own
  // loop, for as long as the loop lives.
  std::unique_ptr<FileDescriptorWatcher> file_descriptor_watcher;
  if (MessageLoopCurrentForIO::IsSet()) {
    file_descriptor_watcher = std::make_unique<FileDescriptorWatcher>(
        delegate->GetDefaultTaskRunner());
  }

  Init();
  {
    AutoLock running_lock(running_lock_);
    running_ = true;
  }
  start_event_.Signal();

  auto run_loop = std::make_unique<RunLoop>();
  run_loop_ = run_loop.get();
  Run(run_loop_);

  {
    AutoLock running_lock(running_lock_);
    running_ = false;
  }
  CleanUp();

  // The manager and its queues go with the delegate; posts are refused from
  // then on. Destroyed outside the lock: tasks destroyed with their queues
  // may call back into this Thread.
  std::unique_ptr<Delegate> finished;
  {
    AutoLock running_lock(running_lock_);
    finished = std::move(delegate_);
  }
  finished.reset();
  run_loop_ = nullptr;
  run_loop.reset();
  file_descriptor_watcher.reset();

  // Nothing of this object is touched after the signal.
  exit_event_.Signal();
}

}  // namespace base
