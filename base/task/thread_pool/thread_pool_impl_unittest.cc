/*
 * Drives the thread pool through its public calls and checks what the tasks saw: thread name,
 * priority, order and whether they ran at all. Most tests use a fixture that owns a
 * ThreadPoolImpl, while those for the static posting functions and for replacement use the
 * process-wide instance. The usual path is to hold workers at a Barrier or behind a fence so that
 * the queue is in a known state, change something, let go, then flush, shut down or wait on an
 * event before reading results. Tasks often hold bare pointers to locals of the test body, which
 * die before the fixture joins the pool, so a test must wait for such tasks itself.
 */
#include "base/task/thread_pool/thread_pool_impl.h"

#include <string.h>
#include <unistd.h>

#include <objc/message.h>
#include <objc/runtime.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/base_switches.h"
#include "base/bind.h"
#include "base/command_line.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/location.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/system/sys_info.h"
#include "base/task/post_task.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_executor.h"
#include "base/task/thread_pool/service_thread.h"
#include "base/task/thread_pool/test_utils.h"
#include "base/task/updateable_sequenced_task_runner.h"
#include "base/thread_annotations.h"
#include "base/threading/hang_watcher.h"
#include "base/threading/platform_thread.h"
#include "base/threading/scoped_blocking_call_internal.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace internal {
namespace {

// Lets tasks wait until the test releases them, and counts those inside.
class Barrier {
 public:
  // Counts the caller in, then blocks it until Release. The count is compared under the lock, and
  // the wait comes after the lock is dropped: waiting inside it would stop the next task from
  // entering and WaitFor from looking at the count.
  void Enter() {
    {
      AutoLock auto_lock(lock_);
      // Equality makes this fire for the one arrival that completes the number. With expected_ at
      // 3, arrivals 1 and 2 pass by and the third signals.
      if (++entered_ == expected_)
        reached_.Signal();
    }
    release_.Wait();
  }
  // Returns once n tasks are inside. Tasks may arrive before or after this call: earlier arrivals
  // are found in the count, later ones compare themselves with expected_ and signal. Meant for one
  // call per barrier, since reached_ stays signalled after its first use.
  void WaitFor(int n) {
    {
      AutoLock auto_lock(lock_);
      expected_ = n;
      // Arrivals before this point compared the count with the old expected_ and did not signal,
      // so waiting for them would never end.
      if (entered_ >= n)
        return;
    }
    reached_.Wait();
  }
  // One signal frees all waiters, including tasks that enter afterwards, because the event stays
  // signalled.
  void Release() { release_.Signal(); }

 private:
  Lock lock_;
  int entered_ GUARDED_BY(lock_) = 0;
  // Matches no count until WaitFor sets it, as the count is at least 1 when Enter compares the
  // two.
  int expected_ GUARDED_BY(lock_) = -1;
  WaitableEvent reached_;
  WaitableEvent release_;
};

// Records things from any thread.
template <typename T>
class Recorder {
 public:
  void Add(T value) {
    AutoLock auto_lock(lock_);
    values_.push_back(std::move(value));
  }
  // Returns a copy taken under the lock, so the caller can compare it while tasks might still be
  // adding.
  std::vector<T> values() {
    AutoLock auto_lock(lock_);
    return values_;
  }

 private:
  Lock lock_;
  std::vector<T> values_ GUARDED_BY(lock_);
};

// A pool owned by the test, not the process-wide instance.
class ThreadPoolImplTest : public testing::Test {
 protected:
  // Runs after the locals of the test body are gone, so it cannot protect tasks that still point
  // to them. Some tests join in the body as well and reach this as a second join; the hang-watch
  // test frees the pool, hence the null check.
  ~ThreadPoolImplTest() override {
    if (pool_)
      pool_->JoinForTesting();
  }

  void StartPool(int max_num_foreground_threads = 4) {
    pool_->Start(ThreadPoolInstance::InitParams(max_num_foreground_threads));
  }

  // Built with the fixture but not started, which lets a test make runners, post tasks or turn a
  // feature on before it calls StartPool.
  std::unique_ptr<ThreadPoolImpl> pool_ =
      std::make_unique<ThreadPoolImpl>("Test");
};

// The process-wide instance, for the posting functions and the fences.
class ThreadPoolInstanceTest : public testing::Test {
 protected:
  // The instance is process-wide state, so the destructor puts null back; a later test asserts
  // that no instance is left before it begins.
  ThreadPoolInstanceTest() { ThreadPoolInstance::Create("Test"); }
  ~ThreadPoolInstanceTest() override { ThreadPoolInstance::Set(nullptr); }

  void Start(int max_num_foreground_threads = 4) {
    ThreadPoolInstance::Get()->Start(
        ThreadPoolInstance::InitParams(max_num_foreground_threads));
  }
};

// Gives each posting function its own event, so a lost task shows up as a wait that never ends.
// Waiting on them in array order is fine, since an event that was signalled early stays signalled.
TEST_F(ThreadPoolInstanceTest, PostingFunctionsRunTheirTasks) {
  Start();
  WaitableEvent ran[4];
  EXPECT_TRUE(ThreadPool::PostTask(
      FROM_HERE, BindOnce(&WaitableEvent::Signal, Unretained(&ran[0]))));
  EXPECT_TRUE(ThreadPool::PostDelayedTask(
      FROM_HERE, BindOnce(&WaitableEvent::Signal, Unretained(&ran[1])),
      TimeDelta::FromMilliseconds(1)));
  EXPECT_TRUE(ThreadPool::PostTaskWithTraits(
      FROM_HERE, TaskTraits(TaskPriority::BEST_EFFORT),
      BindOnce(&WaitableEvent::Signal, Unretained(&ran[2]))));
  EXPECT_TRUE(ThreadPool::PostDelayedTaskWithTraits(
      FROM_HERE, TaskTraits(MayBlock()),
      BindOnce(&WaitableEvent::Signal, Unretained(&ran[3])),
      TimeDelta::FromMilliseconds(1)));
  for (WaitableEvent& event : ran)
    event.Wait();
}

TEST_F(ThreadPoolInstanceTest, PostTaskAndReplyRunsTheReplyOnTheCaller) {
  Start();
  scoped_refptr<SequencedTaskRunner> caller =
      ThreadPool::CreateSequencedTaskRunner(TaskTraits());
  WaitableEvent reply_ran;
  std::atomic<bool> reply_on_caller{false};
  // The reply goes back to the sequence that made the call, so PostTaskAndReply has to be called
  // from inside a task on that sequence, not from the test thread.
  caller->PostTask(
      FROM_HERE,
      BindOnce(
          [](scoped_refptr<SequencedTaskRunner> caller,
             std::atomic<bool>* on_caller, WaitableEvent* reply_ran) {
            EXPECT_TRUE(ThreadPool::PostTaskAndReply(
                FROM_HERE, BindOnce([] {}),
                BindOnce(
                    [](scoped_refptr<SequencedTaskRunner> caller,
                       std::atomic<bool>* on_caller, WaitableEvent* ran) {
                      // Stored before the signal, so the test thread reads the final value once
                      // its wait returns.
                      on_caller->store(caller->RunsTasksInCurrentSequence());
                      ran->Signal();
                    },
                    caller, on_caller, reply_ran)));
          },
          caller, &reply_on_caller, &reply_ran));
  reply_ran.Wait();
  EXPECT_TRUE(reply_on_caller.load());
}

TEST_F(ThreadPoolInstanceTest, PostTaskAndReplyReportsARefusedPost) {
  Start();
  ThreadPoolInstance::Get()->Shutdown();
  // From a thread with a sequence, where a post that claimed success would
  // promise a reply that never comes.
  Thread thread("Caller");
  ASSERT_TRUE(thread.Start());
  // Starts as true, so the false expected below can come only from the refused post and not from a
  // task that never ran.
  std::atomic<bool> answer{true};
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](std::atomic<bool>* answer) {
                       answer->store(ThreadPool::PostTaskAndReply(
                           FROM_HERE, BindOnce([] { ADD_FAILURE(); }),
                           BindOnce([] { ADD_FAILURE(); })));
                     },
                     &answer));
  // Ensures the posted lambda has stored its answer before the thread stops; it holds a bare
  // pointer to the local.
  thread.FlushForTesting();
  thread.Stop();
  EXPECT_FALSE(answer.load());
}

