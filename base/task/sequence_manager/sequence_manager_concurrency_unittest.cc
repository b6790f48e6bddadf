// Sequence managers, queues, loops and pumps used from several threads.
// These tests also run under ThreadSanitizer.

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/message_pump_default.h"
#include "base/pending_task.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/common/task_annotator.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/atomic_flag_set.h"
#include "base/task/sequence_manager/operations_controller.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/test/sequence_manager_test_base.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {
namespace sequence_manager {
namespace {

std::unique_ptr<SequenceManager> CreateManagerWithDefaultPump() {
  return CreateSequenceManagerOnCurrentThreadWithPump(
      MessagePump::Create(MessagePumpType::DEFAULT),
      SequenceManager::Settings::Builder().Build());
}

// A thread that runs its own sequence manager and loop until Stop. Tests
// post to its "work" queue; the loop itself is driven through another.
class LoopThread {
 public:
  // Returns once the new thread has filled queue_, quit_ and runner_. Waiting for `started` orders
  // those writes before the creating thread's reads, so the accessors need no lock; nothing
  // assigns the fields afterwards.
  LoopThread() {
    WaitableEvent started;
    thread_ = std::thread([this, &started] {
      std::unique_ptr<SequenceManager> manager = CreateManagerWithDefaultPump();
      scoped_refptr<TaskQueue> default_queue =
          manager->CreateTaskQueue(TaskQueue::Spec("default_tq"));
      manager->SetDefaultTaskRunner(default_queue->GetTaskRunner());
      queue_ = manager->CreateTaskQueue(TaskQueue::Spec("work"));
      RunLoop run_loop;
      quit_ = run_loop.QuitClosure();
      runner_ = queue_->GetTaskRunner();
      started.Signal();
      // Blocks until the quit closure runs. The queues are shut down after it while the manager
      // still lives: it is a local of this lambda and goes when the lambda ends, before queue_
      // does.
      run_loop.Run();
      queue_->ShutdownTaskQueue();
      default_queue->ShutdownTaskQueue();
    });
    started.Wait();
  }

  ~LoopThread() { Stop(); }

  void Stop() {
    // A joined thread is no longer joinable, so a second Stop does nothing: tests call Stop early
    // to read their results, and the destructor calls it again.
    if (!thread_.joinable())
      return;
    quit_.Run();
    thread_.join();
  }

  const scoped_refptr<SingleThreadTaskRunner>& runner() const {
    return runner_;
  }
  const scoped_refptr<TaskQueue>& queue() const { return queue_; }

 private:
  std::thread thread_;
  scoped_refptr<TaskQueue> queue_;
  scoped_refptr<SingleThreadTaskRunner> runner_;
  RepeatingClosure quit_;
};

// Gives each test a manager bound to the test's own thread, with one default queue. The tests run
// their loops on that thread and reach the queue from others through runner_.
class SequenceManagerConcurrencyTest : public testing::Test {
 public:
  SequenceManagerConcurrencyTest() {
    manager_ = CreateManagerWithDefaultPump();
    queue_ = manager_->CreateTaskQueue(TaskQueue::Spec("default_tq"));
    manager_->SetDefaultTaskRunner(queue_->GetTaskRunner());
    runner_ = queue_->GetTaskRunner();
  }

  ~SequenceManagerConcurrencyTest() override { queue_->ShutdownTaskQueue(); }

