// Many threads posting to every kind of pool runner at once, a shutdown in
// the middle of posting, and pools made and torn down in a row.

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_runner.h"
#include "base/task/thread_pool/test_utils.h"
#include "base/task/thread_pool/thread_pool_impl.h"

namespace base {
namespace internal {
namespace {

// The first test posts 8 * 100000 = 800000 tasks in all, well within the int counters. The
// shutdown test takes a tenth of kTasksPerThread, so 10000 posts a thread.
constexpr int kPostingThreads = 8;
constexpr int kTasksPerThread = 100000;

constexpr TaskPriority kPriorities[] = {TaskPriority::BEST_EFFORT,
                                        TaskPriority::USER_VISIBLE,
                                        TaskPriority::USER_BLOCKING};

// One ordered runner and what its tasks saw.
struct OrderedRunner {
  scoped_refptr<SequencedTaskRunner> runner;
  // The index the next task must carry; touched only by the runner's tasks.
  int next_index = 0;
  // Counted by the one posting thread that owns this entry and read by the test only after that
  // thread is joined, so it needs no atomic.
  int posted = 0;
  std::atomic<bool> out_of_order{false};
};

// Sets next_index from the index it was given rather than adding one, so a single gap is flagged
// once and later tasks are judged afresh: for 0, 2, 3 the task with 2 finds next_index at 1 and
// sets the flag, while 3 matches again. The flag is never cleared, so one slip is enough to fail
// the test.
void RunOrdered(OrderedRunner* ordered, int index, std::atomic<int>* ran) {
  if (index != ordered->next_index)
    ordered->out_of_order.store(true);
  ordered->next_index = index + 1;
  // Relaxed is enough for a plain total: no other data is published through it.
  ran->fetch_add(1, std::memory_order_relaxed);
}

void RunUnordered(std::atomic<int>* ran) {
  ran->fetch_add(1, std::memory_order_relaxed);
}

TEST(ThreadPoolStressTest, EightThreadsPostToEveryKindOfRunner) {
  ThreadPoolImpl pool("");
  pool.Start(ThreadPoolInstance::InitParams(4));
  std::atomic<int> ran{0};

  // Each posting thread gets runners of its own (so that it can check the
  // order of what it posted) and shares the parallel ones.
  std::vector<scoped_refptr<TaskRunner>> parallel;
  for (TaskPriority priority : kPriorities)
    parallel.push_back(pool.CreateTaskRunner(TaskTraits(priority)));

  // Filled completely before the first poster starts and not resized afterwards, since each poster
  // keeps a pointer to its own element.
  std::vector<std::vector<std::unique_ptr<OrderedRunner>>> ordered(
      kPostingThreads);
  // Gives each posting thread seven ordered runners: a sequenced and a shared single-thread one
  // for each of the three priorities, then one dedicated.
  for (int t = 0; t < kPostingThreads; ++t) {
    for (TaskPriority priority : kPriorities) {
      auto sequenced = std::make_unique<OrderedRunner>();
      sequenced->runner = pool.CreateSequencedTaskRunner(TaskTraits(priority));
      ordered[t].push_back(std::move(sequenced));
      auto shared = std::make_unique<OrderedRunner>();
      shared->runner = pool.CreateSingleThreadTaskRunner(
          TaskTraits(priority), SingleThreadTaskRunnerThreadMode::SHARED);
      ordered[t].push_back(std::move(shared));
    }
    auto dedicated = std::make_unique<OrderedRunner>();
    dedicated->runner = pool.CreateSingleThreadTaskRunner(
        TaskTraits(), SingleThreadTaskRunnerThreadMode::DEDICATED);
    ordered[t].push_back(std::move(dedicated));
  }

  std::vector<std::unique_ptr<test::ClosureThread>> posters;
  std::atomic<int> refused{0};
  for (int t = 0; t < kPostingThreads; ++t) {
    posters.push_back(std::make_unique<test::ClosureThread>(BindOnce(
        [](std::vector<std::unique_ptr<OrderedRunner>>* mine,
           std::vector<scoped_refptr<TaskRunner>>* parallel,
           std::atomic<int>* ran, std::atomic<int>* refused) {
          for (int i = 0; i < kTasksPerThread; ++i) {
            bool posted;
            // Half go to the parallel runners, half to the ordered ones.
            if (i % 2 == 0) {
              // With three parallel runners the even values of i still reach all of them: 0, 2, 4
              // select 0, 2, 1.
              posted = (*parallel)[i % parallel->size()]->PostTask(
                  FROM_HERE, BindOnce(&RunUnordered, ran));
            } else {
              // Halving i turns the odd values into a running count, so the posts go round the
              // seven runners in turn: i = 1 takes runner 0, 13 takes 6 and 15 takes 0 again.
              OrderedRunner* ordered = (*mine)[(i / 2) % mine->size()].get();
              // The task carries the value of posted from before the increment, so the first one
              // gets 0, as next_index expects. A refused post would use up an index too, and the
              // next task to run would then look out of order.
              posted = ordered->runner->PostTask(
                  FROM_HERE, BindOnce(&RunOrdered, Unretained(ordered),
                                      ordered->posted++, ran));
            }
            if (!posted)
              refused->fetch_add(1);
          }
        },
        Unretained(&ordered[t]), Unretained(&parallel), &ran, &refused)));
    posters.back()->StartAsync();
  }
  // Joining first means nothing more is posted when the flush starts, so the totals below are
  // final.
  for (auto& poster : posters)
    poster->Join();
  pool.FlushForTesting();

  EXPECT_EQ(0, refused.load());
  EXPECT_EQ(kPostingThreads * kTasksPerThread, ran.load());
  for (const auto& mine : ordered) {
    for (const auto& runner : mine) {
      EXPECT_FALSE(runner->out_of_order.load());
      // Catches tasks lost at the end, which leave no gap for RunOrdered to notice. Of a thread's
      // 50000 ordered posts the first six runners get 7143 each and the dedicated one 7142.
      EXPECT_EQ(runner->posted, runner->next_index);
    }
  }
  pool.JoinForTesting();
}

TEST(ThreadPoolStressTest, ShutdownInTheMiddleOfPosting) {
  ThreadPoolImpl pool("");
  pool.Start(ThreadPoolInstance::InitParams(4));
  // The position in this array is also the index into counts and runners and the number cast to
  // TaskShutdownBehavior below, so the order here has to agree with the enum's values.
  constexpr TaskShutdownBehavior kBehaviors[] = {
      TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN,
      TaskShutdownBehavior::SKIP_ON_SHUTDOWN,
      TaskShutdownBehavior::BLOCK_SHUTDOWN};
  struct Counts {
    std::atomic<int> accepted{0};
    std::atomic<int> ran{0};
  };
  Counts counts[3];
  std::vector<scoped_refptr<SequencedTaskRunner>> runners;
  for (TaskShutdownBehavior behavior : kBehaviors)
    runners.push_back(pool.CreateSequencedTaskRunner(TaskTraits(behavior)));

  WaitableEvent posting;
  std::vector<std::unique_ptr<test::ClosureThread>> posters;
  for (int t = 0; t < kPostingThreads; ++t) {
    posters.push_back(std::make_unique<test::ClosureThread>(BindOnce(
        [](ThreadPoolImpl* pool,
           std::vector<scoped_refptr<SequencedTaskRunner>>* runners,
           Counts* counts, WaitableEvent* posting, int t) {
          for (int i = 0; i < kTasksPerThread / 10; ++i) {
            // Kind repeats every three posts and the way in every two, so each kind goes both ways
            // within six: kind 0 uses the pool at i = 0 and its runner at i = 3.
            const size_t kind = static_cast<size_t>(i % 3);
            OnceClosure task =
                BindOnce([](std::atomic<int>* ran) { ran->fetch_add(1); },
                         &counts[kind].ran);
            // Both ways in: a runner and the posting function.
            const bool accepted =
                i % 2 ? (*runners)[kind]->PostTask(FROM_HERE, std::move(task))
                      : pool->PostDelayedTask(
                            FROM_HERE,
                            TaskTraits(static_cast<TaskShutdownBehavior>(kind)),
                            std::move(task), TimeDelta());
            // A refusal is no failure here, since posts go on after shutdown has begun; it is just
            // left out of the count.
            if (accepted)
              counts[kind].accepted.fetch_add(1);
            // Thread 0 has made 1001 posts by now and has 8999 to go, so the shutdown is released
            // with posting well under way.
            if (t == 0 && i == 1000)
              posting->Signal();
          }
        },
        Unretained(&pool), Unretained(&runners), Unretained(counts), &posting,
        t)));
    posters.back()->StartAsync();
  }
  posting.Wait();
  pool.Shutdown();
  // Read before the posters are joined, so that a task running after Shutdown returned would show
  // up as a difference from the later reading.
  const int block_ran_at_shutdown = counts[2].ran.load();
  for (auto& poster : posters)
    poster->Join();

  // Every BLOCK_SHUTDOWN task that was accepted had run when shutdown
  // returned: none ran later, and none was accepted without running.
  // (A poster counts its post only once it returns, by which time the task
  // may have run: the counts compare once the posters are done.)
  EXPECT_EQ(block_ran_at_shutdown, counts[2].ran.load());
  EXPECT_EQ(counts[2].accepted.load(), counts[2].ran.load());
  // Tasks of the other two kinds may be accepted and then dropped by the shutdown, so only an
  // upper bound holds for them.
  EXPECT_LE(counts[0].ran.load(), counts[0].accepted.load());
  EXPECT_LE(counts[1].ran.load(), counts[1].accepted.load());
  // Tasks hold pointers into counts, so the pool is joined while those locals still exist.
  pool.JoinForTesting();
}

TEST(ThreadPoolStressTest, PoolsAreMadeStartedShutDownAndJoinedInARow) {
  for (int round = 0; round < 100; ++round) {
    auto pool = std::make_unique<ThreadPoolImpl>(round % 2 ? "Stress" : "");
    pool->Start(ThreadPoolInstance::InitParams(2));
    std::atomic<int> ran{0};
    scoped_refptr<SequencedTaskRunner> sequenced =
        pool->CreateSequencedTaskRunner(TaskTraits(MayBlock()));
    scoped_refptr<SingleThreadTaskRunner> single_thread =
        pool->CreateSingleThreadTaskRunner(
            TaskTraits(TaskPriority::BEST_EFFORT),
            SingleThreadTaskRunnerThreadMode::DEDICATED);
    for (int i = 0; i < 10; ++i) {
      const TaskTraits traits(TaskShutdownBehavior::BLOCK_SHUTDOWN);
      ASSERT_TRUE(pool->PostDelayedTask(
          FROM_HERE, traits, BindOnce([](std::atomic<int>* n) { ++*n; }, &ran),
          TimeDelta()));
    }
    // This task and the next do not ask for BLOCK_SHUTDOWN, so the count relies on the flush
    // coming before Shutdown.
    sequenced->PostTask(FROM_HERE,
                        BindOnce([](std::atomic<int>* n) { ++*n; }, &ran));
    single_thread->PostTask(FROM_HERE,
                            BindOnce([](std::atomic<int>* n) { ++*n; }, &ran));
    pool->FlushForTesting();
    pool->Shutdown();
    pool->JoinForTesting();
    // Ten tasks posted through the pool and one through each runner.
    EXPECT_EQ(12, ran.load());
    // Both runners are still referenced here, so each round also destroys a pool before the
    // runners it made.
    pool.reset();
  }
}

}  // namespace
}  // namespace internal
}  // namespace base