TEST_F(ThreadPoolImplTest, ParallelRunnerTasksRunAtTheSameTime) {
  StartPool(4);
  scoped_refptr<TaskRunner> runner = pool_->CreateTaskRunner(TaskTraits());
  Barrier barrier;
  for (int i = 0; i < 3; ++i)
    runner->PostTask(FROM_HERE,
                     BindOnce(&Barrier::Enter, Unretained(&barrier)));
  // Returns only when three tasks are inside together, as none can leave before Release. A runner
  // that ran them one after another would hang here instead of failing an expectation.
  barrier.WaitFor(3);
  barrier.Release();
  // The released tasks may still be on their way out of the barrier, which is a local, so they
  // must finish before the body ends.
  pool_->FlushForTesting();
}

// Checks three promises of a sequence with 50 tasks on a pool of four foreground threads: no
// overlap, posting order, and a runner that recognises its own tasks. The flags only ever move to
// the failing value, so one bad task is enough to fail the test.
TEST_F(ThreadPoolImplTest, SequencedRunnerRunsInOrderOneAtATime) {
  StartPool(4);
  scoped_refptr<SequencedTaskRunner> runner =
      pool_->CreateSequencedTaskRunner(TaskTraits());
  EXPECT_FALSE(runner->RunsTasksInCurrentSequence());
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> in_sequence{true};
  Recorder<int> order;
  for (int i = 0; i < 50; ++i) {
    runner->PostTask(
        FROM_HERE,
        BindOnce(
            [](SequencedTaskRunner* runner, std::atomic<int>* running,
               std::atomic<bool>* overlapped, std::atomic<bool>* in_sequence,
               Recorder<int>* order, int i) {
              // fetch_add gives the value before the addition. Anything but 0 means that another
              // task of the same sequence had entered and not yet left.
              if (running->fetch_add(1) != 0)
                overlapped->store(true);
              if (!runner->RunsTasksInCurrentSequence())
                in_sequence->store(false);
              order->Add(i);
              running->fetch_sub(1);
            },
            Unretained(runner.get()), &running, &overlapped, &in_sequence,
            &order, i));
  }
  pool_->FlushForTesting();
  EXPECT_FALSE(overlapped.load());
  EXPECT_TRUE(in_sequence.load());
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i)
    expected[i] = i;
  EXPECT_EQ(expected, order.values());
}

TEST_F(ThreadPoolImplTest, ARunnerDroppedByItsUsersLivesUntilItsTasksRan) {
  StartPool(2);
  Barrier barrier;
  bool second_ran = false;
  {
    // The block ends the test's only reference while work is pending: the first task cannot pass
    // the barrier until Release, so the second is still queued behind it when the reference goes.
    scoped_refptr<SequencedTaskRunner> runner =
        pool_->CreateSequencedTaskRunner(TaskTraits());
    runner->PostTask(FROM_HERE,
                     BindOnce(&Barrier::Enter, Unretained(&barrier)));
    runner->PostTask(
        FROM_HERE,
        BindOnce([](bool* ran) { *ran = SequencedTaskRunnerHandle::IsSet(); },
                 &second_ran));
  }
  barrier.WaitFor(1);
  barrier.Release();
  pool_->FlushForTesting();
  EXPECT_TRUE(second_ran);
}

TEST_F(ThreadPoolImplTest, RunnersHandTheirExecutorToTheirTasks) {
  StartPool(2);
  scoped_refptr<SequencedTaskRunner> sequenced =
      pool_->CreateSequencedTaskRunner(TaskTraits());
  scoped_refptr<SingleThreadTaskRunner> single_thread =
      pool_->CreateSingleThreadTaskRunner(
          TaskTraits(), SingleThreadTaskRunnerThreadMode::DEDICATED);
  scoped_refptr<TaskRunner> parallel = pool_->CreateTaskRunner(TaskTraits());
  // Runs inside a task and asks the current executor for a sequenced runner. Inside a sequenced or
  // single-thread task that must be the very runner the task was posted to. A null expected stands
  // for the parallel case, where the task must find no executor at all.
  auto check = [](scoped_refptr<SequencedTaskRunner> expected,
                  std::atomic<bool>* ok) {
    TaskExecutor* executor = GetTaskExecutorForCurrentThread();
    if (!expected) {
      ok->store(executor == nullptr);
      return;
    }
    ok->store(executor &&
              executor->CreateSequencedTaskRunner(TaskTraits()) == expected);
  };
  std::atomic<bool> sequenced_ok{false}, single_thread_ok{false},
      parallel_ok{false};
  sequenced->PostTask(FROM_HERE, BindOnce(check, sequenced, &sequenced_ok));
  single_thread->PostTask(FROM_HERE,
                          BindOnce(check, single_thread, &single_thread_ok));
  parallel->PostTask(FROM_HERE, BindOnce(check, nullptr, &parallel_ok));
  pool_->FlushForTesting();
  EXPECT_TRUE(sequenced_ok.load());
  EXPECT_TRUE(single_thread_ok.load());
  EXPECT_TRUE(parallel_ok.load());
}