  std::unique_ptr<SequenceManager> manager_;
  scoped_refptr<TaskQueue> queue_;
  scoped_refptr<SingleThreadTaskRunner> runner_;
};

// Four threads post 5,000 numbered tasks each, 20,000 in all. Order is checked per poster: tasks
// of different threads may mix freely, but index 7 of one thread must be the next of that thread
// to run after its index 6. next_expected and remaining need no lock, because the tasks touch them
// on the loop's thread alone.
TEST_F(SequenceManagerConcurrencyTest,
       PostsFromManyThreadsAllRunInEachPostersOrder) {
  constexpr int kThreads = 4;
  constexpr int kTasksPerThread = 5000;
  std::vector<int> next_expected(kThreads, 0);
  int remaining = kThreads * kTasksPerThread;
  RunLoop run_loop;
  auto on_task = [&](int thread, int index) {
    EXPECT_EQ(next_expected[thread], index);
    next_expected[thread] = index + 1;
    if (--remaining == 0)
      run_loop.Quit();
  };

  std::vector<std::thread> posters;
  for (int thread = 0; thread < kThreads; ++thread) {
    posters.emplace_back([&, thread] {
      for (int index = 0; index < kTasksPerThread; ++index) {
        ASSERT_TRUE(
            runner_->PostTask(FROM_HERE, BindOnce(on_task, thread, index)));
      }
    });
  }
  run_loop.Run();
  for (std::thread& poster : posters)
    poster.join();
  EXPECT_EQ(0, remaining);
}

// The delays go from 0 to 49 * 20 = 980 microseconds, so some tasks may already be due when the
// loop gets them and others not. Their order is not checked, just that all 50 run.
TEST_F(SequenceManagerConcurrencyTest,
       DelayedPostsFromAnotherThreadRunOnTheLoop) {
  constexpr int kTasks = 50;
  int ran = 0;
  RunLoop run_loop;
  std::thread poster([&] {
    for (int i = 0; i < kTasks; ++i) {
      runner_->PostDelayedTask(FROM_HERE, BindOnce([&] {
                                 if (++ran == kTasks)
                                   run_loop.Quit();
                               }),
                               TimeDelta::FromMicroseconds(i * 20));
    }
  });
  run_loop.Run();
  poster.join();
  EXPECT_EQ(kTasks, ran);
}

// A lost wake-up shows as a hang in Run, not as a failed expectation, because the posted quit
// closure is the one thing that ends the loop.
TEST_F(SequenceManagerConcurrencyTest, PostFromAnotherThreadWakesAnIdleLoop) {
  WaitableEvent loop_running;
  runner_->PostTask(
      FROM_HERE, BindOnce(&WaitableEvent::Signal, Unretained(&loop_running)));
  RunLoop run_loop;
  std::thread poster([&] {
    loop_running.Wait();
    // The loop has run out of work and waits in its pump: this post alone
    // must wake it.
    runner_->PostTask(FROM_HERE, run_loop.QuitClosure());
  });
  run_loop.Run();
  poster.join();
}

// Quits two loops from another thread: run_loop while it runs, and quit_by_closure perhaps before
// its Run has begun, as nothing orders the two threads there. Run must return either way, or the
// test hangs.
TEST_F(SequenceManagerConcurrencyTest, QuitFromAnotherThreadReachesTheLoop) {
  RunLoop run_loop;
  RunLoop quit_by_closure;
  WaitableEvent first_running;
  runner_->PostTask(
      FROM_HERE, BindOnce(&WaitableEvent::Signal, Unretained(&first_running)));
  std::thread quitter([&] {
    first_running.Wait();
    run_loop.Quit();
    quit_by_closure.QuitClosure().Run();
  });
  run_loop.Run();
  quit_by_closure.Run();
  quitter.join();
}

// Every closure handed to a runner is destroyed exactly once: run, dropped
// at unregistration, or refused.
TEST_F(SequenceManagerConcurrencyTest,
       PostersRacingUnregistrationLoseNoClosure) {
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> ran{0};
  // Counts its own destruction. Each closure owns one, so the count goes up when the closure dies,
  // whether or not it ran.
  struct Counted {
    explicit Counted(std::atomic<int>* destroyed) : destroyed(destroyed) {}
    ~Counted() { destroyed->fetch_add(1); }
    std::atomic<int>* destroyed;
  };
  scoped_refptr<TaskQueue> doomed =
      manager_->CreateTaskQueue(TaskQueue::Spec("doomed"));
  scoped_refptr<SingleThreadTaskRunner> doomed_runner = doomed->GetTaskRunner();
  std::atomic<bool> refused{false};
  // Lets the posters out of their throttle. After the shutdown `ran` stops growing, so with 1,600
  // created and 1,000 run they would otherwise yield for ever and not reach the refused post that
  // ends them.
  std::atomic<bool> shut_down{false};
  std::vector<std::thread> posters;
  for (int thread = 0; thread < 3; ++thread) {
    posters.emplace_back([&] {
      while (true) {
        // Keeps the queue short: the loop runs slower than three posters.
        while (created.load() - ran.load() > 500 && !shut_down.load())
          PlatformThread::YieldCurrentThread();
        // Counted before the post, since the closure may run and die on the loop's thread before
        // PostTask returns.
        created.fetch_add(1);
        const bool accepted = doomed_runner->PostTask(
            FROM_HERE, BindOnce(
                           [](std::atomic<int>* ran, Counted*) {
                             if (ran->fetch_add(1) + 1 == 1000)
                               RunLoop::QuitCurrentDeprecated();
                           },
                           &ran, Owned(new Counted(&destroyed))));
        if (!accepted) {
          refused.store(true);
          return;
        }
      }
    });
  }
  RunLoop().Run();
  doomed->ShutdownTaskQueue();
  shut_down.store(true);
  for (std::thread& poster : posters)
    poster.join();
  // A poster leaves its loop at a refusal and nowhere else, so after the joins `refused` must be
  // set. No post is under way any more either, which makes the two counts comparable.
  EXPECT_TRUE(refused.load());
  EXPECT_EQ(created.load(), destroyed.load());
}

// The shutdown races with up to 1,000 new runners, so each of the maker's posts may be accepted or
// refused and its result is ignored. After the join the answer is fixed: a runner made from a
// queue that is shut down must refuse.
TEST_F(SequenceManagerConcurrencyTest,
       RunnersAreMadeOnOtherThreadsWhileTheQueueShutsDown) {
  scoped_refptr<TaskQueue> queue =
      manager_->CreateTaskQueue(TaskQueue::Spec("queue"));
  std::thread maker([&] {
    for (int i = 0; i < 1000; ++i)
      queue->CreateTaskRunner(1)->PostTask(FROM_HERE, BindOnce([] {}));
  });
  queue->ShutdownTaskQueue();
  maker.join();
  EXPECT_FALSE(
      queue->CreateTaskRunner(1)->PostTask(FROM_HERE, BindOnce([] {})));
}

// The last handle of a queue may go on any thread. The queue still runs
// dry on the manager's thread, which alone touches its bookkeeping.
TEST_F(SequenceManagerConcurrencyTest,
       QueueWhoseLastHandleGoesOnAnotherThreadRunsDry) {
  constexpr int kTasks = 2000;
  scoped_refptr<TaskQueue> dropped =
      manager_->CreateTaskQueue(TaskQueue::Spec("dropped"));
  scoped_refptr<SingleThreadTaskRunner> dropped_runner =
      dropped->GetTaskRunner();
  WaitableEvent first_task_ran;
  int ran = 0;
  RunLoop run_loop;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(dropped_runner->PostTask(
        FROM_HERE, BindOnce(
                       [](int* ran, WaitableEvent* first, RunLoop* run_loop) {
                         // The first task frees the releaser while the other 1,999 tasks are still
                         // queued; they must run even once no handle is left.
                         if (++*ran == 1)
                           first->Signal();
                         if (*ran == kTasks)
                           run_loop->Quit();
                       },
                       &ran, &first_task_ran, &run_loop)));
  }
  // Released while the loop runs the queue's tasks, with nothing ordering
  // the release against them.
  std::thread releaser([&first_task_ran, queue = std::move(dropped)]() mutable {
    first_task_ran.Wait();
    queue = nullptr;
  });
  run_loop.Run();
  releaser.join();
  EXPECT_EQ(kTasks, ran);

