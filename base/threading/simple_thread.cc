/*
 * Runs code on a dedicated platform thread and lets the creator wait for its start and its end.
 * The new thread stores its id, sets its name and signals an event before it goes on to Run(). The
 * delegate variant forwards Run() to an object it is given; the pool passes itself as that object
 * to several threads, which then loop over one locked queue until each takes a null entry.
 */
#include "base/threading/simple_thread.h"

#include "base/check.h"
#include "base/strings/string_number_conversions.h"

namespace base {

SimpleThread::SimpleThread(const std::string& name)
    : SimpleThread(name, Options()) {}

SimpleThread::SimpleThread(const std::string& name, const Options& options)
    : name_(name),
      options_(options),
      event_(WaitableEvent::ResetPolicy::MANUAL,
             WaitableEvent::InitialState::NOT_SIGNALED) {}

SimpleThread::~SimpleThread() {
  // Passes for a thread that was never started, one that is not joinable, and one already joined.
  DCHECK(!start_called_ || !options_.joinable || joined_)
      << "Joinable SimpleThread destroyed without being joined.";
}

void SimpleThread::Start() {
  StartAsync();
  // The event is manual, so the wait also ends when the thread signalled before this call was
  // reached.
  event_.Wait();
}

void SimpleThread::StartAsync() {
  DCHECK(!start_called_) << "Tried to Start a thread multiple times.";
  start_called_ = true;
  // Runs before the thread exists, so what the hook writes is visible to BeforeRun() and Run().
  BeforeStart();
  bool success =
      options_.joinable
          ? PlatformThread::CreateWithPriority(options_.stack_size, this,
                                               &thread_, options_.priority)
          : PlatformThread::CreateNonJoinableWithPriority(
                options_.stack_size, this, options_.priority);
  CHECK(success);
}

void SimpleThread::Join() {
  DCHECK(options_.joinable) << "A non-joinable thread can't be joined.";
  DCHECK(start_called_) << "Tried to Join a never-started thread.";
  DCHECK(!joined_) << "Tried to Join a thread multiple times.";
  // The hook comes before the blocking join, so a subclass can use it to tell Run() to end.
  BeforeJoin();
  PlatformThread::Join(thread_);
  thread_ = PlatformThreadHandle();
  joined_ = true;
}

bool SimpleThread::HasBeenStarted() {
  return event_.IsSignaled();
}

void SimpleThread::ThreadMain() {
  tid_.store(PlatformThread::CurrentId(), std::memory_order_release);
  PlatformThread::SetName(name_.c_str());

  // From here on the owner may read the id and name, and Start() returns.
  event_.Signal();

  BeforeRun();
  Run();
}

DelegateSimpleThread::DelegateSimpleThread(Delegate* delegate,
                                           const std::string& name)
    : DelegateSimpleThread(delegate, name, Options()) {}

DelegateSimpleThread::DelegateSimpleThread(Delegate* delegate,
                                           const std::string& name,
                                           const Options& options)
    : SimpleThread(name, options), delegate_(delegate) {
  DCHECK(delegate_);
}

DelegateSimpleThread::~DelegateSimpleThread() = default;

void DelegateSimpleThread::Run() {
  DCHECK(delegate_) << "Tried to call Run without a delegate (called twice?)";

  // Cleared before running, so that the thread no longer refers to a
  // delegate that its Run() may destroy.
  Delegate* delegate = delegate_;
  delegate_ = nullptr;
  delegate->Run();
}

DelegateSimpleThreadPool::DelegateSimpleThreadPool(
    const std::string& name_prefix,
    int num_threads)
    : name_prefix_(name_prefix),
      num_threads_(num_threads),
      dry_(WaitableEvent::ResetPolicy::MANUAL,
           WaitableEvent::InitialState::NOT_SIGNALED) {}

DelegateSimpleThreadPool::~DelegateSimpleThreadPool() {
  DCHECK(threads_.empty());
}

void DelegateSimpleThreadPool::Start() {
  DCHECK(threads_.empty()) << "Start() called with outstanding threads.";
  for (int i = 0; i < num_threads_; ++i) {
    auto thread = std::make_unique<DelegateSimpleThread>(
        this, name_prefix_ + "/" + NumberToString(i));
    // Earlier threads may already take work while later ones are still being created; their loop
    // uses the queue and not threads_.
    thread->Start();
    threads_.push_back(std::move(thread));
  }
}

void DelegateSimpleThreadPool::JoinAll() {
  DCHECK(!threads_.empty()) << "JoinAll() called with no outstanding threads.";

  // One quit marker for each thread, behind the work already queued.
  AddWork(nullptr, num_threads_);

  for (auto& thread : threads_) {
    thread->Join();
    thread.reset();
  }
  threads_.clear();
}

void DelegateSimpleThreadPool::AddWork(Delegate* delegate, int repeat_count) {
  AutoLock locked(lock_);
  for (int i = 0; i < repeat_count; ++i)
    delegates_.push_back(delegate);
  // Signalled under the lock and only with work queued: a thread that wakes
  // on the event must find something to pop.
  if (!delegates_.empty() && !dry_.IsSignaled())
    dry_.Signal();
}

void DelegateSimpleThreadPool::Run() {
  for (;;) {
    // Waits without the lock, which AddWork() needs in order to signal. With one entry and three
    // waiting threads, the signal wakes all three: the first to lock pops the entry and resets the
    // event, and the other two find it reset and wait again.
    dry_.Wait();
    Delegate* work = nullptr;
    {
      AutoLock locked(lock_);
      // Another thread may have emptied the queue since the event woke us.
      if (!dry_.IsSignaled())
        continue;

      work = delegates_.front();
      delegates_.pop_front();
      if (delegates_.empty())
        dry_.Reset();
    }

    // A thread stops at its first marker and so leaves the remaining markers to the other threads.
    if (!work)
      break;
    // Runs unlocked, so that delegates can run in parallel and can themselves add work.
    work->Run();
  }
}

}  // namespace base
