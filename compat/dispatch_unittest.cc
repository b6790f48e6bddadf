// Dispatch runs everything on its own threads, so all of its tests are
// concurrency tests.

#include <dispatch/dispatch.h>

#include <mach/mach.h>
#include <mach/mach_time.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "compat/internal/dispatch.h"
#include "compat/mach_test_util.h"

namespace compat::test {
namespace {

// Exercises the dispatch functions on real threads: serial and concurrent queues, groups,
// semaphores, time arithmetic and sources. Queued functions reach their state through a context
// pointer, mostly to locals of the test, so a test waits by a flush, a group or a semaphore before
// those locals go away. Semaphores, a pipe and the suspend count fix the order of events where a
// sleep would only make it likely. The price is that a broken implementation often shows up as a
// hang and not as a failed expectation.
void Noop(void*) {}

// Waits until everything queued on a serial queue so far has run.
void Flush(dispatch_queue_t queue) {
  // The empty function is queued behind the earlier work, and the call returns only after it has
  // run. The queue must not be suspended, and the caller must not be running on it, or this waits
  // forever.
  dispatch_sync_f(queue, nullptr, &Noop);
}

TEST(DispatchQueueTest, SerialQueueRunsOneAtATimeInOrder) {
  dispatch_queue_t queue = dispatch_queue_create("org.velmoran.test", nullptr);
  struct State {
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
  } state;
  struct Item {
    State* state;
    int index;
  };
  std::vector<Item> items;
  for (int i = 0; i < 100; ++i)
    items.push_back({&state, i});
  // Pointers into the vector are handed out only after it is full: a later push_back could move
  // the items while the queue is using them.
  for (Item& item : items) {
    dispatch_async_f(queue, &item, [](void* context) {
      auto* item = static_cast<Item*>(context);
      int now = ++item->state->running;
      int seen = item->state->most_running;
      // Raises the maximum without a lock. With now 5 and seen 3 the exchange tries 3 to 5; if
      // another thread has stored 7 meanwhile, seen becomes 7 and the loop ends.
      while (now > seen &&
             !item->state->most_running.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard<std::mutex> lock(item->state->mutex);
        item->state->order.push_back(item->index);
      }
      --item->state->running;
    });
  }
  struct SyncCheck {
    State* state;
    pthread_t caller;
    bool on_caller = false;
    size_t seen = 0;
  } check{&state, pthread_self()};
  // A sync call on a serial queue runs after the work queued before it, so it must see all 100
  // entries. It also makes the unlocked reads of state below possible, as nothing is running by
  // then.
  dispatch_sync_f(queue, &check, [](void* context) {
    auto* check = static_cast<SyncCheck*>(context);
    check->on_caller = pthread_equal(pthread_self(), check->caller);
    std::lock_guard<std::mutex> lock(check->state->mutex);
    check->seen = check->state->order.size();
  });
  // The sync function is expected to run on the calling thread itself, not on a worker.
  EXPECT_TRUE(check.on_caller);
  EXPECT_EQ(check.seen, 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(state.order[i], i);
  EXPECT_EQ(state.most_running, 1);
  dispatch_release(queue);
}

TEST(DispatchQueueTest, SuspendedSerialQueueHoldsItsWork) {
  dispatch_queue_t queue = dispatch_queue_create("org.velmoran.test", nullptr);
  std::atomic<int> ran{0};
  // Suspended before the work is queued; the other way round, a worker could run the function
  // before the suspension took hold.
  dispatch_suspend(queue);
  dispatch_async_f(queue, &ran,
                   [](void* c) { ++*static_cast<std::atomic<int>*>(c); });
  // Nothing can have run: the queue never started a drain.
  EXPECT_EQ(ran, 0);
  // Must come before Flush, which would block on a suspended queue.
  dispatch_resume(queue);
  Flush(queue);
  EXPECT_EQ(ran, 1);
  dispatch_release(queue);
}

// A new queue is not suspended, so its first resume is already one too many. EXPECT_DEATH runs the
// block in a child process and matches the text against its stderr.
TEST(DispatchQueueDeathTest, OverResumeEndsTheProcess) {
  EXPECT_DEATH(
      {
        dispatch_queue_t queue = dispatch_queue_create("x", nullptr);
        dispatch_resume(queue);
      },
      "over-resume");
}

TEST(DispatchGroupTest, ConcurrentQueueRunsGroupMembersTogether) {
  dispatch_queue_t queue =
      dispatch_queue_create("org.velmoran.test", DISPATCH_QUEUE_CONCURRENT);
  dispatch_group_t group = dispatch_group_create();
  // Two functions that each wait for the other: only concurrency lets
  // them finish.
  struct Pair {
    dispatch_semaphore_t mine;
    dispatch_semaphore_t theirs;
  };
  dispatch_semaphore_t a = dispatch_semaphore_create(0);
  dispatch_semaphore_t b = dispatch_semaphore_create(0);
  // The semaphores are crossed: first signals b and waits on a, second signals a and waits on b.
  // On a serial queue the first function would wait for one that could never start.
  Pair first{a, b}, second{b, a};
  auto meet = [](void* context) {
    auto* pair = static_cast<Pair*>(context);
    // Signals before waiting; with the two lines swapped, both functions would wait and neither
    // would signal.
    dispatch_semaphore_signal(pair->theirs);
    dispatch_semaphore_wait(pair->mine, DISPATCH_TIME_FOREVER);
  };
  dispatch_group_async_f(group, queue, &first, meet);
  dispatch_group_async_f(group, queue, &second, meet);
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  // The group is empty again, so even a wait with no time to spare succeeds.
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
  for (dispatch_object_t o :
       {dispatch_object_t(group), dispatch_object_t(queue),
        dispatch_object_t(a), dispatch_object_t(b)})
    dispatch_release(o);
}

// Functions that never sleep get about one thread per processor, however
// many are queued.
TEST(DispatchGroupTest, ConcurrentQueueRunsAboutOneFunctionPerProcessor) {
  dispatch_queue_t queue =
      dispatch_queue_create("org.velmoran.test", DISPATCH_QUEUE_CONCURRENT);
  dispatch_group_t group = dispatch_group_create();
  struct State {
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
    std::mutex mutex;
    std::vector<pthread_t> threads;
  } state;
  auto spin = [](void* context) {
    auto* state = static_cast<State*>(context);
    // fetch_add returns the count before the addition, so 1 is added to include this function.
    const int now = state->running.fetch_add(1) + 1;
    int most = state->most_running.load();
    while (now > most &&
           !state->most_running.compare_exchange_weak(most, now)) {
    }
    // Busy for a while, never asleep.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    // Spins on purpose: a sleeping function would let the pool add threads, which is the opposite
    // of what is measured here.
    while (std::chrono::steady_clock::now() < until) {
    }
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      // Records each thread once, so the size of the vector is the number of distinct workers and
      // not of calls.
      if (std::find(state->threads.begin(), state->threads.end(),
                    pthread_self()) == state->threads.end()) {
        state->threads.push_back(pthread_self());
      }
    }
    state->running.fetch_sub(1);
  };
  constexpr int kFunctions = 300;
  for (int i = 0; i < kFunctions; ++i)
    dispatch_group_async_f(group, queue, &state, spin);
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  // Threads left over from earlier tests may take some of the work, and a
  // worker waiting for a lock counts as asleep for a moment: allow for
  // both, far below one thread per function.
  EXPECT_LE(state.most_running.load(), 2 * processors);
  EXPECT_LE(static_cast<long>(state.threads.size()), 4 * processors);
  dispatch_release(group);
  dispatch_release(queue);
}

// Functions that sleep until all of them have started each get a thread:
// threads are added while the running ones sleep.
TEST(DispatchGroupTest, SleepingFunctionsMakeRoomForMore) {
  dispatch_queue_t queue =
      dispatch_queue_create("org.velmoran.test", DISPATCH_QUEUE_CONCURRENT);
  dispatch_group_t group = dispatch_group_create();
  // Four times the processor count is well above what a pool that never grows past one thread per
  // processor could start. With 8 processors, 32 functions must all be asleep or arriving
  // together.
  const int functions = 4 * static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  struct State {
    std::mutex mutex;
    std::condition_variable all_started;
    int started = 0;
    int expected = 0;
  } state;
  // Set before anything is queued, so the functions can compare against it from the start.
  state.expected = functions;
  auto meet = [](void* context) {
    auto* state = static_cast<State*>(context);
    std::unique_lock<std::mutex> lock(state->mutex);
    if (++state->started == state->expected)
      state->all_started.notify_all();
    // The predicate guards against spurious wakeups, and lets the last function through: it finds
    // started equal to expected and does not sleep.
    state->all_started.wait(
        lock, [state] { return state->started == state->expected; });
  };
  for (int i = 0; i < functions; ++i)
    dispatch_group_async_f(group, queue, &state, meet);
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  dispatch_release(group);
  dispatch_release(queue);
}

// A system with no thread to give does not end the process: the work waits
// and runs once threads can be made again.
TEST(DispatchGroupTest, WorkWaitsWhileNoThreadCanBeCreated) {
  dispatch_queue_t queue =
      dispatch_queue_create("org.velmoran.test", DISPATCH_QUEUE_CONCURRENT);
  dispatch_group_t group = dispatch_group_create();
  // Occupies every worker that exists now, so that the work below needs a
  // new one.
  const int processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  dispatch_semaphore_t release = dispatch_semaphore_create(0);
  std::atomic<int> occupied{0};
  struct Occupier {
    dispatch_semaphore_t release;
    std::atomic<int>* occupied;
  } occupier{release, &occupied};
  auto occupy = [](void* context) {
    auto* o = static_cast<Occupier*>(context);
    o->occupied->fetch_add(1);
    dispatch_semaphore_wait(o->release, DISPATCH_TIME_FOREVER);
  };
  for (int i = 0; i < processors; ++i)
    dispatch_group_async_f(group, queue, &occupier, occupy);
  // Thread creation may be made to fail only after all occupiers run, since they may need new
  // threads themselves.
  while (occupied.load() < processors)
    sched_yield();

  compat::internal::SetThreadCreationFailsForTesting(true);
  dispatch_semaphore_t ran = dispatch_semaphore_create(0);
  dispatch_group_async_f(group, queue, ran, [](void* context) {
    dispatch_semaphore_signal(static_cast<dispatch_semaphore_t>(context));
  });
  // Still queued; once threads can be made, the monitor makes one for it
  // while the occupiers sleep.
  compat::internal::SetThreadCreationFailsForTesting(false);
  // The occupiers are released only after this wait, so the function cannot have run on a worker
  // that one of them gave back.
  EXPECT_EQ(dispatch_semaphore_wait(ran, DISPATCH_TIME_FOREVER), 0);
  for (int i = 0; i < processors; ++i)
    dispatch_semaphore_signal(release);
  // Also waits for the function that signalled ran to return, so the semaphores are released after
  // their last use.
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  for (dispatch_object_t o :
       {dispatch_object_t(group), dispatch_object_t(queue),
        dispatch_object_t(release), dispatch_object_t(ran)})
    dispatch_release(o);
}

TEST(DispatchSemaphoreTest, CountsAndTimesOut) {
  // A negative starting count is refused with null.
  EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(1);
  EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  // The count of 1 was used up by the wait above, so this one times out at once and returns
  // nonzero.
  EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(
      dispatch_semaphore_wait(
          semaphore, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC)),
      0);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(20));
  dispatch_semaphore_signal(semaphore);
  EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER), 0);
  dispatch_release(semaphore);
}