  // Once the hand-over is seen and a task has run, the empty queue is gone.
  runner_->PostTask(FROM_HERE, BindOnce([] {}));
  // SelectNextTask takes in queues dropped on other threads before it picks a task, and DidRunTask
  // deletes those that are empty. The empty task is posted so that both get to run.
  RunLoop().RunUntilIdle();
  runner_->PostTask(FROM_HERE, BindOnce([] {}));
  RunLoop().RunUntilIdle();
  EXPECT_FALSE(dropped_runner->PostTask(FROM_HERE, BindOnce([] {})));
}

// The manager may be destroyed on its thread while another thread releases
// the last handle of one of its queues.
TEST(SequenceManagerHandleConcurrencyTest,
     LastHandleMayGoWhileTheManagerIsDestroyed) {
  // Repeated 100 times because each round may hit a different interleaving of the release here and
  // the destruction there.
  for (int trial = 0; trial < 100; ++trial) {
    scoped_refptr<TaskQueue> queue;
    WaitableEvent queue_ready;
    std::thread manager_thread([&] {
      std::unique_ptr<SequenceManager> manager = CreateManagerWithDefaultPump();
      queue = manager->CreateTaskQueue(TaskQueue::Spec("queue"));
      queue->GetTaskRunner()->PostTask(FROM_HERE, BindOnce([] {}));
      queue_ready.Signal();
      manager.reset();
    });
    queue_ready.Wait();
    queue = nullptr;
    manager_thread.join();
  }
}

// Both ids start at 0, which tells a task that never ran from one that ran on the wrong thread.
// The reply quits the loop, so Run returns after both halves are done.
TEST_F(SequenceManagerConcurrencyTest, ReplyRunsOnTheOriginSequence) {
  LoopThread other;
  PlatformThreadId task_thread = 0;
  PlatformThreadId reply_thread = 0;
  RunLoop run_loop;
  EXPECT_TRUE(other.runner()->PostTaskAndReply(
      FROM_HERE,
      BindOnce([](PlatformThreadId* id) { *id = PlatformThread::CurrentId(); },
               &task_thread),
      BindOnce(
          [](PlatformThreadId* id, RunLoop* run_loop) {
            *id = PlatformThread::CurrentId();
            run_loop->Quit();
          },
          &reply_thread, &run_loop)));
  run_loop.Run();
  other.Stop();
  EXPECT_NE(0, task_thread);
  EXPECT_NE(task_thread, PlatformThread::CurrentId());
  EXPECT_EQ(PlatformThread::CurrentId(), reply_thread);
}

// Checks where a reply dies when its task never runs. Dropping the relay on the other thread must
// send the reply back here, where ~Witness notes the thread and ends the loop; a reply destroyed
// over there would leave that thread's id in destroyed_on.
TEST_F(SequenceManagerConcurrencyTest,
       UnrunReplyIsDestroyedOnTheOriginSequence) {
  LoopThread other;
  // Holds the other loop inside a task until the relay is queued behind it.
  WaitableEvent relay_posted;
  WaitableEvent blocker_running;
  other.runner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](WaitableEvent* running, WaitableEvent* posted, TaskQueue* queue) {
            running->Signal();
            posted->Wait();
            // Drops the relay unrun.
            queue->ShutdownTaskQueue();
          },
          &blocker_running, &relay_posted, RetainedRef(other.queue())));
  blocker_running.Wait();

  struct Witness {
    Witness(PlatformThreadId* destroyed_on, RunLoop* run_loop)
        : destroyed_on(destroyed_on), run_loop(run_loop) {}
    ~Witness() {
      *destroyed_on = PlatformThread::CurrentId();
      run_loop->Quit();
    }
    PlatformThreadId* destroyed_on;
    RunLoop* run_loop;
  };
  PlatformThreadId destroyed_on = 0;
  RunLoop run_loop;
  EXPECT_TRUE(other.runner()->PostTaskAndReply(
      FROM_HERE, BindOnce([] { ADD_FAILURE() << "the task ran"; }),
      BindOnce([](Witness*) { ADD_FAILURE() << "the reply ran"; },
               Owned(new Witness(&destroyed_on, &run_loop)))));
  relay_posted.Signal();
  run_loop.Run();
  other.Stop();
  EXPECT_EQ(PlatformThread::CurrentId(), destroyed_on);
}

