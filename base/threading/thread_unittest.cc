/*
 * Takes Thread through starting, posting, flushing, stopping, restarting and destruction, along
 * with its hooks, pump choice and failed starts. Tasks get raw pointers or references to the
 * test's locals, so a test waits on an event, a flush, or Stop before it reads what a task wrote.
 * The same waits keep those locals alive for as long as a task can use them. Where a log is shared
 * with a thread, it is declared first, so that the thread is destroyed, and thereby joined, before
 * the log goes.
 */
#include "base/threading/thread.h"

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "base/location.h"
#include "base/message_loop/message_loop_current.h"
#include "base/message_loop/message_pump.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/simple_thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/timer/timer.h"

namespace base {
namespace {

// A list that tasks on the thread append to while the test reads it.
class Log {
 public:
  void Add(const std::string& entry) {
    AutoLock lock(lock_);
    entries_.push_back(entry);
  }
  // Returns a copy made under the lock, so the caller can compare it while tasks go on appending.
  std::vector<std::string> entries() const {
    AutoLock lock(lock_);
    return entries_;
  }
  // A closure that adds `entry` when it runs.
  OnceClosure Adder(const std::string& entry) {
    // Unretained keeps nothing alive: the log must outlive the closure.
    return BindOnce(&Log::Add, Unretained(this), entry);
  }

 private:
  // Mutable so that the const reader can take it.
  mutable Lock lock_;
  std::vector<std::string> entries_;
};

// What a task saw of the thread it ran on.
struct Seen {
  std::string name;
  // The defaults are values the tests reject, so a task that never ran cannot pass for one that
  // did.
  PlatformThreadId id = kInvalidThreadId;
  bool on_runner = false;
  bool handle_is_runner = false;
};

void RecordSeen(scoped_refptr<SingleThreadTaskRunner> runner,
                Seen* seen,
                WaitableEvent* done) {
  seen->name = PlatformThread::GetName();
  seen->id = PlatformThread::CurrentId();
  seen->on_runner = runner->RunsTasksInCurrentSequence();
  seen->handle_is_runner = ThreadTaskRunnerHandle::Get() == runner &&
                           SequencedTaskRunnerHandle::Get() == runner;
  // Signalling comes last: the test reads `seen` as soon as its wait returns, and a field written
  // after this would race with that read.
  done->Signal();
}

TEST(ThreadTest, RunsPostedTasksOnItsOwnNamedThread) {
  Thread thread("Worker");
  ASSERT_TRUE(thread.Start());
  // Running at once, whether or not the new thread has begun.
  EXPECT_TRUE(thread.IsRunning());
  const PlatformThreadId id = thread.GetThreadId();
  EXPECT_NE(kInvalidThreadId, id);
  EXPECT_NE(PlatformThread::CurrentId(), id);

  // This reference is kept past Stop, when the thread itself no longer hands out a runner, to try
  // a late post.
  scoped_refptr<SingleThreadTaskRunner> runner = thread.task_runner();
  ASSERT_TRUE(runner);
  // Holding the runner is not enough; the answer depends on the calling thread, which here is the
  // test's.
  EXPECT_FALSE(runner->RunsTasksInCurrentSequence());
  Seen seen;
  WaitableEvent done;
  ASSERT_TRUE(
      runner->PostTask(FROM_HERE, BindOnce(&RecordSeen, runner, &seen, &done)));
  done.Wait();
  EXPECT_EQ("Worker", seen.name);
  EXPECT_EQ(id, seen.id);
  EXPECT_TRUE(seen.on_runner);
  EXPECT_TRUE(seen.handle_is_runner);
  EXPECT_TRUE(thread.WaitUntilThreadStarted());

  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.task_runner());
  // The old runner outlives the thread's queues and refuses posts.
  EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] {})));
}

TEST(ThreadTest, StopRunsTheTasksPostedBeforeIt) {
  Log log;
  Thread thread("Worker");
  ASSERT_TRUE(thread.Start());
  for (int i = 0; i < 20; ++i) {
    thread.task_runner()->PostTask(FROM_HERE,
                                   log.Adder("task " + std::to_string(i)));
  }
  // Some or all of the twenty tasks may still be queued here. Stop has to let them finish, so the
  // log holds "task 0" to "task 19" in posting order.
  thread.Stop();
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i)
    expected.push_back("task " + std::to_string(i));
  EXPECT_EQ(expected, log.entries());
}

TEST(ThreadTest, FlushForTestingWaitsForThePostedTasks) {
  Log log;
  Thread thread("Worker");
  ASSERT_TRUE(thread.Start());
  thread.task_runner()->PostTask(FROM_HERE, log.Adder("first"));
  thread.task_runner()->PostTask(FROM_HERE, log.Adder("second"));
  // The flush returns with both tasks done and the loop still going, so the log can be read
  // without stopping the thread.
  thread.FlushForTesting();
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), log.entries());
  EXPECT_TRUE(thread.IsRunning());
}