TEST(DispatchTimeTest, OffsetsSaturate) {
  uint64_t now = mach_absolute_time();
  EXPECT_GE(dispatch_time(DISPATCH_TIME_NOW, 0), now);
  // Forever absorbs offsets: a negative one does not turn it back into a finite time.
  EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, -5), DISPATCH_TIME_FOREVER);
  EXPECT_EQ(dispatch_time(now, INT64_MAX), now + INT64_MAX);
  // The sum would pass the top of 64 bits, so it becomes forever instead of wrapping round to 89.
  EXPECT_EQ(dispatch_time(~0ull - 10, 100), DISPATCH_TIME_FOREVER);
  EXPECT_EQ(dispatch_time(100, -10), 90u);
  // 100 - 200 would be negative and is clamped to 1, not to 0, because 0 is DISPATCH_TIME_NOW.
  EXPECT_EQ(dispatch_time(100, -200), 1u);
}

// A Mach-receive source whose event handler takes one message per call.
struct MachSourceFixture {
  // Members are initialized in the order they are declared, so port and queue must stay above
  // source, which is created from them.
  mach_port_t port = NewPort(true);
  dispatch_queue_t queue = dispatch_queue_create("org.velmoran.test", nullptr);
  dispatch_source_t source =
      dispatch_source_create(DISPATCH_SOURCE_TYPE_MACH_RECV, port, 0, queue);
  dispatch_semaphore_t handled = dispatch_semaphore_create(0);
  dispatch_semaphore_t cancelled = dispatch_semaphore_create(0);
  std::atomic<int> events{0};
  std::atomic<int> events_after_cancel{0};
  std::atomic<bool> cancel_ran{false};
  // Handlers read this without a lock, so it has to be set before the source is resumed.
  dispatch_semaphore_t hold = nullptr;  // When set, handlers wait on it.