using SequenceManagerCrossThreadDelayTest = internal::SequenceManagerTestBase;

// With the clock at T the task is due at T + 10 ms, but the loop first sees it at T + 20 ms, and
// that later time is the run time it must carry. The count of 2 is the carrying immediate task
// plus the delayed task itself.
TEST_F(SequenceManagerCrossThreadDelayTest,
       DelayedTaskAlreadyDueOnArrivalRunsAtOnce) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  TimeTicks run_time;
  std::thread poster([&] {
    queue->GetTaskRunner()->PostDelayedTask(
        FROM_HERE,
        BindOnce(
            [](TimeTicks* run_time) {
              *run_time =
                  TaskAnnotator::CurrentTaskForThread()->delayed_run_time;
            },
            &run_time),
        TimeDelta::FromMilliseconds(10));
  });
  // Joined before the clock moves, so the due time is worked out from the old time and the clock
  // does not change under the poster.
  poster.join();
  // It travels to the main thread as an immediate task, which finds it due:
  // it enters the delayed work queue at once, as of its arrival.
  clock_.Advance(TimeDelta::FromMilliseconds(20));
  EXPECT_EQ(2, RunUntilIdle());
  EXPECT_EQ(clock_.NowTicks(), run_time);
  queue->ShutdownTaskQueue();
}