TEST(ThreadTest, NeverStartedThreadStopsAndGoesQuietly) {
  Thread thread("Idle");
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.WaitUntilThreadStarted());
  EXPECT_FALSE(thread.task_runner());
  // No thread exists to answer these calls, so each has to return by itself; a flush that waited
  // for a task to run would hang the test.
  thread.StopSoon();
  thread.Stop();
  thread.FlushForTesting();
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, FailedStartReportsNotRunning) {
  Thread thread("Unborn");
  // No stack of half the address space can be made.
  Thread::Options options;
  // With a 64-bit size_t this asks for 2^63 - 1 bytes.
  options.stack_size = SIZE_MAX / 2;
  EXPECT_FALSE(thread.StartWithOptions(std::move(options)));
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.task_runner());
  EXPECT_FALSE(thread.WaitUntilThreadStarted());
  // The id reads as invalid instead of blocking for a thread that will never begin.
  EXPECT_EQ(kInvalidThreadId, thread.GetThreadId());
  thread.Stop();

  // The object is not spoilt for a later start.
  ASSERT_TRUE(thread.Start());
  EXPECT_NE(kInvalidThreadId, thread.GetThreadId());
  thread.Stop();
}

TEST(ThreadTest, PumpTypesWithoutAPumpAreRefused) {
  // LOOM has no pump until an embedding runtime installs its hooks.
  for (MessagePumpType type :
       {MessagePumpType::CUSTOM, MessagePumpType::LOOM}) {
    SCOPED_TRACE(static_cast<int>(type));
    Thread thread("NoPump");
    // The refusal is the return value of the start call itself, so a caller learns of it without
    // waiting or posting.
    EXPECT_FALSE(thread.StartWithOptions(Thread::Options(type, 0)));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.task_runner());
  }
}

TEST(ThreadTest, PumpFactoryRunsOnTheNewThread) {
  // Atomic because the factory writes it on the new thread while the test's thread owns it.
  std::atomic<PlatformThreadId> factory_thread{kInvalidThreadId};
  Thread::Options options;
  // The factory wins over a pump type that has no pump.
  options.message_pump_type = MessagePumpType::LOOM;
  options.message_pump_factory = BindRepeating(
      [](std::atomic<PlatformThreadId>* factory_thread) {
        // Records the calling thread, then returns a working default pump, without which the flush
        // below could not finish.
        factory_thread->store(PlatformThread::CurrentId());
        return MessagePump::Create(MessagePumpType::DEFAULT);
      },
      &factory_thread);
  Thread thread("Custom");
  ASSERT_TRUE(thread.StartWithOptions(std::move(options)));
  // Start may return before the new thread has built its pump. A completed flush proves that the
  // loop is running, and so that the factory has stored its id.
  thread.FlushForTesting();
  EXPECT_EQ(thread.GetThreadId(), factory_thread.load());
  thread.Stop();
}

TEST(ThreadTest, AnIOThreadWatchesDescriptorsForItsOwnTasks) {
  Thread thread("IO");
  ASSERT_TRUE(thread.StartWithOptions(Thread::Options(MessagePumpType::IO, 0)));
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ScopedFD read_end(fds[0]);
  ScopedFD write_end(fds[1]);
  // Nothing reads the byte, so the pipe stays readable and the callback may run more than once; a
  // manual-reset event simply stays signalled.
  WaitableEvent readable(WaitableEvent::ResetPolicy::MANUAL,
                         WaitableEvent::InitialState::NOT_SIGNALED);
  // Declared here but assigned and reset only in tasks, so the watch begins and ends on the IO
  // thread.
  std::unique_ptr<FileDescriptorWatcher::Controller> controller;
  bool io_form_set = false;
  // Made on the thread itself, under the thread's own watcher scope.
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce([&] {
        io_form_set = MessageLoopCurrentForIO::IsSet();
        controller = FileDescriptorWatcher::WatchReadable(
            read_end.get(),
            BindRepeating(&WaitableEvent::Signal, Unretained(&readable)));
      }));
  // Once the flush returns, `io_form_set` can be read here and the watch is in place before the
  // byte is written.
  thread.FlushForTesting();
  EXPECT_TRUE(io_form_set);
  ASSERT_EQ(1, write(write_end.get(), "x", 1));
  readable.Wait();
  // The controller goes on the thread that made it. Stop runs this task before returning, so the
  // watch ends while the read end is still open.
  thread.task_runner()->PostTask(FROM_HERE,
                                 BindOnce([&] { controller.reset(); }));
  thread.Stop();
  EXPECT_FALSE(controller);
}

// Records the hooks and the loop, each with the thread it ran on.
class HookedThread : public Thread {
 public:
  HookedThread() : Thread("Hooked") {}
  // Stop has to happen here: CleanUp is an override and `log_` a member of this class, and both
  // are gone by the time the base destructor runs.
  ~HookedThread() override { Stop(); }

  Log& log() { return log_; }

 private:
  void Init() override { log_.Add(Where("Init")); }
  void Run(RunLoop* run_loop) override {
    log_.Add(Where("Run"));
    // The base class drives the loop; without this call the posted task would not run.
    Thread::Run(run_loop);
  }
  void CleanUp() override { log_.Add(Where("CleanUp")); }

