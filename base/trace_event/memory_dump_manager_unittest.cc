/*
 * Drives the manager through its public calls and checks which providers were called, on which
 * thread, and what the callback received. The fixture gives the test thread a task runner and
 * installs a fresh manager as the process's instance; tests then register recording providers,
 * request dumps and compare. A request that is refused, or whose walk never leaves the test
 * thread, calls back before CreateProcessDump returns, while one that hops to another thread
 * finishes only once this thread's loop runs the posted last step. Providers often live on the
 * test's stack and die still registered, ahead of the manager, so no dump may be in progress when
 * a test body ends.
 */
#include "base/trace_event/memory_dump_manager.h"

#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/trace_event/malloc_dump_provider.h"
#include "base/trace_event/memory_dump_provider.h"
#include "base/trace_event/memory_dump_scheduler.h"
#include "base/trace_event/process_memory_dump.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {
namespace {

using sequence_manager::SequenceManager;
using sequence_manager::TaskQueue;

// A provider whose answer and side effects a test chooses; it records
// every call.
class TestProvider : public MemoryDumpProvider {
 public:
  using OnDump =
      RepeatingCallback<bool(const MemoryDumpArgs&, ProcessMemoryDump*)>;

  // Leaves `on_dump_` null, so that every call is recorded and answered with true.
  TestProvider() = default;
  explicit TestProvider(OnDump on_dump) : on_dump_(std::move(on_dump)) {}
  // Runs on whichever thread drops the last reference once the provider was handed over for
  // deletion; the flag it writes must outlive the provider.
  ~TestProvider() override {
    if (destroyed_)
      *destroyed_ = true;
  }

  // The call is recorded before `on_dump_` runs, so one that blocks or fails inside is already
  // counted. The lock is let go first too: an answer may wait for the test thread, which must
  // still be able to use the accessors meanwhile.
  bool OnMemoryDump(const MemoryDumpArgs& args,
                    ProcessMemoryDump* pmd) override {
    calls_.fetch_add(1);
    {
      AutoLock lock(lock_);
      threads_.push_back(PlatformThread::CurrentRef());
      thread_names_.push_back(PlatformThread::GetName());
      last_args_ = args;
    }
    return on_dump_ ? on_dump_.Run(args, pmd) : true;
  }

  int calls() const { return calls_.load(); }
  // Returns a copy made under the lock, so a later call on another thread cannot change what the
  // test is looking at.
  std::vector<PlatformThreadRef> threads() const {
    AutoLock lock(lock_);
    return threads_;
  }
  std::vector<std::string> thread_names() const {
    AutoLock lock(lock_);
    return thread_names_;
  }
  MemoryDumpArgs last_args() const {
    AutoLock lock(lock_);
    return last_args_;
  }
  // To be set before the provider is handed over, since the pointer has no lock. Left null,
  // destruction goes unrecorded.
  void set_destroyed_flag(bool* destroyed) { destroyed_ = destroyed; }

 private:
  OnDump on_dump_;
  std::atomic<int> calls_{0};
  mutable Lock lock_;
  std::vector<PlatformThreadRef> threads_ GUARDED_BY(lock_);
  std::vector<std::string> thread_names_ GUARDED_BY(lock_);
  MemoryDumpArgs last_args_ GUARDED_BY(lock_) = {};
  bool* destroyed_ = nullptr;
};

// A runner whose posts a test refuses or lets through to another runner,
// whose sequence it then is.
class SwitchableTaskRunner : public SingleThreadTaskRunner {
 public:
  // `target` decides where accepted tasks run and what counts as the current sequence. Posts are
  // refused until set_accepts(true).
  explicit SwitchableTaskRunner(scoped_refptr<SingleThreadTaskRunner> target)
      : target_(std::move(target)) {}

  void set_accepts(bool accepts) { accepts_.store(accepts); }
  int posts() const { return posts_.load(); }

  // On refusal `task` is destroyed with its bound arguments as this returns, which is the very
  // case in which the manager has to get its dump state back from the shared holder.
  bool PostDelayedTask(const Location& from_here,
                       OnceClosure task,
                       TimeDelta delay) override {
    // Counted before the switch is looked at, so posts() includes refused attempts: one refused
    // and one accepted post make 2.
    posts_.fetch_add(1);
    if (!accepts_.load())
      return false;
    return target_->PostDelayedTask(from_here, std::move(task), delay);
  }
  // Shares the count and the switch with the ordinary post, and reaches the target as a plain
  // delayed task.
  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure task,
                                  TimeDelta delay) override {
    return PostDelayedTask(from_here, std::move(task), delay);
  }
  // Independent of the switch: a step already on the target's sequence is recognised there and
  // calls the provider directly, with no post to refuse.
  bool RunsTasksInCurrentSequence() const override {
    return target_->RunsTasksInCurrentSequence();
  }

 private:
  ~SwitchableTaskRunner() override = default;

  const scoped_refptr<SingleThreadTaskRunner> target_;
  std::atomic<bool> accepts_{false};
  std::atomic<int> posts_{0};
};

