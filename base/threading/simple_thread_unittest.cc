/*
 * Tests the start and join handshake of a single thread, then the delegate thread and the pool.
 * Helper threads and delegates record what ran, where and how often, and the tests read those
 * records mostly after a join, when no other thread writes them. Where a test depends on timing,
 * events hold a thread at a known point instead of sleeping.
 */
#include "base/threading/simple_thread.h"

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"

namespace base {
namespace {

// Records on which thread each hook and the body ran, and in what order.
class RecordingThread : public SimpleThread {
 public:
  RecordingThread(const std::string& name, const Options& options)
      : SimpleThread(name, options) {}

  // One recorded call: the hook or body that ran, and the id of the thread it ran on.
  struct Step {
    std::string what;
    PlatformThreadId thread;
  };

  void Run() override {
    Record("Run");
    // Name and priority are read from inside the thread, since both calls report on their caller.
    // The fields have no lock, so a test may read them only after Join().
    name_seen_ = PlatformThread::GetName();
    priority_seen_ = PlatformThread::GetCurrentThreadPriority();
  }

  std::vector<Step> steps() {
    AutoLock auto_lock(lock_);
    return steps_;
  }
  const std::string& name_seen() const { return name_seen_; }
  ThreadPriority priority_seen() const { return priority_seen_; }

 private:
  void BeforeStart() override { Record("BeforeStart"); }
  void BeforeRun() override { Record("BeforeRun"); }
  void BeforeJoin() override { Record("BeforeJoin"); }

  // Called from the owner and from the new thread, whose steps can overlap, hence the lock.
  void Record(const char* what) {
    AutoLock auto_lock(lock_);
    steps_.push_back({what, PlatformThread::CurrentId()});
  }

  Lock lock_;
  std::vector<Step> steps_;
  std::string name_seen_;
  ThreadPriority priority_seen_ = ThreadPriority::NORMAL;
};

TEST(SimpleThreadTest, StartRunsTheBodyNamedOnItsOwnThreadBetweenTheHooks) {
  RecordingThread thread("Recorder", SimpleThread::Options());
  thread.Start();
  // Start() returns only once the thread announced itself.
  EXPECT_TRUE(thread.HasBeenStarted());
  PlatformThreadId tid = thread.tid();
  EXPECT_NE(tid, kInvalidThreadId);
  EXPECT_NE(tid, PlatformThread::CurrentId());
  thread.Join();

  // The new thread's steps may interleave with BeforeJoin: Start() returns
  // before BeforeRun.
  std::vector<std::string> on_owner, on_thread;
  for (const RecordingThread::Step& step : thread.steps()) {
    if (step.thread == PlatformThread::CurrentId())
      on_owner.push_back(step.what);
    else if (step.thread == tid)
      on_thread.push_back(step.what);
  }
  // Only the order within one thread is fixed. BeforeStart, BeforeJoin, BeforeRun, Run and
  // BeforeStart, BeforeRun, Run, BeforeJoin are both valid recordings, and both split into these
  // two lists.
  EXPECT_EQ(on_owner, (std::vector<std::string>{"BeforeStart", "BeforeJoin"}));
  EXPECT_EQ(on_thread, (std::vector<std::string>{"BeforeRun", "Run"}));
  EXPECT_EQ(thread.name_seen(), "Recorder");
}

TEST(SimpleThreadTest, OptionsChooseThePriority) {
  RecordingThread thread("Background",
                         SimpleThread::Options(ThreadPriority::BACKGROUND));
  thread.Start();
  thread.Join();
  // BACKGROUND differs from the field's initial NORMAL, so a match shows that Run() stored what
  // the thread really had.
  EXPECT_EQ(thread.priority_seen(), ThreadPriority::BACKGROUND);
}

// Holds the new thread before SimpleThread's own body runs.
class GatedThread : public SimpleThread {
 public:
  explicit GatedThread(const Options& options)
      : SimpleThread("Gated", options) {}

  // The base body stores the id and signals the start, so neither happens until a test opens the
  // gate.
  void ThreadMain() override {
    gate_.Wait();
    SimpleThread::ThreadMain();
  }
  void Run() override { ran_.Signal(); }

  WaitableEvent gate_;
  WaitableEvent ran_;
};

TEST(SimpleThreadTest, NotStartedUntilTheNewThreadAnnouncesItself) {
  GatedThread thread{SimpleThread::Options()};
  // Start() would wait forever here: it returns only after the announcement, and this same thread
  // opens the gate that leads to it.
  thread.StartAsync();
  EXPECT_FALSE(thread.HasBeenStarted());
  EXPECT_EQ(thread.tid(), kInvalidThreadId);

  thread.gate_.Signal();
  // Run() comes after the announcement in ThreadMain(), so once it has signalled, both the id and
  // the started state are certain.
  thread.ran_.Wait();
  EXPECT_TRUE(thread.HasBeenStarted());
  EXPECT_NE(thread.tid(), kInvalidThreadId);
  thread.Join();
}

TEST(SimpleThreadTest, NonJoinableThreadRuns) {
  SimpleThread::Options options;
  // The destructor demands a join only of joinable threads, so this one may go without.
  options.joinable = false;
  GatedThread thread(options);
  thread.StartAsync();
  thread.gate_.Signal();
  // Run() signals last, and nothing of the object is touched after it.
  thread.ran_.Wait();
  EXPECT_TRUE(thread.HasBeenStarted());
}

using SimpleThreadDeathTest = testing::Test;

TEST(SimpleThreadDeathTest, FailingToCreateTheThreadIsFatal) {
  // No system can map a stack of a quarter of the address space.
  SimpleThread::Options options;
  // 2 to the power of 62 bytes; the shift needs a 64-bit size_t. Thread creation then fails and
  // the CHECK in StartAsync() ends the process.
  options.stack_size = static_cast<size_t>(1) << 62;
  EXPECT_DEATH(
      {
        RecordingThread thread("TooBig", options);
        thread.Start();
      },
      "Check failed: success");
}

// Counts its runs and collects the names of the threads they ran on. Pool threads may run it at
// the same time, so the count is atomic and the set is locked. Relaxed order is enough because the
// tests read the count after a join.
class CountingDelegate : public DelegateSimpleThread::Delegate {
 public:
  void Run() override {
    count_.fetch_add(1, std::memory_order_relaxed);
    AutoLock auto_lock(lock_);
    names_.insert(PlatformThread::GetName());
  }