// Uses a plain Thread with no pool. The traits ask for a best-effort, dedicated runner, yet the
// thread's executor must answer with the thread's own runner.
TEST(ThreadExecutorTest, AStartedThreadPostsByTraitsToItsRunner) {
  Thread thread("Executor");
  ASSERT_TRUE(thread.Start());
  std::atomic<bool> posted_to_thread{false};
  WaitableEvent done;
  thread.task_runner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](scoped_refptr<SingleThreadTaskRunner> runner,
             std::atomic<bool>* ok, WaitableEvent* done) {
            TaskExecutor* executor = GetTaskExecutorForCurrentThread();
            // The post is last in the chain, so a failed check before it means done is never
            // signalled and the test hangs. The nested task runs on this same thread, hence after
            // this task and its store, so the flag is final when done.Wait returns.
            ok->store(executor &&
                      executor->CreateSingleThreadTaskRunner(
                          TaskTraits(TaskPriority::BEST_EFFORT),
                          SingleThreadTaskRunnerThreadMode::DEDICATED) ==
                          runner &&
                      executor->PostDelayedTask(
                          FROM_HERE, TaskTraits(),
                          BindOnce(&WaitableEvent::Signal, Unretained(done)),
                          TimeDelta()));
          },
          thread.task_runner(), &posted_to_thread, &done));
  done.Wait();
  EXPECT_TRUE(posted_to_thread.load());
  // The executor belongs to the started thread; the test thread must not see it.
  EXPECT_EQ(nullptr, GetTaskExecutorForCurrentThread());
  thread.Stop();
}

// The worker name and priority each kind of single-thread runner gets.
TEST_F(ThreadPoolImplTest, SingleThreadRunnersGetWorkersByEnvironment) {
  StartPool(2);
  struct Expected {
    TaskTraits traits;
    SingleThreadTaskRunnerThreadMode mode;
    const char* name;
    ThreadPriority priority;
  };
  using Mode = SingleThreadTaskRunnerThreadMode;
  const TaskTraits continue_on_shutdown(
      TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN);
  // The number at the end of a name counts workers in order of creation, across shared and
  // dedicated ones, so the order of the rows matters. Rows one and two share worker 0, and the row
  // with FOREGROUND_REQUIRED comes back to it although it is best effort. The next new worker
  // after 4 is therefore 5, for the first dedicated runner. A row inserted in the middle that
  // makes a worker shifts the numbers after it.
  const Expected kExpected[] = {
      {TaskTraits(), Mode::SHARED, "ThreadPoolSingleThreadSharedForeground0",
       ThreadPriority::NORMAL},
      {TaskTraits(), Mode::SHARED, "ThreadPoolSingleThreadSharedForeground0",
       ThreadPriority::NORMAL},
      {continue_on_shutdown, Mode::SHARED,
       "ThreadPoolSingleThreadSharedForeground1", ThreadPriority::NORMAL},
      {TaskTraits(MayBlock()), Mode::SHARED,
       "ThreadPoolSingleThreadSharedForegroundBlocking2",
       ThreadPriority::NORMAL},
      {TaskTraits(TaskPriority::BEST_EFFORT), Mode::SHARED,
       "ThreadPoolSingleThreadSharedBackground3", ThreadPriority::BACKGROUND},
      {TaskTraits(TaskPriority::BEST_EFFORT, WithBaseSyncPrimitives()),
       Mode::SHARED, "ThreadPoolSingleThreadSharedBackgroundBlocking4",
       ThreadPriority::BACKGROUND},
      {TaskTraits(TaskPriority::BEST_EFFORT, ThreadPolicy::FOREGROUND_REQUIRED),
       Mode::SHARED, "ThreadPoolSingleThreadSharedForeground0",
       ThreadPriority::NORMAL},
      {TaskTraits(), Mode::DEDICATED, "ThreadPoolSingleThreadForeground5",
       ThreadPriority::NORMAL},
      {TaskTraits(TaskPriority::BEST_EFFORT, MayBlock()), Mode::DEDICATED,
       "ThreadPoolSingleThreadBackgroundBlocking6", ThreadPriority::BACKGROUND},
      {TaskTraits(TaskPriority::BEST_EFFORT, MayBlock(),
                  TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN),
       Mode::SHARED, "ThreadPoolSingleThreadSharedBackgroundBlocking7",
       ThreadPriority::BACKGROUND},
  };
  // Makes all runners before posting to any and keeps them to the end, so the numbering follows
  // the table and the dedicated workers stay alive for their turn.
  std::vector<scoped_refptr<SingleThreadTaskRunner>> runners;
  for (const Expected& expected : kExpected)
    runners.push_back(
        pool_->CreateSingleThreadTaskRunner(expected.traits, expected.mode));
  for (size_t i = 0; i < runners.size(); ++i) {
    SCOPED_TRACE(kExpected[i].name);
    std::string name;
    // A priority that no row expects, so a value the task failed to write would not pass by
    // chance.
    ThreadPriority priority = ThreadPriority::REALTIME_AUDIO;
    WaitableEvent ran;
    runners[i]->PostTask(
        FROM_HERE, BindOnce(
                       [](std::string* name, ThreadPriority* priority,
                          WaitableEvent* ran) {
                         *name = PlatformThread::GetName();
                         *priority = PlatformThread::GetCurrentThreadPriority();
                         ran->Signal();
                       },
                       &name, &priority, &ran));
    ran.Wait();
    EXPECT_EQ(kExpected[i].name, name);
    EXPECT_EQ(kExpected[i].priority, priority);
    // The test thread is none of the workers, so each runner has to deny it even just after
    // running a task.
    EXPECT_FALSE(runners[i]->RunsTasksInCurrentSequence());
  }
}

TEST_F(ThreadPoolImplTest, SingleThreadRunnerAnswersForItsThreadBetweenTasks) {
  // Made before Start: posts are accepted and wait for it.
  scoped_refptr<SingleThreadTaskRunner> a = pool_->CreateSingleThreadTaskRunner(
      TaskTraits(), SingleThreadTaskRunnerThreadMode::SHARED);
  scoped_refptr<SingleThreadTaskRunner> b = pool_->CreateSingleThreadTaskRunner(
      TaskTraits(), SingleThreadTaskRunnerThreadMode::SHARED);
  EXPECT_FALSE(a->RunsTasksInCurrentSequence());
  std::atomic<bool> b_answers_in_a{false};
  EXPECT_TRUE(a->PostTask(
      FROM_HERE,
      BindOnce(
          [](scoped_refptr<SingleThreadTaskRunner> b, std::atomic<bool>* ok) {
            ok->store(b->RunsTasksInCurrentSequence());
          },
          b, &b_answers_in_a)));
  // The post was accepted before this point; Start is what lets it run, so the flush belongs after
  // it.
  StartPool(2);
  pool_->FlushForTesting();
  EXPECT_TRUE(b_answers_in_a.load());
}

TEST_F(ThreadPoolImplTest,
       BestEffortWorkRunsOnBackgroundWorkersUnlessRequired) {
  StartPool(2);
  // The pair of best-effort rows differs only in the thread policy, which is enough to move the
  // work from the background group to the foreground group and to change its priority.
  const struct {
    TaskTraits traits;
    const char* name;
    ThreadPriority priority;
  } kCases[] = {
      {TaskTraits(TaskPriority::BEST_EFFORT), "ThreadPoolBackgroundWorker",
       ThreadPriority::BACKGROUND},
      {TaskTraits(TaskPriority::BEST_EFFORT, ThreadPolicy::FOREGROUND_REQUIRED),
       "ThreadPoolForegroundWorker", ThreadPriority::NORMAL},
      {TaskTraits(TaskPriority::USER_VISIBLE), "ThreadPoolForegroundWorker",
       ThreadPriority::NORMAL},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    std::string name;
    ThreadPriority priority = ThreadPriority::REALTIME_AUDIO;
    WaitableEvent ran;
    pool_->PostDelayedTask(FROM_HERE, test_case.traits,
                           BindOnce(
                               [](std::string* name, ThreadPriority* priority,
                                  WaitableEvent* ran) {
                                 *name = PlatformThread::GetName();
                                 *priority =
                                     PlatformThread::GetCurrentThreadPriority();
                                 ran->Signal();
                               },
                               &name, &priority, &ran),
                           TimeDelta());
    // Each case finishes before the next begins, as the task writes to variables that live for one
    // turn of the loop.
    ran.Wait();
    EXPECT_EQ(test_case.name, name);
    EXPECT_EQ(test_case.priority, priority);
  }
}