  std::string Where(const char* hook) {
    // The name is read from the thread making the call, so an entry such as "Init on Hooked" shows
    // where the hook ran.
    return std::string(hook) + " on " + PlatformThread::GetName();
  }

  Log log_;
};

TEST(ThreadTest, HooksRunOnTheThreadAroundTheLoop) {
  HookedThread thread;
  ASSERT_TRUE(thread.StartAndWaitForTesting());
  thread.task_runner()->PostTask(FROM_HERE, thread.log().Adder("task"));
  thread.Stop();
  // The task is posted before Stop, so it falls inside the loop, after "Run" and before "CleanUp".
  EXPECT_EQ((std::vector<std::string>{"Init on Hooked", "Run on Hooked", "task",
                                      "CleanUp on Hooked"}),
            thread.log().entries());
}

TEST(ThreadTest, RestartsAfterStop) {
  Log log;
  Thread thread("Again");
  for (const char* run : {"first", "second", "third"}) {
    ASSERT_TRUE(thread.Start());
    // The runner is fetched anew in each round, because Stop leaves the thread without one.
    thread.task_runner()->PostTask(FROM_HERE, log.Adder(run));
    thread.Stop();
  }
  EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}),
            log.entries());
}

TEST(ThreadTest, StoppedFromAnotherThread) {
  Log log;
  Thread thread("Target");
  ASSERT_TRUE(thread.Start());
  thread.task_runner()->PostTask(FROM_HERE, log.Adder("before stop"));

  class Stopper : public DelegateSimpleThread::Delegate {
   public:
    explicit Stopper(Thread* target) : target_(target) {}
    void Run() override { target_->Stop(); }

   private:
    Thread* const target_;
  } stopper(&thread);
  DelegateSimpleThread stopping_thread(&stopper, "Stopper");
  stopping_thread.Start();
  // After the join, Stop has returned on the other thread, so the checks below do not overlap with
  // it.
  stopping_thread.Join();

  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(std::vector<std::string>{"before stop"}, log.entries());
}

TEST(ThreadTest, DestroyingARunningThreadStopsAndJoinsIt) {
  for (bool joinable : {true, false}) {
    SCOPED_TRACE(joinable ? "joinable" : "not joinable");
    Log log;
    // Declared before the thread, since the blocked task waits on it until the thread has been
    // joined.
    WaitableEvent release;
    auto thread = std::make_unique<Thread>("Doomed");
    Thread::Options options;
    options.joinable = joinable;
    ASSERT_TRUE(thread->StartWithOptions(std::move(options)));
    // The thread is busy in a task, with another queued, when its object
    // is destroyed.
    thread->task_runner()->PostTask(
        FROM_HERE, BindOnce(&WaitableEvent::Wait, Unretained(&release)));
    thread->task_runner()->PostTask(FROM_HERE, log.Adder("queued"));

    class Releaser : public DelegateSimpleThread::Delegate {
     public:
      explicit Releaser(WaitableEvent* release) : release_(release) {}
      void Run() override { release_->Signal(); }

     private:
      WaitableEvent* const release_;
    } releaser(&release);
    DelegateSimpleThread releasing_thread(&releaser, "Releaser");
    // Destroying the thread blocks this one until the waiting task ends, so the signal has to come
    // from a third thread, started beforehand.
    releasing_thread.Start();

    thread.reset();
    releasing_thread.Join();
    // The queued task ran although destruction may already have begun. This holds for the
    // non-joinable thread too, whose destructor must also wait.
    EXPECT_EQ(std::vector<std::string>{"queued"}, log.entries());
  }
}

TEST(ThreadTest, TimersRunOnTheThreadThatStartsThem) {
  Thread thread("Timers");
  ASSERT_TRUE(thread.Start());
  // Written and deleted by tasks on the thread; the test's thread only lends the storage for the
  // pointer.
  OneShotTimer* timer = nullptr;
  Seen seen;
  WaitableEvent done;
  scoped_refptr<SingleThreadTaskRunner> runner = thread.task_runner();
  // Made, started and destroyed on the thread, posting to its sequence.
  runner->PostTask(
      FROM_HERE,
      BindOnce(
          [](OneShotTimer** timer, scoped_refptr<SingleThreadTaskRunner> runner,
             Seen* seen, WaitableEvent* done) {
            *timer = new OneShotTimer();
            (*timer)->Start(FROM_HERE, TimeDelta(),
                            BindOnce(&RecordSeen, runner, seen, done));
          },
          &timer, runner, &seen, &done));
  // The wait can return while the timer's callback is still finishing.
  done.Wait();
  // Deleting in a task of its own puts it after that callback, and Stop runs it before `timer`
  // goes out of scope.
  runner->PostTask(
      FROM_HERE, BindOnce([](OneShotTimer** timer) { delete *timer; }, &timer));
  thread.Stop();
  EXPECT_TRUE(seen.on_runner);
  EXPECT_EQ("Timers", seen.name);
}

}  // namespace
}  // namespace base
