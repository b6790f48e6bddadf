/*
 * Drives the relay hop by hop with two task runners, an origin and a destination, whose queues the
 * tests run or clear by hand. A small PostTask override sends the wrapped task to the destination;
 * the reply, or its deletion, then shows up as pending work on the origin. The origin counts as
 * the calling sequence only while a SequencedTaskRunnerHandle for it is in scope, so the last two
 * tests, which create none, cover callers without a sequence.
 */
#include "base/threading/post_task_and_reply_impl.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace base {
namespace internal {
namespace {

// Records which runner was current when it was destroyed.
class DestructionWitness {
 public:
  DestructionWitness(const TestSimpleTaskRunner* origin,
                     bool* on_origin,
                     bool* destroyed)
      : origin_(origin), on_origin_(on_origin), destroyed_(destroyed) {}
  // The results go out through pointers because the witness is gone by the time the test looks, so
  // both flags must outlive it.
  ~DestructionWitness() {
    *destroyed_ = true;
    *on_origin_ = origin_->RunsTasksInCurrentSequence();
  }

 private:
  const TestSimpleTaskRunner* const origin_;
  bool* const on_origin_;
  bool* const destroyed_;
};

class PostToRunner : public PostTaskAndReplyImpl {
 public:
  explicit PostToRunner(TestSimpleTaskRunner* destination)
      : destination_(destination) {}

 private:
  bool PostTask(const Location& from_here, OnceClosure task) override {
    return destination_->PostTask(from_here, std::move(task));
  }
  TestSimpleTaskRunner* const destination_;
};

class PostTaskAndReplyImplTest : public testing::Test {
 protected:
  scoped_refptr<TestSimpleTaskRunner> origin_ =
      MakeRefCounted<TestSimpleTaskRunner>();
  scoped_refptr<TestSimpleTaskRunner> destination_ =
      MakeRefCounted<TestSimpleTaskRunner>();
};

TEST_F(PostTaskAndReplyImplTest, TaskRunsAtTheDestinationAndReplyAtTheOrigin) {
  std::string log;
  {
    // Needed only during the post: the relay takes its reference to the origin runner there, so
    // the handle can be gone before either queue runs.
    SequencedTaskRunnerHandle handle(origin_);
    EXPECT_TRUE(PostToRunner(destination_.get())
                    .PostTaskAndReply(
                        FROM_HERE,
                        BindOnce(
                            [](std::string* log, TestSimpleTaskRunner* at) {
                              *log +=
                                  at->RunsTasksInCurrentSequence() ? "T" : "t?";
                            },
                            &log, Unretained(destination_.get())),
                        BindOnce(
                            [](std::string* log, TestSimpleTaskRunner* at) {
                              *log +=
                                  at->RunsTasksInCurrentSequence() ? "R" : "r?";
                            },
                            &log, Unretained(origin_.get()))));
  }
  // The reply is not queued up front; it reaches the origin only once the task has run.
  EXPECT_EQ(0u, origin_->RunPendingTasks());
  EXPECT_EQ(1u, destination_->RunPendingTasks());
  EXPECT_EQ("T", log);
  EXPECT_EQ(1u, origin_->RunPendingTasks());
  EXPECT_EQ("TR", log);
}

TEST_F(PostTaskAndReplyImplTest, UnrunReplyIsDestroyedOnTheOriginSequence) {
  bool destroyed = false;
  bool on_origin = false;
  {
    SequencedTaskRunnerHandle handle(origin_);
    PostToRunner(destination_.get())
        .PostTaskAndReply(
            FROM_HERE, BindOnce([] {}),
            BindOnce([](DestructionWitness*) {},
                     Owned(new DestructionWitness(origin_.get(), &on_origin,
                                                  &destroyed))));
  }
  // The destination drops the relay without running it.
  destination_->ClearPendingTasks();
  // The relay's destructor, off the origin sequence, moved its contents into a DeleteSoon task, so
  // the witness is still alive and that deletion is the one pending task.
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(1u, origin_->NumPendingTasks());
  origin_->RunPendingTasks();
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(on_origin);
}

TEST_F(PostTaskAndReplyImplTest, RefusedPostWithoutASequenceReturnsFalse) {
  // With the post refused, the CHECK holds even though the relay has no reply runner, and the
  // relay's destructor returns early on that null runner.
  destination_->RefusePosts();
  EXPECT_FALSE(SequencedTaskRunnerHandle::IsSet());
  EXPECT_FALSE(
      PostToRunner(destination_.get())
          .PostTaskAndReply(FROM_HERE, BindOnce([] {}), BindOnce([] {})));
}

TEST_F(PostTaskAndReplyImplTest, AcceptedPostWithoutASequenceIsFatal) {
  // The pipes are escaped because the expected message is a regular expression, where a bare one
  // means alternation.
  EXPECT_DEATH(
      PostToRunner(destination_.get())
          .PostTaskAndReply(FROM_HERE, BindOnce([] {}), BindOnce([] {})),
      "has_sequenced_context \\|\\| !post_task_success");
}

}  // namespace
}  // namespace internal
}  // namespace base