TEST_F(ThreadPoolImplTest, BackgroundWorkersRunAtNormalPriorityDuringShutdown) {
  StartPool(2);
  ThreadPriority priority = ThreadPriority::REALTIME_AUDIO;
  // Keeps the task from running before Shutdown, when it would run at background priority. The
  // fence is never ended here: shutdown has to run the blocking task in spite of it.
  pool_->BeginBestEffortFence();
  pool_->PostDelayedTask(FROM_HERE,
                         TaskTraits(TaskPriority::BEST_EFFORT,
                                    TaskShutdownBehavior::BLOCK_SHUTDOWN),
                         BindOnce(
                             [](ThreadPriority* priority) {
                               *priority =
                                   PlatformThread::GetCurrentThreadPriority();
                             },
                             &priority),
                         TimeDelta());
  pool_->Shutdown();
  // Shutdown waits for work that blocks it, so the plain variable can be read now. It would still
  // hold its starting value had the task not run.
  EXPECT_EQ(ThreadPriority::NORMAL, priority);
}

// Occupies the single foreground thread, queues three tasks from lowest to highest priority, and
// expects them back in reverse. Plain first-in, first-out order would give the opposite result.
TEST_F(ThreadPoolImplTest, QueuedSourcesRunInPriorityOrder) {
  StartPool(1);
  Barrier barrier;
  pool_->PostDelayedTask(FROM_HERE, TaskTraits(),
                         BindOnce(&Barrier::Enter, Unretained(&barrier)),
                         TimeDelta());
  barrier.WaitFor(1);
  Recorder<TaskPriority> order;
  for (TaskPriority priority :
       {TaskPriority::BEST_EFFORT, TaskPriority::USER_VISIBLE,
        TaskPriority::USER_BLOCKING}) {
    pool_->PostDelayedTask(
        FROM_HERE, TaskTraits(priority, ThreadPolicy::FOREGROUND_REQUIRED),
        BindOnce(&Recorder<TaskPriority>::Add, Unretained(&order), priority),
        TimeDelta());
  }
  barrier.Release();
  pool_->FlushForTesting();
  EXPECT_EQ((std::vector<TaskPriority>{TaskPriority::USER_BLOCKING,
                                       TaskPriority::USER_VISIBLE,
                                       TaskPriority::BEST_EFFORT}),
            order.values());
}

TEST_F(ThreadPoolImplTest, PriorityUpdateReSortsAQueuedSequence) {
  StartPool(1);
  Barrier barrier;
  pool_->PostDelayedTask(FROM_HERE, TaskTraits(),
                         BindOnce(&Barrier::Enter, Unretained(&barrier)),
                         TimeDelta());
  // The only foreground worker must be inside the barrier before anything is posted, or it might
  // run the sequence before its priority is changed.
  barrier.WaitFor(1);
  Recorder<std::string> order;
  // Kept in the foreground group: only its place in the queue changes.
  scoped_refptr<UpdateableSequencedTaskRunner> lowered =
      pool_->CreateUpdateableSequencedTaskRunner(
          TaskTraits(ThreadPolicy::FOREGROUND_REQUIRED));
  lowered->PostTask(FROM_HERE, BindOnce(&Recorder<std::string>::Add,
                                        Unretained(&order), "lowered"));
  pool_->PostDelayedTask(
      FROM_HERE, TaskTraits(TaskPriority::USER_VISIBLE),
      BindOnce(&Recorder<std::string>::Add, Unretained(&order), "visible"),
      TimeDelta());
  // The sequence was queued first. The update has to move it within the queue, behind the
  // user-visible task, and not merely note a new priority for its next turn.
  lowered->UpdatePriority(TaskPriority::BEST_EFFORT);
  barrier.Release();
  pool_->FlushForTesting();
  EXPECT_EQ((std::vector<std::string>{"visible", "lowered"}), order.values());
}

TEST_F(ThreadPoolImplTest, PriorityUpdateMovesASequenceBetweenGroups) {
  StartPool(2);
  pool_->BeginBestEffortFence();
  scoped_refptr<UpdateableSequencedTaskRunner> runner =
      pool_->CreateUpdateableSequencedTaskRunner(
          TaskTraits(TaskPriority::BEST_EFFORT));
  std::string name;
  WaitableEvent ran;
  runner->PostTask(FROM_HERE, BindOnce(
                                  [](std::string* name, WaitableEvent* ran) {
                                    *name = PlatformThread::GetName();
                                    ran->Signal();
                                  },
                                  &name, &ran));
  // Held back by the fence in the background group; raised, it leaves for
  // the foreground group and runs there.
  runner->UpdatePriority(TaskPriority::USER_VISIBLE);
  // Waits while the best-effort fence is still up. If the update had left the sequence in the
  // background group, this wait would never end.
  ran.Wait();
  EXPECT_EQ("ThreadPoolForegroundWorker", name);
  pool_->EndBestEffortFence();
}

// Puts up both kinds of fence and ends them one at a time. Ending the general fence must free the
// ordinary task and leave the best-effort one held.
TEST_F(ThreadPoolImplTest, FencesHoldBackTasksUntilTheyEnd) {
  StartPool(2);
  pool_->BeginFence();
  pool_->BeginBestEffortFence();
  std::atomic<int> user_blocking{0}, best_effort{0};
  pool_->PostDelayedTask(
      FROM_HERE, TaskTraits(),
      BindOnce([](std::atomic<int>* n) { ++*n; }, &user_blocking), TimeDelta());
  pool_->PostDelayedTask(
      FROM_HERE, TaskTraits(TaskPriority::BEST_EFFORT),
      BindOnce([](std::atomic<int>* n) { ++*n; }, &best_effort), TimeDelta());
  // A flush would wait for ever: the tasks are queued, not run.
  EXPECT_TRUE(pool_->NextScheduledRunTimeForTesting().has_value());
  pool_->EndFence();
  // Only the best-effort fence holds now.
  WaitableEvent flushed;
  // Used instead of the blocking flush, which could not return while the best-effort task is held.
  // The callback must stay unrun until that task has finished, so the same event serves for the
  // check before the fence ends and the wait after it.
  pool_->FlushAsyncForTesting(
      BindOnce(&WaitableEvent::Signal, Unretained(&flushed)));
  WaitableEvent probe;
  pool_->PostDelayedTask(FROM_HERE, TaskTraits(),
                         BindOnce(&WaitableEvent::Signal, Unretained(&probe)),
                         TimeDelta());
  probe.Wait();
  EXPECT_EQ(1, user_blocking.load());
  EXPECT_EQ(0, best_effort.load());
  EXPECT_FALSE(flushed.IsSignaled());
  pool_->EndBestEffortFence();
  flushed.Wait();
  EXPECT_EQ(1, best_effort.load());
}