// What one callback delivered. `called` tells a refused request from one still under way, as both
// leave `success` false and `pmd` null.
struct DumpResult {
  bool called = false;
  bool success = false;
  uint64_t dump_guid = 0;
  std::unique_ptr<ProcessMemoryDump> pmd;
  PlatformThreadRef thread;
};

// Builds a callback that copies its arguments into `result`, which is held by raw pointer and must
// stay alive until the callback has run.
MemoryDumpManager::ProcessDumpDoneCallback RecordInto(DumpResult* result,
                                                      OnceClosure done) {
  return BindOnce(
      [](DumpResult* result, OnceClosure done, bool success, uint64_t guid,
         std::unique_ptr<ProcessMemoryDump> pmd) {
        result->called = true;
        result->success = success;
        result->dump_guid = guid;
        result->pmd = std::move(pmd);
        result->thread = PlatformThread::CurrentRef();
        // Run last: `done` usually quits the loop the test is waiting in, and every field must be
        // filled by the time the test reads them.
        std::move(done).Run();
      },
      result, std::move(done));
}

// Gives Initialize a callback it can hold without any dump following from it.
MemoryDumpManager::DumpRequestCallback IgnoreRequests() {
  return BindRepeating([](MemoryDumpType, MemoryDumpLevelOfDetail) {});
}

// The guid and the pass-through value 77 are looked for again in the arguments that the provider
// and the finished dump carry, which shows that they travel unchanged.
MemoryDumpRequestArgs Request(MemoryDumpLevelOfDetail level,
                              uint64_t guid = 0x1234) {
  return {guid, MemoryDumpType::EXPLICITLY_TRIGGERED, level, 77};
}

// The test thread runs a sequence manager, so it has a single-thread
// runner; each test gets a manager of its own.
class MemoryDumpManagerTest : public testing::Test {
 protected:
  MemoryDumpManagerTest()
      : sequence_manager_(
            sequence_manager::CreateSequenceManagerOnCurrentThreadWithPump(
                MessagePump::Create(MessagePumpType::DEFAULT),
                SequenceManager::Settings::Builder().Build())),
        queue_(
            sequence_manager_->CreateTaskQueue(TaskQueue::Spec("default_tq"))) {
    // Makes the queue's runner the one ThreadTaskRunnerHandle returns on this thread. Without it
    // CreateProcessDump would refuse the fixture's requests, having nowhere to hand the dump back.
    sequence_manager_->SetDefaultTaskRunner(queue_->GetTaskRunner());
    // The trace log is a provider of the manager that exists when it is
    // made: made first, it stays out of each test's own manager.
    TraceLog::GetInstance();
    // From here GetInstance returns this manager, so whatever registers itself through GetInstance
    // during the test lands here and not in the process-wide manager.
    mdm_ = MemoryDumpManager::CreateInstanceForTesting();
  }

  ~MemoryDumpManagerTest() override {
    // The manager goes first: its destructor stops the "MemoryInfra" thread, whose last tasks may
    // still post to this thread's queue. A test that has already reset it makes this a no-op.
    mdm_.reset();
    queue_->ShutdownTaskQueue();
  }

  // Requests a dump and runs this thread's loop until its callback.
  DumpResult Dump(MemoryDumpLevelOfDetail level, uint64_t guid = 0x1234) {
    DumpResult result;
    RunLoop run_loop;
    // Both `result` and `run_loop` are on the stack; that holds because this function does not
    // return before the callback has run.
    mdm_->CreateProcessDump(Request(level, guid),
                            RecordInto(&result, run_loop.QuitClosure()));
    // When no hop was needed the callback has already quit the loop by now, and Run then returns
    // at once instead of waiting.
    run_loop.Run();
    return result;
  }

  scoped_refptr<SingleThreadTaskRunner> runner() {
    return ThreadTaskRunnerHandle::Get();
  }

  std::unique_ptr<SequenceManager> sequence_manager_;
  scoped_refptr<TaskQueue> queue_;
  std::unique_ptr<MemoryDumpManager> mdm_;
};

// With an empty registry the walk has nothing to visit and goes straight to the finishing step.
// That step is already on the requesting thread, so the callback runs inline and no loop is
// needed.
TEST_F(MemoryDumpManagerTest, WithoutProvidersTheCallbackRunsBeforeReturning) {
  EXPECT_EQ(mdm_.get(), MemoryDumpManager::GetInstance());
  DumpResult result;
  mdm_->CreateProcessDump(Request(MemoryDumpLevelOfDetail::DETAILED, 42),
                          RecordInto(&result, BindOnce([] {})));
  ASSERT_TRUE(result.called);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(42u, result.dump_guid);
  ASSERT_TRUE(result.pmd);
  EXPECT_TRUE(result.pmd->allocator_dumps().empty());
  EXPECT_EQ(MemoryDumpLevelOfDetail::DETAILED,
            result.pmd->dump_args().level_of_detail);
  EXPECT_EQ(77u, result.pmd->dump_args().pass_through_value);
  EXPECT_EQ(42u, result.pmd->dump_args().dump_guid);
}