// operation_done is set before the token dies at the end of the worker's lambda, so a shutdown
// that returned while the flag was still false would not have waited for the operation.
TEST(OperationsControllerConcurrencyTest,
     ShutdownWaitsForTheOperationInProgress) {
  internal::OperationsController controller;
  controller.StartAcceptingOperations();
  WaitableEvent operation_started;
  WaitableEvent finish_operation;
  std::atomic<bool> operation_done{false};
  std::thread worker([&] {
    internal::OperationsController::OperationToken token =
        controller.TryBeginOperation();
    ASSERT_TRUE(token);
    operation_started.Signal();
    finish_operation.Wait();
    operation_done.store(true);
  });
  operation_started.Wait();
  std::thread releaser([&] { finish_operation.Signal(); });
  controller.ShutdownAndWaitForZeroOperations();
  EXPECT_TRUE(operation_done.load());
  EXPECT_FALSE(controller.TryBeginOperation());
  worker.join();
  releaser.join();
}

// Thread t raises flags t, t + 4, t + 8 and so on, 25 of the 100 each, so the threads race without
// two of them raising the same flag. The second RunActiveCallbacks must find nothing left to run,
// which keeps each count at 1.
TEST(AtomicFlagSetConcurrencyTest, FlagsRaisedFromManyThreadsRunOnceEach) {
  internal::AtomicFlagSet set(internal::AssociatedThreadId::CreateBound());
  constexpr int kFlags = 100;
  std::vector<int> runs(kFlags, 0);
  std::vector<internal::AtomicFlagSet::AtomicFlag> flags;
  for (int i = 0; i < kFlags; ++i) {
    flags.push_back(
        set.AddFlag(BindRepeating([](int* runs) { ++*runs; }, &runs[i])));
  }
  std::vector<std::thread> raisers;
  for (int t = 0; t < 4; ++t) {
    raisers.emplace_back([&flags, t] {
      for (size_t i = t; i < flags.size(); i += 4)
        flags[i].SetActive(true);
    });
  }
  for (std::thread& raiser : raisers)
    raiser.join();
  set.RunActiveCallbacks();
  set.RunActiveCallbacks();
  EXPECT_EQ(std::vector<int>(kFlags, 1), runs);
}

// The first DoWork reports no next run time (TimeTicks::Max()) and there is no idle work, so the
// pump waits without a limit. BeforeWait then lets the waker call ScheduleWork, and the second
// DoWork quits. A missed wake-up leaves Run hanging.
TEST(MessagePumpDefaultConcurrencyTest,
     ScheduleWorkFromAnotherThreadEndsAWaitForever) {
  MessagePumpDefault pump;
  class Delegate : public MessagePump::Delegate {
   public:
    explicit Delegate(MessagePump* pump, WaitableEvent* waiting)
        : pump_(pump), waiting_(waiting) {}
    void BeforeDoInternalWork() override {}
    void BeforeWait() override { waiting_->Signal(); }
    NextWorkInfo DoWork() override {
      if (++do_work_calls_ == 2)
        pump_->Quit();
      return {TimeTicks::Max(), TimeTicks()};
    }
    bool DoIdleWork() override { return false; }

   private:
    MessagePump* const pump_;
    WaitableEvent* const waiting_;
    int do_work_calls_ = 0;
  };
  WaitableEvent waiting;
  Delegate delegate(&pump, &waiting);
  std::thread waker([&] {
    waiting.Wait();
    pump.ScheduleWork();
  });
  pump.Run(&delegate);
  waker.join();
}

}  // namespace
}  // namespace sequence_manager
}  // namespace base