TEST_F(ThreadPoolImplTest, ShutdownRunsBlockingWorkAndDropsTheRest) {
  StartPool(2);
  // Queued behind a fence so that none has run when shutdown starts.
  pool_->BeginFence();
  std::atomic<int> continue_ran{0}, skip_ran{0}, block_ran{0};
  auto count = [](std::atomic<int>* n) { ++*n; };
  for (int i = 0; i < 3; ++i) {
    pool_->PostDelayedTask(
        FROM_HERE, TaskTraits(TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN),
        BindOnce(count, &continue_ran), TimeDelta());
    pool_->PostDelayedTask(FROM_HERE,
                           TaskTraits(TaskShutdownBehavior::SKIP_ON_SHUTDOWN),
                           BindOnce(count, &skip_ran), TimeDelta());
    pool_->PostDelayedTask(FROM_HERE,
                           TaskTraits(TaskShutdownBehavior::BLOCK_SHUTDOWN),
                           BindOnce(count, &block_ran), TimeDelta());
  }
  // Delayed work of any kind never runs once shutdown starts.
  pool_->PostDelayedTask(FROM_HERE,
                         TaskTraits(TaskShutdownBehavior::BLOCK_SHUTDOWN),
                         BindOnce(count, &block_ran), TimeDelta::FromHours(1));
  // Called with the fence still up, so the three blocking tasks must get through it while the
  // other six undelayed tasks are dropped.
  pool_->Shutdown();
  EXPECT_EQ(0, continue_ran.load());
  EXPECT_EQ(0, skip_ran.load());
  EXPECT_EQ(3, block_ran.load());

  // After shutdown only... nothing: shutdown is complete.
  for (TaskShutdownBehavior behavior :
       {TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN,
        TaskShutdownBehavior::SKIP_ON_SHUTDOWN,
        TaskShutdownBehavior::BLOCK_SHUTDOWN}) {
    EXPECT_FALSE(pool_->PostDelayedTask(FROM_HERE, TaskTraits(behavior),
                                        BindOnce([] { ADD_FAILURE(); }),
                                        TimeDelta()));
  }
  // A second call returns at once.
  pool_->Shutdown();
  // Pairs with the BeginFence above; ending a fence has to work on a pool that is already shut
  // down.
  pool_->EndFence();
}

// Has one skip task and one continue task running when shutdown is asked for. The first must
// finish before Shutdown returns, while the second may stay blocked past it.
TEST_F(ThreadPoolImplTest, ShutdownWaitsForRunningSkipButNotContinueTasks) {
  StartPool(4);
  Barrier continue_barrier;
  Barrier skip_barrier;
  std::atomic<bool> skip_done{false};
  pool_->PostDelayedTask(
      FROM_HERE, TaskTraits(TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN),
      BindOnce(&Barrier::Enter, Unretained(&continue_barrier)), TimeDelta());
  pool_->PostDelayedTask(FROM_HERE,
                         TaskTraits(TaskShutdownBehavior::SKIP_ON_SHUTDOWN),
                         BindOnce(
                             [](Barrier* barrier, std::atomic<bool>* done) {
                               barrier->Enter();
                               done->store(true);
                             },
                             &skip_barrier, &skip_done),
                         TimeDelta());
  // Both tasks must have started before the shutdown thread does, since a skip task that is still
  // queued would be dropped and not waited for.
  continue_barrier.WaitFor(1);
  skip_barrier.WaitFor(1);

  std::atomic<bool> skip_done_when_shutdown_returned{false};
  // Shutdown may block until the skip task ends, and it is the test thread that lets that task go,
  // so the call needs a thread of its own.
  test::ClosureThread shutdown(BindOnce(
      [](ThreadPoolImpl* pool, std::atomic<bool>* done,
         std::atomic<bool>* result) {
        pool->Shutdown();
        // Samples the flag right after Shutdown returns. Reading it later on the test thread would
        // also accept a skip task that finished after the return.
        result->store(done->load());
      },
      Unretained(pool_.get()), &skip_done, &skip_done_when_shutdown_returned));
  shutdown.Start();
  skip_barrier.Release();
  shutdown.Join();
  EXPECT_TRUE(skip_done_when_shutdown_returned.load());
  // The continue task is still blocked: shutdown did not wait for it.
  continue_barrier.Release();
  // The barriers outlive the tasks that wait on them.
  pool_->JoinForTesting();
}

TEST_F(ThreadPoolImplTest, FlushWaitsForQueuedAndRunningTasks) {
  StartPool(2);
  std::atomic<int> runs{0};
  scoped_refptr<SequencedTaskRunner> runner =
      pool_->CreateSequencedTaskRunner(TaskTraits());
  for (int i = 0; i < 20; ++i)
    runner->PostTask(FROM_HERE,
                     BindOnce([](std::atomic<int>* n) { ++*n; }, &runs));
  pool_->FlushForTesting();
  EXPECT_EQ(20, runs.load());
  bool flushed = false;
  // With nothing left to wait for, the callback has to run inside the call itself: the next line
  // reads a plain bool with no wait between.
  pool_->FlushAsyncForTesting(BindOnce([](bool* f) { *f = true; }, &flushed));
  EXPECT_TRUE(flushed);
}

TEST(ThreadPoolBestEffortSwitchTest, BestEffortTasksWaitForShutdown) {
  // Must come before the pool is made, because the pool keeps the state of the switch in a const
  // member set by its constructor.
  test::ScopedSwitchForTesting scoped_switch(switches::kDisableBestEffortTasks);
  ThreadPoolImpl pool("");
  pool.Start(ThreadPoolInstance::InitParams(2));
  std::atomic<int> blocking_ran{0}, skip_ran{0};
  pool.PostDelayedTask(
      FROM_HERE,
      TaskTraits(TaskPriority::BEST_EFFORT,
                 TaskShutdownBehavior::BLOCK_SHUTDOWN),
      BindOnce([](std::atomic<int>* n) { ++*n; }, &blocking_ran), TimeDelta());
  pool.PostDelayedTask(FROM_HERE, TaskTraits(TaskPriority::BEST_EFFORT),
                       BindOnce([](std::atomic<int>* n) { ++*n; }, &skip_ran),
                       TimeDelta());
  WaitableEvent foreground;
  pool.PostDelayedTask(
      FROM_HERE, TaskTraits(),
      BindOnce(&WaitableEvent::Signal, Unretained(&foreground)), TimeDelta());
  // Shows that the pool is running ordinary work, so the best-effort tasks are held by the switch
  // and not by a pool that failed to start.
  foreground.Wait();
  EXPECT_EQ(0, blocking_ran.load());
  pool.Shutdown();
  // Shutdown lifts the hold for the task that blocks it and drops the other, which has the default
  // shutdown behaviour.
  EXPECT_EQ(1, blocking_ran.load());
  EXPECT_EQ(0, skip_ran.load());
  // This pool is a local with no fixture behind it, and a started pool may be destroyed only after
  // a join.
  pool.JoinForTesting();
}

