#include "base/threading/thread_checker_impl.h"

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/test/test_simple_task_runner.h"
#include "base/threading/sequence_token.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {
namespace {

bool CalledOnValidThreadElsewhere(const ThreadCheckerImpl& checker) {
  bool result = true;
  std::thread([&] { result = checker.CalledOnValidThread(); }).join();
  return result;
}

TEST(ThreadCheckerImplTest, BindsToTheConstructingThread) {
  ThreadCheckerImpl checker;
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_FALSE(CalledOnValidThreadElsewhere(checker));
}

TEST(ThreadCheckerImplTest, DetachedCheckerBindsToTheNextCaller) {
  ThreadCheckerImpl checker;
  checker.DetachFromThread();
  std::thread([&] {
    EXPECT_TRUE(checker.CalledOnValidThread());
    EXPECT_TRUE(checker.CalledOnValidThread());
  }).join();
  EXPECT_FALSE(checker.CalledOnValidThread());
}

TEST(ThreadCheckerImplTest, MoveHandsTheBindingOverAndUnbindsTheSource) {
  std::unique_ptr<ThreadCheckerImpl> source;
  std::thread([&] { source = std::make_unique<ThreadCheckerImpl>(); }).join();
  ThreadCheckerImpl target(std::move(*source));
  EXPECT_FALSE(target.CalledOnValidThread());
  // The source binds afresh to its next caller.
  EXPECT_TRUE(source->CalledOnValidThread());
}

TEST(ThreadCheckerImplTest, SequenceBoundCheckerPassesOnlyInItsBindingTask) {
  SequenceToken sequence = SequenceToken::Create();
  std::unique_ptr<ThreadCheckerImpl> checker;
  {
    ScopedSetSequenceTokenForCurrentThread scope(sequence);
    checker = std::make_unique<ThreadCheckerImpl>();
    EXPECT_TRUE(checker->CalledOnValidThread());
  }
  // Same thread, outside the sequence: the sequence no longer runs here.
  EXPECT_FALSE(checker->CalledOnValidThread());
  // Same sequence, a later task, same thread: no single-thread task runner
  // is set on this thread, so the sequence alone does not vouch.
  {
    ScopedSetSequenceTokenForCurrentThread scope(sequence);
    EXPECT_FALSE(checker->CalledOnValidThread());
  }
  // With the thread's runner set, a later task of the sequence on the same
  // thread passes; another sequence does not.
  ThreadTaskRunnerHandle handle(MakeRefCounted<TestSimpleTaskRunner>());
  {
    ScopedSetSequenceTokenForCurrentThread scope(sequence);
    EXPECT_TRUE(checker->CalledOnValidThread());
  }
  {
    ScopedSetSequenceTokenForCurrentThread scope(SequenceToken::Create());
    EXPECT_FALSE(checker->CalledOnValidThread());
  }
}

}  // namespace
}  // namespace base