TEST_F(MemoryDumpManagerTest, AProviderOnThisThreadIsCalledBeforeReturning) {
  TestProvider provider(
      BindRepeating([](const MemoryDumpArgs&, ProcessMemoryDump* pmd) {
        pmd->CreateAllocatorDump("here");
        return true;
      }));
  // The provider's runner is the current sequence, so the walk calls it directly instead of
  // posting.
  mdm_->RegisterDumpProvider(&provider, "Here", runner());
  DumpResult result;
  mdm_->CreateProcessDump(Request(MemoryDumpLevelOfDetail::LIGHT),
                          RecordInto(&result, BindOnce([] {})));
  ASSERT_TRUE(result.called);
  EXPECT_EQ(1, provider.calls());
  ASSERT_TRUE(result.pmd);
  EXPECT_TRUE(result.pmd->GetAllocatorDump("here"));
  EXPECT_EQ(MemoryDumpLevelOfDetail::LIGHT,
            provider.last_args().level_of_detail);
  EXPECT_EQ(77u, provider.last_args().pass_through_value);
  EXPECT_EQ(0x1234u, provider.last_args().dump_guid);
}

TEST_F(MemoryDumpManagerTest,
       ProvidersRunOnTheirSequencesAndTheResultComesBack) {
  Thread worker("Worker");
  ASSERT_TRUE(worker.Start());
  std::vector<std::string> order;
  Lock order_lock;
  // The answers hold raw pointers to `order` and `order_lock`, so these are declared before the
  // providers that use them. The lock is there because the names are appended from three different
  // threads.
  auto named = [&](const char* name) {
    return BindRepeating(
        [](std::vector<std::string>* order, Lock* lock, const char* name,
           const MemoryDumpArgs&, ProcessMemoryDump* pmd) {
          AutoLock hold(*lock);
          order->push_back(name);
          pmd->CreateAllocatorDump(std::string("by/") + name);
          return true;
        },
        &order, &order_lock, name);
  };
  TestProvider here_a(named("here_a")), here_b(named("here_b")),
      on_worker(named("on_worker")), unbound(named("unbound"));
  // Registered first yet expected last: a missing runner gives a zero address, the lowest key in a
  // descending order, so registration order plays no part.
  mdm_->RegisterDumpProvider(&unbound, "Unbound", nullptr);
  mdm_->RegisterDumpProvider(&here_a, "HereA", runner());
  // Registered between the two providers of this thread, so that finding those side by side later
  // can only come from the sorting by runner.
  mdm_->RegisterDumpProviderWithSequencedTaskRunner(&on_worker, "OnWorker",
                                                    worker.task_runner());
  mdm_->RegisterDumpProvider(&here_b, "HereB", runner());
  // A second registration on the same runner is the same entry.
  mdm_->RegisterDumpProvider(&here_b, "HereB", runner());

  DumpResult result = Dump(MemoryDumpLevelOfDetail::DETAILED);
  ASSERT_TRUE(result.called);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(PlatformThread::CurrentRef(), result.thread);
  ASSERT_TRUE(result.pmd);
  // One for each distinct provider: the repeated registration compares equal to the existing entry
  // and is dropped by the set.
  EXPECT_EQ(4u, result.pmd->allocator_dumps().size());

  EXPECT_EQ(1, here_a.calls());
  EXPECT_EQ(1, here_b.calls());
  EXPECT_EQ(PlatformThread::CurrentRef(), here_a.threads()[0]);
  EXPECT_EQ("Worker", on_worker.thread_names()[0]);
  EXPECT_EQ("MemoryInfra", unbound.thread_names()[0]);
  // One runner's providers are visited together; those without come last.
  ASSERT_EQ(4u, order.size());
  // The two runners' relative order depends on their addresses, so only the last place is fixed.
  EXPECT_EQ("unbound", order[3]);
  const auto here_a_at = std::find(order.begin(), order.end(), "here_a");
  const auto here_b_at = std::find(order.begin(), order.end(), "here_b");
  // If this thread's runner has the higher address the pair is at 0 and 1, otherwise at 1 and 2.
  // Which of the two comes first is left open, hence the absolute difference.
  EXPECT_EQ(1, std::abs(here_a_at - here_b_at));
}