// Posts the 20 ms task first and the 5 ms task second to one sequence. The recorded order must be
// 1, 2: a delayed task joins the sequence when it ripens, not when it is posted. Waiting on the
// later task alone is enough, as the earlier one has run by then.
TEST_F(ThreadPoolImplTest, DelayedTasksRipenOnTheServiceThread) {
  StartPool(2);
  Recorder<int> order;
  WaitableEvent last_ran;
  scoped_refptr<SequencedTaskRunner> runner =
      pool_->CreateSequencedTaskRunner(TaskTraits());
  runner->PostDelayedTask(FROM_HERE,
                          BindOnce(
                              [](Recorder<int>* order, WaitableEvent* ran) {
                                order->Add(2);
                                ran->Signal();
                              },
                              &order, &last_ran),
                          TimeDelta::FromMilliseconds(20));
  runner->PostDelayedTask(FROM_HERE,
                          BindOnce(&Recorder<int>::Add, Unretained(&order), 1),
                          TimeDelta::FromMilliseconds(5));
  last_ran.Wait();
  EXPECT_EQ((std::vector<int>{1, 2}), order.values());
}

TEST_F(ThreadPoolImplTest, DefaultParamsGiveAtLeastThreeForegroundThreads) {
  pool_->StartWithDefaultParams();
  EXPECT_EQ(
      std::max(3, SysInfo::NumberOfProcessors() - 1),
      pool_->GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated(TaskTraits()));
  EXPECT_EQ(2, pool_->GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated(
                   TaskTraits(TaskPriority::BEST_EFFORT)));
}

TEST_F(ThreadPoolImplTest, AllTasksUserBlockingAppliesToLaterPostsOnly) {
  // Traits are adjusted when a runner is made, so this one keeps BEST_EFFORT although its task is
  // posted after the feature is on and the pool has started.
  scoped_refptr<SequencedTaskRunner> before =
      pool_->CreateSequencedTaskRunner(TaskTraits(TaskPriority::BEST_EFFORT));
  test::ScopedFeatureListForTesting features("AllTasksUserBlocking");
  StartPool(2);
  scoped_refptr<SequencedTaskRunner> after =
      pool_->CreateSequencedTaskRunner(TaskTraits(TaskPriority::BEST_EFFORT));
  std::string before_name, after_name;
  before->PostTask(
      FROM_HERE,
      BindOnce([](std::string* name) { *name = PlatformThread::GetName(); },
               &before_name));
  after->PostTask(
      FROM_HERE,
      BindOnce([](std::string* name) { *name = PlatformThread::GetName(); },
               &after_name));
  pool_->FlushForTesting();
  EXPECT_EQ("ThreadPoolBackgroundWorker", before_name);
  EXPECT_EQ("ThreadPoolForegroundWorker", after_name);
  // The feature override is a local and ends with the body, before the fixture would join, so the
  // pool's threads are stopped while it still holds. The fixture's later join finds the work done.
  pool_->JoinForTesting();
}

TEST_F(ThreadPoolImplTest, NativeGroupTakesOverQueuedSourcesAndRunsThem) {
  WaitableEvent ran;
  std::string name;
  // Queued before Start, in the group the native one replaces.
  pool_->PostDelayedTask(FROM_HERE, TaskTraits(),
                         BindOnce(
                             [](std::string* name, WaitableEvent* ran) {
                               *name = PlatformThread::GetName();
                               ran->Signal();
                             },
                             &name, &ran),
                         TimeDelta());
  test::ScopedFeatureListForTesting features("UseNativeThreadPool");
  StartPool(2);
  ran.Wait();
  // A negative check: the threads of the native group do not carry the name the pool gives its own
  // foreground workers.
  EXPECT_NE("ThreadPoolForegroundWorker", name);
  std::atomic<int> runs{0};
  for (int i = 0; i < 100; ++i) {
    pool_->PostDelayedTask(FROM_HERE, TaskTraits(),
                           BindOnce([](std::atomic<int>* n) { ++*n; }, &runs),
                           TimeDelta());
  }
  pool_->FlushForTesting();
  EXPECT_EQ(100, runs.load());
  pool_->JoinForTesting();
}

TEST_F(ThreadPoolImplTest, ForegroundWorkersAreWatchedForHangs) {
  // Exists before the pool starts its workers and, being a local, dies before the fixture's
  // destructor. That is why the pool is joined and freed explicitly at the end of the body.
  HangWatcher hang_watcher;
  StartPool(2);
  struct Seen {
    std::atomic<bool> watched{false};
    std::atomic<int64_t> deadline_us{0};
  };
  Seen foreground, background;
  // Runs on a worker and looks up that thread's hang-watch state. A null state means that the
  // thread is not watched. Otherwise the time left is stored in microseconds, measured from now to
  // the deadline.
  const auto look = [](Seen* seen, WaitableEvent* ran) {
    auto* state =
        internal::HangWatchState::GetHangWatchStateForCurrentThread()->Get();
    seen->watched.store(state != nullptr);
    if (state)
      seen->deadline_us.store(
          (state->GetDeadline() - TimeTicks::Now()).InMicroseconds());
    ran->Signal();
  };
  WaitableEvent foreground_ran, background_ran;
  pool_->PostDelayedTask(FROM_HERE, TaskTraits(),
                         BindOnce(look, &foreground, &foreground_ran),
                         TimeDelta());
  pool_->PostDelayedTask(FROM_HERE, TaskTraits(TaskPriority::BEST_EFFORT),
                         BindOnce(look, &background, &background_ran),
                         TimeDelta());
  foreground_ran.Wait();
  // Needed although the background task is expected to change nothing: watched starts as false, so
  // without this wait the check below would pass even if the task had not run.
  background_ran.Wait();
  EXPECT_TRUE(foreground.watched.load());
  // Each turn arms a 10 s deadline.
  EXPECT_GT(foreground.deadline_us.load(), 0);
  // The deadline was set before the task looked, so the time left is at most 10,000,000
  // microseconds and a little less in practice.
  EXPECT_LE(foreground.deadline_us.load(),
            TimeDelta::FromSeconds(10).InMicroseconds());
  EXPECT_FALSE(background.watched.load());
  pool_->JoinForTesting();
  pool_.reset();
}

// What an object-runtime message answers, for the autorelease test.
uintptr_t Send(id receiver, const char* selector) {
  // objc_msgSend has to be called through a pointer with the signature of the method it reaches,
  // hence the cast. The word-sized result carries an object pointer or a count; for messages that
  // return nothing, callers ignore it.
  return reinterpret_cast<uintptr_t (*)(id, SEL)>(objc_msgSend)(
      receiver, sel_registerName(selector));
}

