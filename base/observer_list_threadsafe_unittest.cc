/*
 * Exercises ObserverListThreadSafe both with real threads and with TestSimpleTaskRunner, whose
 * queued tasks a test runs by hand. A test registers a Recorder through AddOn, AddFrom or a direct
 * AddObserver, notifies, lets the posted deliveries run, and then checks the copy returned by
 * calls(). The list and the posted tasks hold plain pointers to recorders, so a recorder has to
 * stay alive until it is removed or its last delivery has run.
 */
#include "base/observer_list_threadsafe.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_runner.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread.h"

namespace base {
namespace {

class Listener {
 public:
  virtual void OnEvent(const std::string& text, int number) = 0;

 protected:
  // Protected, so that nobody can delete through a Listener pointer: the list never owns its
  // observers.
  virtual ~Listener() = default;
};

using ListenerList = ObserverListThreadSafe<Listener>;

// Records each call and whether it ran on the sequence it expects.
class Recorder : public Listener {
 public:
  struct Call {
    std::string text;
    int number;
    bool on_expected_sequence;
  };

  // With no expected runner, on_expected_sequence is recorded as false; tests that omit the runner
  // don't check that field.
  explicit Recorder(scoped_refptr<SequencedTaskRunner> expected = nullptr)
      : expected_(std::move(expected)) {}

  void OnEvent(const std::string& text, int number) override {
    AutoLock auto_lock(lock_);
    calls_.push_back(
        {text, number, expected_ && expected_->RunsTasksInCurrentSequence()});
    // Runs with lock_ held, so the hook must not call calls() on this same recorder: Lock is not
    // recursive.
    if (on_event_)
      on_event_.Run();
  }

  // Takes no lock: set the hook before registering the recorder.
  void set_on_event(RepeatingClosure on_event) {
    on_event_ = std::move(on_event);
  }

  // Returns a copy, so that assertions can walk it while deliveries on other threads keep
  // appending.
  std::vector<Call> calls() const {
    AutoLock auto_lock(lock_);
    return calls_;
  }

 private:
  const scoped_refptr<SequencedTaskRunner> expected_;
  RepeatingClosure on_event_;
  mutable Lock lock_;
  std::vector<Call> calls_;
};

// AddObserver binds an observer to the calling sequence, so the registration has to run as a task
// on `thread`. The flush makes it complete before returning; a Notify that follows is certain to
// find the listener.
void AddOn(Thread& thread,
           scoped_refptr<ListenerList> list,
           Listener* listener) {
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](ListenerList* list, Listener* listener) {
                       EXPECT_TRUE(list->AddObserver(listener));
                     },
                     RetainedRef(list), Unretained(listener)));
  thread.FlushForTesting();
}

// Registers `listener` as if from a task of `runner`.
void AddFrom(scoped_refptr<SequencedTaskRunner> runner,
             ListenerList* list,
             Listener* listener) {
  // Lives only until this function returns. Afterwards the test thread has no sequence again,
  // while the list keeps `runner` as the listener's home.
  SequencedTaskRunnerHandle handle(std::move(runner));
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(list->AddObserver(listener));
}

TEST(ObserverListThreadSafeTest, EachObserverIsToldOnItsOwnSequence) {
  Thread first("first");
  Thread second("second");
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  auto list = MakeRefCounted<ListenerList>();
  Recorder on_first(first.task_runner());
  Recorder on_second(second.task_runner());
  AddOn(first, list, &on_first);
  AddOn(second, list, &on_second);

  // This thread runs no sequence: both deliveries are posted.
  list->Notify(FROM_HERE, &Listener::OnEvent, std::string("go"), 7);
  // Each flush waits for the delivery posted ahead of it; without them calls() could be read too
  // early.
  first.FlushForTesting();
  second.FlushForTesting();

  for (const Recorder* recorder : {&on_first, &on_second}) {
    std::vector<Recorder::Call> calls = recorder->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "go");
    EXPECT_EQ(calls[0].number, 7);
    EXPECT_TRUE(calls[0].on_expected_sequence);
  }
}