TEST_F(MemoryDumpManagerTest,
       AProviderFailingThreeTimesInARowIsNotCalledAgain) {
  // Answers taken in turn, then true for ever.
  struct Answers {
    std::vector<bool> answers;
    size_t next = 0;
  };
  // The failure count after each dump explains the figures. The first case climbs 1, 2, 3, and the
  // fourth dump finds 3 and disables the provider, leaving 3 calls. The second goes 1, 2, 0, 1, 2,
  // 0 and the third 1, 0, 1, 2, 0, 0; neither reaches 3, so all six dumps call.
  const struct {
    const char* label;
    std::vector<bool> answers;
    int calls_after_six_dumps;
  } kCases[] = {
      {"three failures", {false, false, false}, 3},
      {"two failures, then success", {false, false, true, false, false}, 6},
      {"a success between failures", {false, true, false, false, true}, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Answers answers{c.answers};
    TestProvider provider(BindRepeating(
        [](Answers* a, const MemoryDumpArgs&, ProcessMemoryDump*) {
          // `next` stops at the end of the list, after which each further call answers true.
          return a->next < a->answers.size() ? a->answers[a->next++] : true;
        },
        &answers));
    mdm_->RegisterDumpProvider(&provider, "Flaky", runner());
    // The dump reports success even when its provider fails: the flag says that the request was
    // served, not that every provider delivered.
    for (int i = 0; i < 6; ++i)
      EXPECT_TRUE(Dump(MemoryDumpLevelOfDetail::DETAILED).success);
    EXPECT_EQ(c.calls_after_six_dumps, provider.calls());
    // Still registered: only unregistering removes it.
    EXPECT_TRUE(mdm_->IsDumpProviderRegisteredForTesting(&provider));
    // Needed before the next case: the registry keeps a raw pointer, and the next provider may get
    // the same stack address. It would then count as already registered and inherit this record,
    // which the first case leaves disabled.
    mdm_->UnregisterDumpProvider(&provider);
  }
}

TEST_F(MemoryDumpManagerTest, BackgroundDumpsCallOnlyAllowlistedProviders) {
  TestProvider allowed,
      not_allowed(BindRepeating(
          [](const MemoryDumpArgs&, ProcessMemoryDump*) { return true; }));
  // The name given here decides, not the provider: it is looked up in the allowlist once, when the
  // record is made.
  mdm_->RegisterDumpProvider(&allowed, "SharedMemoryTracker", runner());
  mdm_->RegisterDumpProvider(&not_allowed, "NotListed", runner());
  // Four rounds exceed the limit of three failures. Were a skip counted as a failure, the provider
  // would be disabled by now and the LIGHT dump below would not call it.
  for (int i = 0; i < 4; ++i)
    Dump(MemoryDumpLevelOfDetail::BACKGROUND);
  EXPECT_EQ(4, allowed.calls());
  EXPECT_EQ(0, not_allowed.calls());
  // Skipping is not failing.
  Dump(MemoryDumpLevelOfDetail::LIGHT);
  EXPECT_EQ(1, not_allowed.calls());
}

TEST_F(MemoryDumpManagerTest, UnregisteredProvidersAreNotCalled) {
  TestProvider first, second;
  mdm_->RegisterDumpProvider(&first, "First", runner());
  mdm_->RegisterDumpProvider(&second, "Second", nullptr);
  Dump(MemoryDumpLevelOfDetail::DETAILED);
  mdm_->UnregisterDumpProvider(&first);
  // Allowed from this thread, although the provider is called on "MemoryInfra", because the dump
  // before has finished and no call can be under way.
  mdm_->UnregisterDumpProvider(&second);
  mdm_->UnregisterDumpProvider(&second);  // not registered: nothing
  EXPECT_FALSE(mdm_->IsDumpProviderRegisteredForTesting(&first));
  Dump(MemoryDumpLevelOfDetail::DETAILED);
  EXPECT_EQ(1, first.calls());
  EXPECT_EQ(1, second.calls());

  // Not registered: deleted at once.
  bool destroyed = false;
  auto stray = std::make_unique<TestProvider>();
  stray->set_destroyed_flag(&destroyed);
  // No record matches, so ownership never passes to the registry and the provider dies with the
  // argument, before the flag is read.
  mdm_->UnregisterAndDeleteDumpProviderSoon(std::move(stray));
  EXPECT_TRUE(destroyed);
}

TEST_F(MemoryDumpManagerTest, DeleteSoonWaitsForTheLastDumpToLetGo) {
  Thread worker("Worker");
  ASSERT_TRUE(worker.Start());
  WaitableEvent in_blocker, release_blocker;
  // Visited first (a runner sorts before none), it holds the dump while the
  // other provider is handed over for deletion.
  TestProvider blocker(BindRepeating(
      [](WaitableEvent* in, WaitableEvent* release, const MemoryDumpArgs&,
         ProcessMemoryDump*) {
        in->Signal();
        release->Wait();
        return true;
      },
      &in_blocker, &release_blocker));
  mdm_->RegisterDumpProvider(&blocker, "Blocker", worker.task_runner());
  bool destroyed = false;
  auto doomed = std::make_unique<TestProvider>();
  TestProvider* doomed_raw = doomed.get();
  doomed->set_destroyed_flag(&destroyed);
  // Has no runner, so it is visited on "MemoryInfra" after the blocker, and the dump still holds a
  // reference to its record while the blocker waits.
  mdm_->RegisterDumpProvider(doomed_raw, "Doomed", nullptr);

  DumpResult result;
  RunLoop run_loop;
  mdm_->CreateProcessDump(Request(MemoryDumpLevelOfDetail::DETAILED),
                          RecordInto(&result, run_loop.QuitClosure()));
  // Once this returns the worker is inside the blocker, so the dump has taken its copy of the
  // registry and has yet to reach the second provider.
  in_blocker.Wait();
  mdm_->UnregisterAndDeleteDumpProviderSoon(std::move(doomed));
  EXPECT_FALSE(destroyed);  // the dump in progress still holds it
  // Only the address is compared here; the provider itself is not touched.
  EXPECT_FALSE(mdm_->IsDumpProviderRegisteredForTesting(doomed_raw));
  // The walk moves on to "MemoryInfra", finds the provider disabled, skips it and drops the last
  // reference there, which deletes it. Only then is the finishing step posted to this thread, so
  // the plain flag is settled when it is read below.
  release_blocker.Signal();
  run_loop.Run();
  EXPECT_TRUE(result.success);
  EXPECT_TRUE(destroyed);
}

TEST_F(MemoryDumpManagerTest, ARefusingRunnerDisablesItsProviders) {
  Thread worker("Worker");
  ASSERT_TRUE(worker.Start());
  // Still refusing, as no test has switched it on yet.
  auto switchable = MakeRefCounted<SwitchableTaskRunner>(worker.task_runner());
  TestProvider refused, elsewhere;
  mdm_->RegisterDumpProvider(&refused, "Refused", switchable);
  mdm_->RegisterDumpProvider(&elsewhere, "Elsewhere", nullptr);

  // The refused provider is visited first because it has a runner. The walk takes its state back,
  // disables the provider and carries on to "MemoryInfra", so the request is served all the same.
  DumpResult result = Dump(MemoryDumpLevelOfDetail::DETAILED);
  EXPECT_TRUE(result.success);
  // The refused attempt. The hop to "MemoryInfra" goes through that thread's own runner and is not
  // counted here.
  EXPECT_EQ(1, switchable->posts());
  EXPECT_EQ(0, refused.calls());
  EXPECT_EQ(1, elsewhere.calls());

  // Disabled for good: once the runner takes tasks again the dump reaches
  // its sequence, and skips it there.
  switchable->set_accepts(true);
  Dump(MemoryDumpLevelOfDetail::DETAILED);
  EXPECT_EQ(2, switchable->posts());
  EXPECT_EQ(0, refused.calls());
  EXPECT_EQ(2, elsewhere.calls());
  EXPECT_TRUE(mdm_->IsDumpProviderRegisteredForTesting(&refused));
}

TEST_F(MemoryDumpManagerTest, ABoundProviderDisabledMeanwhileIsSkipped) {
  // The first dump's step waits in the worker's queue when a second dump
  // finds the runner refusing and disables the provider; the waiting step
  // then skips the provider, and the process goes on.
  Thread worker("Worker");
  ASSERT_TRUE(worker.Start());
  WaitableEvent release_worker;
  // Occupies the worker, so that a step posted to it later stays queued until the event is
  // signalled.
  worker.task_runner()->PostTask(
      FROM_HERE, BindOnce([](WaitableEvent* release) { release->Wait(); },
                          &release_worker));
  auto switchable = MakeRefCounted<SwitchableTaskRunner>(worker.task_runner());
  TestProvider provider;
  mdm_->RegisterDumpProvider(&provider, "Bound", switchable);

  switchable->set_accepts(true);
  DumpResult first;
  RunLoop first_done;
  // Accepted, so this returns with the dump's state inside a task waiting behind the blocked one.
  mdm_->CreateProcessDump(Request(MemoryDumpLevelOfDetail::DETAILED, 1),
                          RecordInto(&first, first_done.QuitClosure()));
  EXPECT_FALSE(first.called);
  switchable->set_accepts(false);
  DumpResult second;
  // This post is refused, so the second walk stays on the test thread: it disables the provider,
  // finds nothing else to visit and calls back before returning. That is why it needs no loop.
  mdm_->CreateProcessDump(Request(MemoryDumpLevelOfDetail::DETAILED, 2),
                          RecordInto(&second, BindOnce([] {})));
  EXPECT_TRUE(second.called);
  EXPECT_TRUE(second.success);

  // The queued step now runs on the worker, where InvokeOnMemoryDump sees the provider disabled
  // and returns without calling it. The first dump then finishes as a success.
  release_worker.Signal();
  first_done.Run();
  EXPECT_TRUE(first.success);
  EXPECT_EQ(0, provider.calls());
}

// Requests `remaining` dumps one after another from the calling thread, each
// from the callback of the one before, then signals `done`.
void RequestDumpsInTurn(MemoryDumpManager* mdm,
                        int remaining,
                        OnceClosure done) {
  // The base of the chain: `done` runs on the thread that made the requests, after the last
  // callback. Starting from 200, exactly 200 dumps are requested.
  if (remaining == 0) {
    std::move(done).Run();
    return;
  }
  // CreateProcessDump returns the dump to the thread it was called on, so the whole chain stays on
  // that thread, which must have a runner.
  mdm->CreateProcessDump(
      Request(MemoryDumpLevelOfDetail::DETAILED),
      BindOnce(
          [](MemoryDumpManager* mdm, int remaining, OnceClosure done,
             bool success, uint64_t, std::unique_ptr<ProcessMemoryDump>) {
            EXPECT_TRUE(success);
            // Posted, so that the chain does not grow the stack.
            ThreadTaskRunnerHandle::Get()->PostTask(
                FROM_HERE, BindOnce(&RequestDumpsInTurn, mdm, remaining - 1,
                                    std::move(done)));
          },
          mdm, remaining, std::move(done)));
}

TEST_F(MemoryDumpManagerTest,
       ABoundProviderUnregisteredOnItsSequenceIsNeverCalledAgain) {
  Thread worker("Worker");
  Thread requester("Requester");
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(requester.Start());
  // Touched on the worker only, like the provider.
  bool unregistered = false;
  int calls_after_unregistering = 0;
  // Counts the calls that arrive after the flag is set. No lock is needed, since both this answer
  // and the task that sets the flag run on the worker.
  TestProvider provider(BindRepeating(
      [](bool* unregistered, int* calls_after, const MemoryDumpArgs&,
         ProcessMemoryDump* pmd) {
        if (*unregistered)
          ++*calls_after;
        pmd->CreateAllocatorDump("bound");
        return true;
      },
      &unregistered, &calls_after_unregistering));
  TestProvider unbound;
  mdm_->RegisterDumpProvider(&provider, "Bound", worker.task_runner());
  mdm_->RegisterDumpProvider(&unbound, "Unbound", nullptr);

  // Dumps from two threads at once, the provider unregistered half-way.
  // Every thread that has run a dump step has a trace buffer of its own,
  // a provider bound to it: the test thread runs its tasks while it waits
  // for the requester.
  constexpr int kDumps = 200;
  RunLoop requester_done;
  // The second source of dumps, overlapping those requested by the loop below. Its `done` runs on
  // the requester thread and therefore posts the quit to the test thread.
  requester.task_runner()->PostTask(
      FROM_HERE,
      BindOnce(&RequestDumpsInTurn, mdm_.get(), kDumps,
               BindOnce(
                   [](scoped_refptr<SingleThreadTaskRunner> test_thread,
                      OnceClosure quit) {
                     test_thread->PostTask(FROM_HERE, std::move(quit));
                   },
                   runner(), requester_done.QuitClosure())));
  for (int i = 0; i < kDumps; ++i) {
    // At i = 100, just before that dump is requested, so the unregistering runs while dumps from
    // both threads may have steps queued on the worker.
    if (i == kDumps / 2) {
      worker.task_runner()->PostTask(
          FROM_HERE, BindOnce(
                         [](MemoryDumpManager* mdm, TestProvider* provider,
                            bool* unregistered) {
                           // Unregistering and setting the flag form one task on the worker, so no
                           // dump step can run between them. Any later step there sees the flag
                           // set and must find the provider disabled.
                           mdm->UnregisterDumpProvider(provider);
                           *unregistered = true;
                         },
                         mdm_.get(), &provider, &unregistered));
    }
    EXPECT_TRUE(Dump(MemoryDumpLevelOfDetail::DETAILED).success);
  }
  // If the requester finished earlier, its quit has already run inside one of the loops above and
  // this returns at once.
  requester_done.Run();
  // Runs whatever is still queued on the worker, so that the counters read next are final.
  worker.FlushForTesting();
  EXPECT_EQ(0, calls_after_unregistering);
  // The first 100 dumps of this thread were complete before the unregistering was posted, so some
  // calls are certain; the exact number depends on timing.
  EXPECT_LT(0, provider.calls());
  // The unbound provider is in every dump of both threads: 2 * 200 = 400 calls.
  EXPECT_EQ(2 * kDumps, unbound.calls());
}

TEST_F(MemoryDumpManagerTest, ARequestFromAThreadWithoutARunnerIsRefused) {
  TestProvider provider;
  mdm_->RegisterDumpProvider(&provider, "Unbound", nullptr);
  DumpResult result;
  // A bare std::thread has no task runner, so the request is refused before the registry is
  // copied, and the callback runs on that same thread. The join orders its writes to `result`
  // before the reads below.
  std::thread plain([&] {
    mdm_->CreateProcessDump(Request(MemoryDumpLevelOfDetail::DETAILED, 9),
                            RecordInto(&result, BindOnce([] {})));
  });
  plain.join();
  ASSERT_TRUE(result.called);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(9u, result.dump_guid);
  EXPECT_FALSE(result.pmd);
  EXPECT_EQ(0, provider.calls());
}

TEST_F(MemoryDumpManagerTest, WithoutTheDumpThreadUnboundProvidersAreSkipped) {
  // Has to come before anything starts the thread: the flag is looked at only while no thread
  // exists.
  mdm_->SetDumpThreadStartFailsForTesting();
  EXPECT_FALSE(mdm_->GetDumpThreadTaskRunner());
  TestProvider unbound, bound;
  mdm_->RegisterDumpProvider(&unbound, "Unbound", nullptr);
  mdm_->RegisterDumpProvider(&bound, "Bound", runner());
  DumpResult result = Dump(MemoryDumpLevelOfDetail::DETAILED);
  // A provider that cannot be reached is passed over; it does not make the dump fail.
  EXPECT_TRUE(result.success);
  EXPECT_EQ(0, unbound.calls());
  EXPECT_EQ(1, bound.calls());

  // Nor do periodic dumps start.
  mdm_->Initialize(IgnoreRequests(), true);
  TraceConfig::MemoryDumpConfig config;
  // With a coordinator and a periodic trigger both present, the thread that fails to start is the
  // one thing that keeps the scheduler off.
  config.triggers.push_back(
      {250, MemoryDumpLevelOfDetail::LIGHT, MemoryDumpType::PERIODIC_INTERVAL});
  mdm_->SetupForTracing(config);
  EXPECT_FALSE(MemoryDumpScheduler::GetInstance()->is_enabled_for_testing());
  mdm_->TeardownForTracing();
}

TEST_F(MemoryDumpManagerTest, InitializeRegistersMalloc) {
  EXPECT_FALSE(mdm_->IsDumpProviderRegisteredForTesting(
      MallocDumpProvider::GetInstance()));
  mdm_->Initialize(IgnoreRequests(), false);
  EXPECT_TRUE(mdm_->IsDumpProviderRegisteredForTesting(
      MallocDumpProvider::GetInstance()));
  // Also shows that the name "Malloc" is in the allowlist, as a BACKGROUND dump would skip the
  // provider otherwise. It has no runner, so the dump goes through "MemoryInfra" and back.
  DumpResult result = Dump(MemoryDumpLevelOfDetail::BACKGROUND);
  ASSERT_TRUE(result.pmd);
  EXPECT_TRUE(result.pmd->GetAllocatorDump("malloc"));
  EXPECT_TRUE(result.pmd->GetAllocatorDump("malloc/allocated_objects"));
}

TEST_F(MemoryDumpManagerTest, PeriodicTriggersStartTheSchedulerOnACoordinator) {
  TraceConfig::MemoryDumpConfig config;
  // The explicit trigger between the two periodic ones has the shortest interval, yet it must be
  // filtered out and leave the schedule to the other two.
  config.triggers.push_back(
      {250, MemoryDumpLevelOfDetail::LIGHT, MemoryDumpType::PERIODIC_INTERVAL});
  config.triggers.push_back({100, MemoryDumpLevelOfDetail::DETAILED,
                             MemoryDumpType::EXPLICITLY_TRIGGERED});
  config.triggers.push_back({2000, MemoryDumpLevelOfDetail::DETAILED,
                             MemoryDumpType::PERIODIC_INTERVAL});
  TraceConfig::MemoryDumpConfig explicit_only;
  explicit_only.triggers.push_back({100, MemoryDumpLevelOfDetail::DETAILED,
                                    MemoryDumpType::EXPLICITLY_TRIGGERED});
  MemoryDumpScheduler* scheduler = MemoryDumpScheduler::GetInstance();

  // Not a coordinator: nothing starts.
  mdm_->Initialize(IgnoreRequests(), false);
  mdm_->SetupForTracing(config);
  EXPECT_FALSE(scheduler->is_enabled_for_testing());

  // Filled by requests arriving on the "MemoryInfra" thread while the test thread waits, hence the
  // lock and the event.
  struct Requests {
    Lock lock;
    std::vector<std::pair<MemoryDumpType, MemoryDumpLevelOfDetail>> seen
        GUARDED_BY(lock);
    WaitableEvent second;
  } requests;
  // A second Initialize replaces the callback and the coordinator flag. It comes before
  // SetupForTracing because that call binds a copy of the callback for the scheduler, which a
  // later change would not reach.
  mdm_->Initialize(
      BindRepeating(
          [](Requests* r, MemoryDumpType type, MemoryDumpLevelOfDetail level) {
            AutoLock hold(r->lock);
            r->seen.emplace_back(type, level);
            // Equality, not "at least", so that only the second request signals and later ticks
            // merely add entries.
            if (r->seen.size() == 2)
              r->second.Signal();
          },
          &requests),
      true);
  // Even a coordinator starts nothing here: with no periodic trigger the collected list stays
  // empty and the call returns early.
  mdm_->SetupForTracing(explicit_only);
  EXPECT_FALSE(scheduler->is_enabled_for_testing());

  mdm_->SetupForTracing(config);
  EXPECT_TRUE(scheduler->is_enabled_for_testing());
  // The first tick asks for the detailed level, the next for the light one.
  requests.second.Wait();
  mdm_->TeardownForTracing();
  EXPECT_FALSE(scheduler->is_enabled_for_testing());
  AutoLock hold(requests.lock);
  // At least two, not exactly two: another tick may have come in between the signal and the
  // teardown.
  ASSERT_LE(2u, requests.seen.size());
  EXPECT_EQ(std::make_pair(MemoryDumpType::PERIODIC_INTERVAL,
                           MemoryDumpLevelOfDetail::DETAILED),
            requests.seen[0]);
  EXPECT_EQ(std::make_pair(MemoryDumpType::PERIODIC_INTERVAL,
                           MemoryDumpLevelOfDetail::LIGHT),
            requests.seen[1]);
}

// Switches tracing on for the test's life and undoes it. The trace log is
// replaced afterwards, so the manager (with its "MemoryInfra" thread, which
// emits events too) goes first.
class ScopedTracing {
 public:
  // Takes the address of the fixture's pointer, since the destructor has to destroy the manager
  // itself. Providers are declared before this object, so that they outlive the manager.
  ScopedTracing(const TraceConfig& config,
                std::unique_ptr<MemoryDumpManager>* mdm)
      : mdm_(mdm) {
    TraceLog::GetInstance()->SetEnabled(config, TraceLog::RECORDING);
  }
  ~ScopedTracing() {
    mdm_->reset();
    TraceLog* log = TraceLog::GetInstance();
    log->SetDisabled();
    // Removes the test's event hook, so that events added later no longer reach it.
    log->SetAddTraceEventOverrides(nullptr, nullptr, nullptr);
    TraceLog::ResetForTesting();
  }

 private:
  std::unique_ptr<MemoryDumpManager>* const mdm_;
};

TEST_F(MemoryDumpManagerTest, TheArgumentFilterLetsOnlyBackgroundDumpsThrough) {
  TestProvider provider;
  // The allowlisted name leaves the argument filter as the only reason for the calls to be missing
  // below.
  mdm_->RegisterDumpProvider(&provider, "SharedMemoryTracker", runner());
  ScopedTracing tracing(TraceConfig("base", "enable-argument-filter"), &mdm_);
  for (auto level :
       {MemoryDumpLevelOfDetail::LIGHT, MemoryDumpLevelOfDetail::DETAILED}) {
    DumpResult refused;
    mdm_->CreateProcessDump(Request(level, 5),
                            RecordInto(&refused, BindOnce([] {})));
    ASSERT_TRUE(refused.called);  // at once
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(5u, refused.dump_guid);
    EXPECT_FALSE(refused.pmd);
  }
  // Both requests were turned away before the walk began, so no provider was visited.
  EXPECT_EQ(0, provider.calls());
  EXPECT_TRUE(Dump(MemoryDumpLevelOfDetail::BACKGROUND).success);
  EXPECT_EQ(1, provider.calls());
}

// The memory-infra events the trace log was handed, as JSON, in the order
// added. (Threads' own events come too: including only a disabled-by-default
// category leaves the others on.)
Lock g_events_lock;
std::vector<std::string> g_events GUARDED_BY(g_events_lock);

// Called on whichever thread adds the event, so only the append takes the lock; the filtering and
// the JSON are done on the caller's own data.
void RecordEvent(TraceEvent* event,
                 bool thread_will_flush,
                 TraceEventHandle* handle) {
  if (strcmp(event->category_name(), MemoryDumpManager::kTraceCategory) != 0)
    return;
  std::string json;
  event->AppendAsJSON(&json, ArgumentFilterPredicate());
  // The test thread's own trace buffer is a provider too; the test looks
  // at its own provider's step.
  if (json.find("\"dump_provider.name\":\"ThreadLocalEventBuffer\"") !=
      std::string::npos) {
    return;
  }
  AutoLock hold(g_events_lock);
  g_events.push_back(std::move(json));
}

TEST_F(MemoryDumpManagerTest, DumpsAreTracedInTheMemoryInfraCategory) {
  TestProvider provider;
  mdm_->RegisterDumpProvider(&provider, "TracedProvider", runner());
  {
    // The list is global, so anything recorded before this test is dropped first.
    AutoLock hold(g_events_lock);
    g_events.clear();
  }
  ScopedTracing tracing(TraceConfig(MemoryDumpManager::kTraceCategory, ""),
                        &mdm_);
  TraceLog::GetInstance()->SetAddTraceEventOverrides(&RecordEvent, nullptr,
                                                     nullptr);
  EXPECT_TRUE(Dump(MemoryDumpLevelOfDetail::DETAILED, 0xabc).success);

  // Declared after `tracing` and so released before it is torn down. The teardown stops the
  // manager's thread, whose events may need this lock in RecordEvent.
  AutoLock hold(g_events_lock);
  ASSERT_EQ(4u, g_events.size());
  // In the order the events are added. "finish" stands before "end" because a scoped event is
  // added when its scope opens, and the end of the asynchronous pair is added inside that scope,
  // after the callback.
  const struct {
    const char* name;
    std::vector<std::string> parts;
  } kExpected[] = {
      {"begin",
       {"\"ph\":\"b\"", "\"name\":\"ProcessMemoryDump\"",
        "\"cat\":\"disabled-by-default-memory-infra\"",
        "\"id2\":{\"local\":\"0xabc\"}", "\"args\":{\"dump_guid\":\"0xabc\"}"}},
      {"provider",
       {"\"ph\":\"X\"", "\"name\":\"MemoryDumpManager::InvokeOnMemoryDump\"",
        "\"args\":{\"dump_provider.name\":\"TracedProvider\"}"}},
      {"finish",
       {"\"ph\":\"X\"",
        "\"name\":\"MemoryDumpManager::FinishAsyncProcessDump\""}},
      {"end",
       {"\"ph\":\"e\"", "\"name\":\"ProcessMemoryDump\"",
        "\"id2\":{\"local\":\"0xabc\"}"}},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kExpected[i].name);
    // Substrings are matched rather than whole events, since timestamps and thread ids differ from
    // run to run.
    for (const std::string& part : kExpected[i].parts)
      EXPECT_NE(std::string::npos, g_events[i].find(part)) << g_events[i];
  }
}

}  // namespace
}  // namespace trace_event
}  // namespace base