TEST_F(ThreadPoolImplTest, EachWorkerTurnDrainsAnAutoreleasePool) {
  StartPool(2);
  // A dedicated runner puts both tasks on one thread. Autorelease pools belong to a thread, so on
  // another worker the second task could not tell whether the first one's pool had been drained in
  // between.
  scoped_refptr<SingleThreadTaskRunner> runner =
      pool_->CreateSingleThreadTaskRunner(
          TaskTraits(), SingleThreadTaskRunnerThreadMode::DEDICATED);
  id object = reinterpret_cast<id>(Send(
      objc_alloc(objc_getClass("NSObject")), "init"));
  // One reference for the test, one handed to the task's pool.
  Send(object, "retain");
  // The object has two references here, one from its allocation and one from retain. Autorelease
  // gives one of them up, but only when the enclosing pool drains. If that happens at the end of
  // this turn, the next task counts 1; if it does not, it counts 2.
  runner->PostTask(FROM_HERE, BindOnce([](id object) {
                     Send(object, "autorelease");
                   },
                   object));
  uintptr_t count_in_next_task = 0;
  WaitableEvent ran;
  runner->PostTask(FROM_HERE, BindOnce(
                                  [](id object, uintptr_t* count,
                                     WaitableEvent* ran) {
                                    *count = Send(object, "retainCount");
                                    ran->Signal();
                                  },
                                  object, &count_in_next_task, &ran));
  ran.Wait();
  EXPECT_EQ(1u, count_in_next_task);
  // Gives up the test's own reference, the last one left.
  Send(object, "release");
}

TEST_F(ThreadPoolImplTest, TasksWatchDescriptorsThroughTheServiceThread) {
  StartPool(2);
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  struct Watch {
    std::unique_ptr<FileDescriptorWatcher::Controller> controller;
    WaitableEvent readable;
  } watch;
  scoped_refptr<SequencedTaskRunner> runner =
      pool_->CreateSequencedTaskRunner(TaskTraits(MayBlock()));
  runner->PostTask(
      FROM_HERE, BindOnce(
                     [](Watch* watch, int fd) {
                       // The watch is set up inside a task, as it belongs to the sequence that
                       // creates it. The byte written below is never read, so the descriptor stays
                       // readable and the callback has to bear being run more than once.
                       watch->controller = FileDescriptorWatcher::WatchReadable(
                           fd, BindRepeating(&WaitableEvent::Signal,
                                             Unretained(&watch->readable)));
                     },
                     &watch, fds[0]));
  // Makes sure that the watch is in place before the pipe has anything to read.
  pool_->FlushForTesting();
  ASSERT_EQ(1, write(fds[1], "x", 1));
  watch.readable.Wait();
  // The controller goes on its own sequence.
  runner->PostTask(FROM_HERE, BindOnce([](Watch* watch) {
                                watch->controller.reset();
                              },
                              &watch));
  // The watch must be gone before the descriptors are closed, or it would be left on a number the
  // system can hand out again.
  pool_->FlushForTesting();
  close(fds[0]);
  close(fds[1]);
}

// Events of the pool's categories, captured as the trace log adds them.
Recorder<std::string>* g_trace_events = nullptr;

// Installed in place of the trace log's own way of adding events, so it can be called on any
// thread that traces. It keeps the two run-task events and turns each into one line of text: the
// name, then a space, the argument's name, an equals sign and its value as JSON for each argument.
void CaptureEvent(trace_event::TraceEvent* event,
                  bool thread_will_flush,
                  trace_event::TraceEventHandle* handle) {
  if (strcmp(event->name(), "ThreadPool_RunTask") != 0 &&
      strcmp(event->name(), "ThreadPool_TaskInfo") != 0) {
    return;
  }
  std::string text = event->name();
  for (size_t i = 0; i < event->arg_size(); ++i) {
    text += std::string(" ") + event->arg_name(i) + "=";
    event->arg_value(i).AppendAsJSON(event->arg_type(i), &text);
  }
  g_trace_events->Add(text);
}

TEST_F(ThreadPoolImplTest, RunTaskEventsCarryTheTasksOrigin) {
  Recorder<std::string> events;
  // Set before the override is installed and cleared after it is removed, since CaptureEvent uses
  // the pointer without a check.
  g_trace_events = &events;
  trace_event::TraceLog* log = trace_event::TraceLog::GetInstance();
  log->SetAddTraceEventOverrides(&CaptureEvent, nullptr, nullptr);
  log->SetEnabled(trace_event::TraceConfig("toplevel,thread_pool", ""),
                  trace_event::TraceLog::RECORDING);
  StartPool(2);
  // Kept in a variable so that the expected text is built from the same location the task was
  // posted with.
  const Location posted_from = FROM_HERE;
  pool_->PostDelayedTask(posted_from, TaskTraits(TaskPriority::USER_VISIBLE),
                         BindOnce([] {}), TimeDelta());
  pool_->FlushForTesting();
  // Workers have stopped adding events by the time tracing is turned off and the override removed;
  // events is a local they write to.
  pool_->JoinForTesting();
  log->SetDisabled();
  log->SetAddTraceEventOverrides(nullptr, nullptr, nullptr);
  trace_event::TraceLog::ResetForTesting();
  g_trace_events = nullptr;

  const std::vector<std::string> seen = events.values();
  // One task must leave exactly two events, the run event first and the info event second.
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(std::string("ThreadPool_RunTask src_file=\"") +
                posted_from.file_name() + "\" src_func=\"" +
                posted_from.function_name() + "\"",
            seen[0]);
  // A one-task sequence has a token of its own too.
  const std::string info_prefix =
      R"(ThreadPool_TaskInfo task_info={"execution_mode":"parallel",)"
      R"("sequence_token":)";
  const std::string info_suffix = R"(,"task_priority":"USER_VISIBLE"})";
  EXPECT_EQ(0u, seen[1].find(info_prefix)) << seen[1];
  // The token between prefix and suffix varies from run to run, so the two ends are checked apart.
  // For a text of 120 characters and a suffix of 35, the last match must start at 85, which means
  // that nothing follows it.
  EXPECT_EQ(seen[1].size() - info_suffix.size(), seen[1].rfind(info_suffix))
      << seen[1];
}

TEST_F(ThreadPoolImplTest, HeartbeatReportsWorkersAndProbeLatency) {
  // Comes before the pool, so that the pool's histograms are registered here and not mixed with
  // counts from other tests.
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  ThreadPoolInstance::Create("Beat");
  ServiceThread::SetHeartbeatIntervalForTesting(TimeDelta::FromMilliseconds(1));
  WaitableEvent probe_ran;
  const auto signal = [](WaitableEvent* event, HistogramBase::Sample) {
    event->Signal();
  };
  // Callbacks are set for all three priorities because the test does not fix which one a probe
  // uses. The first latency sample at any of them ends the wait.
  for (const char* priority :
       {"BackgroundTaskPriority", "UserVisibleTaskPriority",
        "UserBlockingTaskPriority"}) {
    StatisticsRecorder::SetCallback(
        std::string("ThreadPool.HeartbeatLatencyMicroseconds.Beat.") + priority,
        BindRepeating(signal, Unretained(&probe_ran)));
  }
  ThreadPoolInstance::Get()->Start(ThreadPoolInstance::InitParams(2));
  probe_ran.Wait();
  // The callbacks hold the bare address of probe_ran, so the pool has to go before that local
  // does. The interval is static state and is put back afterwards, so that later pools do not beat
  // every millisecond.
  ThreadPoolInstance::Set(nullptr);
  ServiceThread::SetHeartbeatIntervalForTesting(TimeDelta());
  HistogramBase* workers = StatisticsRecorder::FindHistogram(
      "ThreadPool.NumWorkers.Beat.Foreground");
  ASSERT_TRUE(workers);
  // A lower bound, because the number of beats before the pool is taken down depends on timing.
  EXPECT_GE(workers->SnapshotSamples()->TotalCount(), 1);
}