  MachSourceFixture() {
    dispatch_set_context(source, this);
    dispatch_source_set_event_handler_f(source, [](void* context) {
      auto* self = static_cast<MachSourceFixture*>(context);
      if (self->cancel_ran)
        ++self->events_after_cancel;
      EmptyMessage message;
      // Taking the message is what lets the source go quiet: one left on the port would fire the
      // handler again.
      ReceiveEmpty(self->port, &message);
      ++self->events;
      dispatch_semaphore_signal(self->handled);
      if (self->hold)
        dispatch_semaphore_wait(self->hold, DISPATCH_TIME_FOREVER);
    });
    dispatch_source_set_cancel_handler_f(source, [](void* context) {
      auto* self = static_cast<MachSourceFixture*>(context);
      // Set before the signal, so a test that has waited on cancelled sees it as true.
      self->cancel_ran = true;
      dispatch_semaphore_signal(self->cancelled);
    });
  }
  ~MachSourceFixture() {
    for (dispatch_object_t o :
         {dispatch_object_t(source), dispatch_object_t(queue),
          dispatch_object_t(handled), dispatch_object_t(cancelled)})
      dispatch_release(o);
    if (hold)
      dispatch_release(hold);
    DestroyPort(port);
  }
};

TEST(DispatchSourceTest, MachReceiveSourceDeliversOnlyOnceResumed) {
  MachSourceFixture f;
  ASSERT_NE(f.source, nullptr);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(SendEmpty(f.port, i), MACH_MSG_SUCCESS);
  // If the suspended source had queued a handler for the three messages, it would have run by the
  // end of this flush.
  Flush(f.queue);
  EXPECT_EQ(f.events, 0);

  dispatch_resume(f.source);
  for (int i = 0; i < 3; ++i)
    dispatch_semaphore_wait(f.handled, DISPATCH_TIME_FOREVER);
  // The handler signals before it returns, so this waits for the last call to finish and for any
  // extra one to show up in the count.
  Flush(f.queue);
  EXPECT_EQ(f.events, 3);
  // A message arriving later fires it again.
  ASSERT_EQ(SendEmpty(f.port, 9), MACH_MSG_SUCCESS);
  dispatch_semaphore_wait(f.handled, DISPATCH_TIME_FOREVER);
  EXPECT_EQ(f.events, 4);

  dispatch_source_cancel(f.source);
  dispatch_semaphore_wait(f.cancelled, DISPATCH_TIME_FOREVER);
  EXPECT_TRUE(dispatch_source_testcancel(f.source));
}