TEST(ObserverListThreadSafeTest,
     AnObserverOnTheNotifyingSequenceIsCalledAtOnce) {
  Thread thread("notifier");
  ASSERT_TRUE(thread.Start());
  auto list = MakeRefCounted<ListenerList>();
  Recorder recorder(thread.task_runner());
  size_t calls_when_notify_returned = 0;
  // Registration, notification and count share one task. A posted delivery could not run before
  // that task ends, so a count of 1 proves a direct call.
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](ListenerList* list, Recorder* recorder,
                        size_t* calls_when_notify_returned) {
                       ASSERT_TRUE(list->AddObserver(recorder));
                       list->Notify(FROM_HERE, &Listener::OnEvent,
                                    std::string("now"), 1);
                       *calls_when_notify_returned = recorder->calls().size();
                     },
                     RetainedRef(list), Unretained(&recorder),
                     Unretained(&calls_when_notify_returned)));
  thread.FlushForTesting();
  EXPECT_EQ(calls_when_notify_returned, 1u);
  // Still 1 after the flush: the direct call was not followed by a posted duplicate.
  EXPECT_EQ(recorder.calls().size(), 1u);
}

TEST(ObserverListThreadSafeTest, WithoutASequenceNothingIsRegistered) {
  auto list = MakeRefCounted<ListenerList>();
  Recorder recorder;
  EXPECT_FALSE(list->AddObserver(&recorder));
  list->Notify(FROM_HERE, &Listener::OnEvent, std::string("lost"), 0);
  EXPECT_TRUE(recorder.calls().empty());
}

TEST(ObserverListThreadSafeTest, ARemovalBeforeThePostedDeliveryRunsStopsIt) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  auto list = MakeRefCounted<ListenerList>();
  Recorder recorder;
  AddFrom(runner, list.get(), &recorder);
  list->Notify(FROM_HERE, &Listener::OnEvent, std::string("late"), 2);
  // Proves that a delivery was already queued; otherwise the empty result below would say nothing
  // about removal.
  EXPECT_EQ(runner->NumPendingTasks(), 1u);
  list->RemoveObserver(&recorder);
  // The task still runs, but NotifyWrapper no longer finds the recorder in the map and returns
  // before calling it.
  runner->RunUntilIdle();
  EXPECT_TRUE(recorder.calls().empty());
}

TEST(ObserverListThreadSafeTest,
     RegisteringAgainMovesTheObserverToTheNewRunner) {
  auto old_runner = MakeRefCounted<TestSimpleTaskRunner>();
  auto new_runner = MakeRefCounted<TestSimpleTaskRunner>();
  auto list = MakeRefCounted<ListenerList>();
  Recorder recorder(new_runner);
  AddFrom(old_runner, list.get(), &recorder);
  // Overwrites the runner in the existing map entry instead of adding a second one, so one
  // notification posts one task, to new_runner.
  AddFrom(new_runner, list.get(), &recorder);
  list->Notify(FROM_HERE, &Listener::OnEvent, std::string("moved"), 3);
  EXPECT_EQ(old_runner->NumPendingTasks(), 0u);
  new_runner->RunUntilIdle();
  std::vector<Recorder::Call> calls = recorder.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].on_expected_sequence);
}

TEST(ObserverListThreadSafeTest, APostedDeliveryKeepsTheListAndItsArguments) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  auto list = MakeRefCounted<ListenerList>();
  Recorder recorder;
  AddFrom(runner, list.get(), &recorder);
  std::string text = "first";
  // Passed as an lvalue, so Notify copies the string into its closure and the assignment below
  // cannot reach it.
  list->Notify(FROM_HERE, &Listener::OnEvent, text, 4);
  text = "changed";
  // Drops the test's only reference. The queued closure now keeps the list alive until it has run.
  list = nullptr;
  runner->RunUntilIdle();
  std::vector<Recorder::Call> calls = recorder.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "first");
}

