// One thread's scheduler against its peers, in one run:
//  - a million immediate tasks posted through one task queue's runner and
//    taken from its work queue, against a mutex-guarded std::deque of
//    std::function;
//  - a million tasks posted and run on one thread (posted from the thread
//    itself, then RunLoop::RunUntilIdle), and posted from a second thread to
//    a running loop, against asio::io_context doing the same with post and
//    run.

#include <benchmark/benchmark.h>

#include <asio.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/work_queue.h"

namespace {

// Tasks per iteration, not per run; the item counts multiply it by the iterations.
constexpr int kTasks = 1000000;

using base::sequence_manager::SequenceManager;
using base::sequence_manager::TaskQueue;

// Something for each task to do that the compiler cannot drop.
void Increment(int* counter) {
  ++*counter;
}

// A thread's scheduler with the default pump and one queue as its default
// runner, as every task-running thread has.
struct Scheduler {
  // The manager is declared first because the queue is created from it. Setting the default runner
  // is what lets a RunLoop be used on this thread.
  Scheduler()
      : manager(
            base::sequence_manager::
                CreateSequenceManagerOnCurrentThreadWithPump(
                    base::MessagePump::Create(base::MessagePumpType::DEFAULT),
                    SequenceManager::Settings::Builder().Build())),
        queue(manager->CreateTaskQueue(TaskQueue::Spec("default_tq"))) {
    manager->SetDefaultTaskRunner(queue->GetTaskRunner());
  }
  // Shuts the queue down while its manager is still alive; the members then go in reverse order,
  // the queue reference before the manager.
  ~Scheduler() { queue->ShutdownTaskQueue(); }

  std::unique_ptr<SequenceManager> manager;
  base::scoped_refptr<TaskQueue> queue;
};

void BM_TaskQueueImpl_PostAndTake(benchmark::State& state) {
  auto manager =
      base::sequence_manager::internal::SequenceManagerImpl::CreateUnbound(
          SequenceManager::Settings::Builder().Build());
  // The manager was created unbound, so it is tied to this thread and a pump here. No loop ever
  // runs in this benchmark, so the pump dispatches nothing.
  manager->BindToMessagePump(
      base::MessagePump::Create(base::MessagePumpType::DEFAULT));
  // The handle gives up its queue: the benchmark drives the queue itself.
  std::unique_ptr<base::sequence_manager::internal::TaskQueueImpl> impl =
      manager->CreateTaskQueue(TaskQueue::Spec("queue"))->TakeTaskQueueImpl();
  base::scoped_refptr<base::SingleThreadTaskRunner> runner =
      impl->CreateTaskRunner(0);
  base::sequence_manager::internal::WorkQueue* work_queue =
      impl->immediate_work_queue();
  int counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i)
      runner->PostTask(FROM_HERE, base::BindOnce(&Increment, &counter));
    // Posted tasks collect in a separate incoming queue, and this moves the whole batch across. It
    // needs an empty work queue, which the drain below leaves behind for the next iteration.
    work_queue->ReloadEmptyImmediateQueue();
    while (!work_queue->Empty()) {
      base::sequence_manager::Task task = work_queue->TakeTaskFromWorkQueue();
      // A OnceClosure can be run only as an rvalue, which consumes it.
      std::move(task.task).Run();
    }
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kTasks);
  // Hands the queue back to its manager, which must happen before the manager is destroyed.
  manager->UnregisterTaskQueue(std::move(impl));
}
BENCHMARK(BM_TaskQueueImpl_PostAndTake)->Unit(benchmark::kMillisecond);

void BM_MutexDequeOfStdFunction_PushAndPop(benchmark::State& state) {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  int counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i) {
      std::lock_guard<std::mutex> lock(mutex);
      queue.emplace_back([&counter] { Increment(&counter); });
    }
    while (true) {
      // Declared outside the locked block, so the task is run and destroyed with the mutex free.
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Leaves the outer loop and releases the lock on the way out.
        if (queue.empty())
          break;
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
    }
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_MutexDequeOfStdFunction_PushAndPop)->Unit(benchmark::kMillisecond);

void BM_SequenceManager_PostThenRunUntilIdle(benchmark::State& state) {
  Scheduler scheduler;
  base::scoped_refptr<base::SingleThreadTaskRunner> runner =
      scheduler.queue->GetTaskRunner();
  int counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i)
      runner->PostTask(FROM_HERE, base::BindOnce(&Increment, &counter));
    // Runs what is queued and returns once nothing is ready. A RunLoop can run only once, so each
    // iteration makes its own.
    base::RunLoop().RunUntilIdle();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_SequenceManager_PostThenRunUntilIdle)
    ->Unit(benchmark::kMillisecond);

void BM_Asio_PostThenRun(benchmark::State& state) {
  asio::io_context context;
  int counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i)
      asio::post(context, [&counter] { Increment(&counter); });
    context.run();
    // run() returns when the handlers are used up and leaves the context stopped. Without
    // restart() the next iteration's run() would return at once and its tasks would pile up.
    context.restart();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_Asio_PostThenRun)->Unit(benchmark::kMillisecond);

void BM_SequenceManager_PostFromSecondThreadToRunningLoop(
    benchmark::State& state) {
  Scheduler scheduler;
  base::scoped_refptr<base::SingleThreadTaskRunner> runner =
      scheduler.queue->GetTaskRunner();
  int counter = 0;
  for (auto _ : state) {
    base::RunLoop run_loop;
    base::RepeatingClosure quit = run_loop.QuitClosure();
    // Starting the thread is part of the measured time. The loop below may start before, during or
    // after the posting, so the two threads contend for the queue.
    std::thread poster([&] {
      for (int i = 0; i < kTasks; ++i)
        runner->PostTask(FROM_HERE, base::BindOnce(&Increment, &counter));
      // Goes last through the same queue, which runs in posting order, so all kTasks increments
      // are done before the loop quits.
      runner->PostTask(FROM_HERE, quit);
    });
    run_loop.Run();
    // Must precede the end of the iteration, since the poster uses locals by reference and a
    // joinable std::thread may not be destroyed.
    poster.join();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kTasks);
}
// Wall time, because the main thread's CPU time would leave out the poster's work.
BENCHMARK(BM_SequenceManager_PostFromSecondThreadToRunningLoop)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Asio_PostFromSecondThreadToRunningContext(benchmark::State& state) {
  asio::io_context context;
  int counter = 0;
  for (auto _ : state) {
    // Taken before the poster starts. Otherwise run() could find the context empty, before the
    // first post or whenever it overtakes the poster, and return early.
    auto work = asio::make_work_guard(context);
    std::thread poster([&] {
      for (int i = 0; i < kTasks; ++i)
        asio::post(context, [&counter] { Increment(&counter); });
      // The guard is released by a handler on the running thread, queued behind the increments, so
      // run() returns only after they have all been run.
      asio::post(context, [&work] { work.reset(); });
    });
    context.run();
    context.restart();
    poster.join();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_Asio_PostFromSecondThreadToRunningContext)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