  int count() const { return count_.load(std::memory_order_relaxed); }
  std::set<std::string> names() {
    AutoLock auto_lock(lock_);
    return names_;
  }

 private:
  std::atomic<int> count_{0};
  Lock lock_;
  std::set<std::string> names_;
};

TEST(DelegateSimpleThreadTest, RunsTheDelegateOnceOnANamedThread) {
  CountingDelegate delegate;
  DelegateSimpleThread thread(&delegate, "Delegated");
  thread.Start();
  thread.Join();
  EXPECT_EQ(delegate.count(), 1);
  EXPECT_EQ(delegate.names(), std::set<std::string>{"Delegated"});
}

// Each run waits until `parties` runs are under way at once, so that each
// pool thread takes exactly one.
class BarrierDelegate : public DelegateSimpleThread::Delegate {
 public:
  explicit BarrierDelegate(int parties) : waiting_for_(parties) {}

  void Run() override {
    {
      AutoLock auto_lock(lock_);
      names_.insert(PlatformThread::GetName());
      // With three parties the counter goes 2, 1, 0, and the third arrival releases them all.
      if (--waiting_for_ == 0)
        all_arrived_.Signal();
    }
    // Waits outside the lock; a thread that waited while holding it would keep the others from
    // arriving.
    all_arrived_.Wait();
  }

  std::set<std::string> names() {
    AutoLock auto_lock(lock_);
    return names_;
  }

 private:
  Lock lock_;
  int waiting_for_ GUARDED_BY(lock_);
  std::set<std::string> names_ GUARDED_BY(lock_);
  WaitableEvent all_arrived_;
};

TEST(DelegateSimpleThreadPoolTest, ThreadsAreNamedByPrefixAndIndex) {
  DelegateSimpleThreadPool pool("Worker", 3);
  pool.Start();
  BarrierDelegate barrier(3);
  // The repeat count equals both the parties and the threads. With fewer runs or fewer threads the
  // last arrival would never come and JoinAll() would hang.
  pool.AddWork(&barrier, 3);
  pool.JoinAll();
  EXPECT_EQ(barrier.names(),
            (std::set<std::string>{"Worker/0", "Worker/1", "Worker/2"}));
}

TEST(DelegateSimpleThreadPoolTest, RepeatCountRunsTheDelegateThatManyTimes) {
  DelegateSimpleThreadPool pool("Repeat", 3);
  pool.Start();
  CountingDelegate five;
  CountingDelegate once;
  pool.AddWork(&five, 5);
  pool.AddWork(&once);
  // Six entries are queued by now, five and one; JoinAll() puts three quit markers behind them, so
  // all six are taken before the last thread ends.
  pool.JoinAll();
  EXPECT_EQ(five.count(), 5);
  EXPECT_EQ(once.count(), 1);
}

// Keeps the thread that runs it busy: started_ tells the test that the run has begun, and release_
// lets it finish.
class BlockingDelegate : public DelegateSimpleThread::Delegate {
 public:
  void Run() override {
    started_.Signal();
    release_.Wait();
  }

  WaitableEvent started_;
  WaitableEvent release_;
};

TEST(DelegateSimpleThreadPoolTest, JoinAllFinishesTheQueuedWorkFirst) {
  DelegateSimpleThreadPool pool("Drain", 1);
  pool.Start();
  BlockingDelegate blocker;
  CountingDelegate counter;
  pool.AddWork(&blocker);
  // Once this returns, the blocker has left the queue and occupies the only thread.
  blocker.started_.Wait();
  // The only thread is busy: these wait in the queue, and the quit marker
  // goes behind them.
  pool.AddWork(&counter, 4);
  // Must come before JoinAll(), which would otherwise wait for a thread that is itself waiting for
  // this signal.
  blocker.release_.Signal();
  pool.JoinAll();
  EXPECT_EQ(counter.count(), 4);
}

TEST(DelegateSimpleThreadPoolTest, AddingWorkZeroTimesWakesNoThread) {
  // A thread woken without work would take the front of an empty queue.
  DelegateSimpleThreadPool pool("Idle", 2);
  pool.Start();
  CountingDelegate counter;
  for (int i = 0; i < 50; ++i) {
    pool.AddWork(&counter, 0);
    // Gives the pool threads a chance to run, so that a wrong wake-up would show while the queue
    // is still empty.
    PlatformThread::YieldCurrentThread();
  }
  pool.AddWork(&counter, 1);
  pool.JoinAll();
  // The 50 calls with a count of zero queued nothing, so only the single entry added last is
  // counted.
  EXPECT_EQ(counter.count(), 1);
}

}  // namespace
}  // namespace base