TEST(DispatchSourceTest, CancellationHandlerRunsAfterTheLastEventHandler) {
  MachSourceFixture f;
  f.hold = dispatch_semaphore_create(0);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(SendEmpty(f.port, i), MACH_MSG_SUCCESS);
  dispatch_resume(f.source);
  // The first handler is running, held; cancel meanwhile.
  dispatch_semaphore_wait(f.handled, DISPATCH_TIME_FOREVER);
  dispatch_source_cancel(f.source);
  // The check cannot race: the first handler still waits on hold, and the source does not queue
  // the cancel handler while an event handler is in flight.
  EXPECT_FALSE(f.cancel_ran);
  dispatch_semaphore_signal(f.hold);
  dispatch_semaphore_wait(f.cancelled, DISPATCH_TIME_FOREVER);
  Flush(f.queue);
  // Two messages were still queued: no handler ran for them.
  EXPECT_EQ(f.events, 1);
  EXPECT_EQ(f.events_after_cancel, 0);
}

TEST(DispatchSourceTest, ProcessExitSource) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    // The child's own copy of the write end must go, or its read would never see the end of the
    // pipe when the parent closes the other copy.
    close(gate[1]);
    ssize_t rv = read(gate[0], &c, 1);  // Until the parent closes its end.
    // Leaves without running the exit handlers and stream flushes that the child inherited from
    // the test process.
    _exit(rv < 0 ? 1 : 0);
  }
  close(gate[0]);
  dispatch_queue_t queue = dispatch_queue_create("org.velmoran.test", nullptr);
  dispatch_source_t source = dispatch_source_create(
      DISPATCH_SOURCE_TYPE_PROC, child, DISPATCH_PROC_EXIT, queue);
  ASSERT_NE(source, nullptr);
  struct State {
    dispatch_source_t source;
    dispatch_semaphore_t done;
    uintptr_t data = 0;
  } state{source, dispatch_semaphore_create(0)};
  dispatch_set_context(source, &state);
  dispatch_source_set_event_handler_f(source, [](void* context) {
    auto* state = static_cast<State*>(context);
    state->data = dispatch_source_get_data(state->source);
    dispatch_semaphore_signal(state->done);
  });
  dispatch_resume(source);
  // Closed only after the source exists, so the child is still alive when the watch begins.
  close(gate[1]);  // Lets the child exit.
  dispatch_semaphore_wait(state.done, DISPATCH_TIME_FOREVER);
  EXPECT_EQ(state.data, DISPATCH_PROC_EXIT);
  int status;
  // The source only observes the exit and does not reap the child, so waitpid still finds it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  dispatch_source_cancel(source);
  for (dispatch_object_t o :
       {dispatch_object_t(source), dispatch_object_t(queue),
        dispatch_object_t(state.done)})
    dispatch_release(o);
}

TEST(DispatchSourceTest, RejectsWhatItCannotWatch) {
  dispatch_queue_t queue = dispatch_queue_create("org.velmoran.test", nullptr);
  // The task's own port name carries no receive right in this task, so there is no queue to watch.
  EXPECT_EQ(dispatch_source_create(DISPATCH_SOURCE_TYPE_MACH_RECV,
                                   mach_task_self(), 0, queue),
            nullptr);
  // The process is alive and could be watched; it is the mask of 1, not equal to
  // DISPATCH_PROC_EXIT, that makes creation return null.
  EXPECT_EQ(
      dispatch_source_create(DISPATCH_SOURCE_TYPE_PROC, getpid(), 1, queue),
      nullptr);
  dispatch_release(queue);
}

}  // namespace
}  // namespace compat::test