TEST(ThreadPoolJankTest, TheNextWindowIsScheduledSixtySecondsAhead) {
  ThreadPoolInstance::Create("");
  auto* pool = static_cast<ThreadPoolImpl*>(ThreadPoolInstance::Get());
  pool->Start(ThreadPoolInstance::InitParams(2));
  // The call reads the clock at some unknown moment between before and after, so the expected time
  // is given as a range. If it started at 100 s and ended at 101 s, the next run must lie from 160
  // s to 161 s. A pool with unfinished work would answer with the current time and miss the lower
  // bound.
  const TimeTicks before = TimeTicks::Now();
  IOJankMonitoringWindow::SetReportingCallback(BindRepeating([](int, int) {}));
  const TimeTicks after = TimeTicks::Now();
  std::optional<TimeTicks> next = pool->NextScheduledRunTimeForTesting();
  ASSERT_TRUE(next.has_value());
  EXPECT_GE(*next, before + TimeDelta::FromSeconds(60));
  EXPECT_LE(*next, after + TimeDelta::FromSeconds(60));
  // Monitoring is process-wide and has a task pending in this pool, so it is cancelled while the
  // pool still exists.
  IOJankMonitoringWindow::CancelMonitoringForTesting();
  ThreadPoolInstance::Set(nullptr);
}

TEST(ThreadPoolJankTest, WithoutAPoolTheTurnOverPostIsRefusedQuietly) {
  // The case under test is the missing pool, so an instance left over from another test must stop
  // it here.
  ASSERT_EQ(nullptr, ThreadPoolInstance::Get());
  IOJankMonitoringWindow::SetReportingCallback(BindRepeating([](int, int) {}));
  // With no pool to take the post for the next window, the call must still return true and not
  // crash.
  EXPECT_TRUE(IOJankMonitoringWindow::MonitorNextJankWindowIfNecessary(
      TimeTicks::Now()));
  IOJankMonitoringWindow::CancelMonitoringForTesting();
}

TEST(ThreadPoolInstanceLifetimeTest, ReplacedPoolsRunnersRefuseAndNewOnesWork) {
  ThreadPoolInstance::Create("");
  ThreadPoolInstance::Get()->Start(ThreadPoolInstance::InitParams(2));
  ThreadPoolInstance* first = ThreadPoolInstance::Get();
  scoped_refptr<TaskRunner> old_parallel =
      ThreadPool::CreateTaskRunner(TaskTraits());
  scoped_refptr<SequencedTaskRunner> old_sequenced =
      ThreadPool::CreateSequencedTaskRunner(TaskTraits());
  scoped_refptr<SingleThreadTaskRunner> old_single_thread =
      ThreadPool::CreateSingleThreadTaskRunner(TaskTraits());
  // Started and never joined: Create joins it before freeing it.
  Barrier barrier;
  // Gets a worker of the first pool going, so that Create has a real thread to join. The task may
  // still be leaving the barrier when the pool is replaced, and the barrier outlives it.
  ThreadPool::PostTask(FROM_HERE,
                       BindOnce(&Barrier::Enter, Unretained(&barrier)));
  barrier.WaitFor(1);
  barrier.Release();
  ThreadPoolInstance::Create("");
  EXPECT_NE(nullptr, ThreadPoolInstance::Get());
  (void)first;
  ThreadPoolInstance::Get()->Start(ThreadPoolInstance::InitParams(2));

  // The old runners never reach the new pool.
  EXPECT_FALSE(
      old_parallel->PostTask(FROM_HERE, BindOnce([] { ADD_FAILURE(); })));
  EXPECT_FALSE(
      old_sequenced->PostTask(FROM_HERE, BindOnce([] { ADD_FAILURE(); })));
  EXPECT_FALSE(
      old_single_thread->PostTask(FROM_HERE, BindOnce([] { ADD_FAILURE(); })));
  // The worker behind this runner is gone, and the question must still have an answer.
  EXPECT_FALSE(old_single_thread->RunsTasksInCurrentSequence());

  // The freeing of the old pool did not switch the new pool's runners off.
  WaitableEvent ran[3];
  // These runners are made after the old pool was freed. One of each kind is tried, since each has
  // to be tied to the new pool for its post to be accepted.
  EXPECT_TRUE(ThreadPool::CreateTaskRunner(TaskTraits())
                  ->PostTask(FROM_HERE, BindOnce(&WaitableEvent::Signal,
                                                 Unretained(&ran[0]))));
  EXPECT_TRUE(ThreadPool::CreateSequencedTaskRunner(TaskTraits())
                  ->PostTask(FROM_HERE, BindOnce(&WaitableEvent::Signal,
                                                 Unretained(&ran[1]))));
  EXPECT_TRUE(ThreadPool::CreateSingleThreadTaskRunner(TaskTraits())
                  ->PostTask(FROM_HERE, BindOnce(&WaitableEvent::Signal,
                                                 Unretained(&ran[2]))));
  for (WaitableEvent& event : ran)
    event.Wait();
  ThreadPoolInstance::Set(nullptr);
  EXPECT_EQ(nullptr, ThreadPoolInstance::Get());
}

TEST_F(ThreadPoolImplTest, ADedicatedWorkerGoesWithItsRunner) {
  StartPool(2);
  scoped_refptr<SingleThreadTaskRunner> runner =
      pool_->CreateSingleThreadTaskRunner(
          TaskTraits(), SingleThreadTaskRunnerThreadMode::DEDICATED);
  WaitableEvent ran;
  runner->PostTask(FROM_HERE,
                   BindOnce(&WaitableEvent::Signal, Unretained(&ran)));
  ran.Wait();
  // Drops the test's reference after the task has signalled. The worker exists for this runner
  // alone, so it has nothing left to serve.
  runner = nullptr;
  // Its worker was told to exit; the pool goes on.
  WaitableEvent other;
  // The runner is a temporary whose reference ends with this statement, possibly before its task
  // has begun. The wait below shows that a task already accepted still runs.
  pool_
      ->CreateSingleThreadTaskRunner(
          TaskTraits(), SingleThreadTaskRunnerThreadMode::DEDICATED)
      ->PostTask(FROM_HERE,
                 BindOnce(&WaitableEvent::Signal, Unretained(&other)));
  other.Wait();
}

}  // namespace
}  // namespace internal
}  // namespace base
