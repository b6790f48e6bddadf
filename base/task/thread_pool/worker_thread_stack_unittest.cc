/*
 * Checks the order of the idle stack and the unused periods it starts and ends, using real
 * WorkerThread objects that are never started, so no thread runs.
 */
#include "base/task/thread_pool/worker_thread_stack.h"

#include <memory>

#include <gtest/gtest.h>

#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/worker_thread.h"

namespace base {
namespace internal {
namespace {

// Satisfies the worker's constructor with the least possible: it never has work and would sleep
// until woken.
class IdleDelegate : public WorkerThread::Delegate {
 public:
  WorkerThread::ThreadLabel GetThreadLabel() const override {
    return WorkerThread::ThreadLabel::POOLED;
  }
  void OnMainEntry(const WorkerThread*) override {}
  RegisteredTaskSource GetWork(WorkerThread*) override { return nullptr; }
  void DidProcessTask(RegisteredTaskSource) override {}
  TimeDelta GetSleepTimeout() override { return TimeDelta::Max(); }
};

class WorkerThreadStackTest : public testing::Test {
 protected:
  scoped_refptr<WorkerThread> MakeWorker() {
    return MakeRefCounted<WorkerThread>(ThreadPriority::NORMAL,
                                        std::make_unique<IdleDelegate>(),
                                        tracker_.GetTrackedRef());
  }

  // Declared before the workers because MakeWorker uses it in their initializers, and so destroyed
  // after them, once their tracked references to it are gone.
  TaskTracker tracker_{""};
  scoped_refptr<WorkerThread> a_ = MakeWorker();
  scoped_refptr<WorkerThread> b_ = MakeWorker();
  scoped_refptr<WorkerThread> c_ = MakeWorker();
};

TEST_F(WorkerThreadStackTest, EveryWorkerBelowTheTopIsInAnUnusedPeriod) {
  WorkerThreadStack stack;
  EXPECT_EQ(nullptr, stack.Pop());
  EXPECT_EQ(nullptr, stack.Peek());
  stack.Push(a_.get());
  // A null time means no unused period: the only worker is also the top.
  EXPECT_TRUE(a_->GetLastUsedTime().is_null());
  stack.Push(b_.get());
  EXPECT_FALSE(a_->GetLastUsedTime().is_null());
  EXPECT_TRUE(b_->GetLastUsedTime().is_null());
  EXPECT_EQ(b_.get(), stack.Peek());

  // Popping b_ makes a_ the top again, which clears the time set when b_ was pushed.
  EXPECT_EQ(b_.get(), stack.Pop());
  EXPECT_TRUE(a_->GetLastUsedTime().is_null());
  EXPECT_EQ(1u, stack.Size());
}

TEST_F(WorkerThreadStackTest, RemoveKeepsTheOrderOfTheOthers) {
  WorkerThreadStack stack;
  stack.Push(a_.get());
  stack.Push(b_.get());
  stack.Push(c_.get());
  EXPECT_TRUE(stack.Contains(b_.get()));
  // Takes the middle of a_, b_, c_, leaving c_ on top of a_.
  stack.Remove(b_.get());
  EXPECT_FALSE(stack.Contains(b_.get()));
  EXPECT_EQ(c_.get(), stack.Pop());
  EXPECT_EQ(a_.get(), stack.Pop());
  EXPECT_TRUE(stack.IsEmpty());
}

}  // namespace
}  // namespace internal
}  // namespace base