// An observer registered from inside a delivery, on the delivering thread:
// under ALL it gets that notification too, under EXISTING_ONLY it does not.
TEST(ObserverListThreadSafeTest, APolicyDecidesWhetherLateObserversAreTold) {
  const struct {
    ObserverListPolicy policy;
    size_t late_calls;
  } kCases[] = {
      {ObserverListPolicy::ALL, 1},
      {ObserverListPolicy::EXISTING_ONLY, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    auto runner = MakeRefCounted<TestSimpleTaskRunner>();
    // Covers the whole iteration, so both early and late register with this case's runner.
    SequencedTaskRunnerHandle handle(runner);
    auto list = MakeRefCounted<ListenerList>(c.policy);
    Recorder early;
    Recorder late;
    // The hook registers late while early's delivery is the current notification. Under ALL,
    // AddObserver sees that and posts the same notification to late.
    early.set_on_event(BindRepeating(
        [](ListenerList* list, Recorder* late) {
          EXPECT_TRUE(list->AddObserver(late));
        },
        Unretained(list.get()), Unretained(&late)));
    ASSERT_TRUE(list->AddObserver(&early));

    list->Notify(FROM_HERE, &Listener::OnEvent, std::string("once"), 5);
    // Late's delivery is always posted, never called directly, even on the same thread, so the
    // queue must be drained before counting.
    runner->RunUntilIdle();
    EXPECT_EQ(early.calls().size(), 1u);
    std::vector<Recorder::Call> late_calls = late.calls();
    ASSERT_EQ(late_calls.size(), c.late_calls);
    if (!late_calls.empty()) {
      EXPECT_EQ(late_calls[0].text, "once");
      EXPECT_EQ(late_calls[0].number, 5);
    }
    // Both recorders are declared after the list and destroyed before it, so they leave it first.
    list->RemoveObserver(&early);
    list->RemoveObserver(&late);
  }
}

// Threads adding, notifying and removing at once: every delivery that runs
// finds its observer registered, and none runs after the removal returns.
TEST(ObserverListThreadSafeTest, ThreadsAddNotifyAndRemoveTogether) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  auto list = MakeRefCounted<ListenerList>();
  std::vector<std::unique_ptr<Thread>> threads;
  // Held by pointer because a Recorder contains a Lock and cannot be moved when the vector grows;
  // the list also needs stable addresses.
  std::vector<std::unique_ptr<Recorder>> recorders;
  for (int i = 0; i < kThreads; ++i) {
    threads.push_back(std::make_unique<Thread>("worker"));
    ASSERT_TRUE(threads.back()->Start());
    recorders.push_back(
        std::make_unique<Recorder>(threads.back()->task_runner()));
  }
  for (int i = 0; i < kThreads; ++i) {
    threads[i]->task_runner()->PostTask(
        FROM_HERE, BindOnce(
                       [](ListenerList* list, Recorder* recorder) {
                         for (int round = 0; round < kRounds; ++round) {
                           // After round 0 this only stores the same runner again, so each Notify
                           // still reaches the recorder once.
                           EXPECT_TRUE(list->AddObserver(recorder));
                           list->Notify(FROM_HERE, &Listener::OnEvent,
                                        std::string("r"), round);
                         }
                         // Runs on the recorder's own sequence, so no delivery to it can be in
                         // progress; those still queued find it gone.
                         list->RemoveObserver(recorder);
                       },
                       RetainedRef(list), Unretained(recorders[i].get())));
  }
  // The flush queues behind the worker's loop, so the recorder has been removed once it returns.
  // Deliveries left behind it do nothing.
  for (auto& thread : threads)
    thread->FlushForTesting();
  for (auto& thread : threads)
    thread->Stop();
  for (const auto& recorder : recorders) {
    // Its own notifications reach it directly; the others' may or may not
    // have come before it left.
    std::vector<Recorder::Call> calls = recorder->calls();
    // The 50 direct calls are certain. With 4 workers notifying 50 times each, a recorder can hold
    // at most 200.
    EXPECT_GE(calls.size(), static_cast<size_t>(kRounds));
    for (const Recorder::Call& call : calls)
      EXPECT_TRUE(call.on_expected_sequence);
  }
}

}  // namespace
}  // namespace base
