#include "base/message_loop/message_loop_current.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump_default.h"
#include "base/message_loop/message_pump_type.h"
#include "base/pending_task.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_observer.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {
namespace {

using sequence_manager::SequenceManager;
using sequence_manager::TaskQueue;

// A sequence manager bound to the test's thread whose settings name
// `type`, driven by a default pump: the accessors read the type from the
// settings, so the form they see does not depend on the pump behind it.
struct BoundManager {
  explicit BoundManager(MessagePumpType type)
      : manager(sequence_manager::CreateSequenceManagerOnCurrentThreadWithPump(
            std::make_unique<MessagePumpDefault>(),
            SequenceManager::Settings::Builder()
                .SetMessagePumpType(type)
                .Build())),
        queue(manager->CreateTaskQueue(TaskQueue::Spec("default_tq"))) {
    manager->SetDefaultTaskRunner(queue->GetTaskRunner());
  }

  std::unique_ptr<SequenceManager> manager;
  scoped_refptr<TaskQueue> queue;
};

TEST(MessageLoopCurrentTest, WithoutAManagerNothingIsSetAndGetIsNull) {
  EXPECT_FALSE(MessageLoopCurrent::IsSet());
  EXPECT_FALSE(MessageLoopCurrentForUI::IsSet());
  EXPECT_FALSE(MessageLoopCurrentForIO::IsSet());
  EXPECT_TRUE(MessageLoopCurrent::Get() == MessageLoopCurrent::GetNull());
  EXPECT_EQ(nullptr, MessageLoopCurrent::GetCurrentSequenceManagerImpl());
}

TEST(MessageLoopCurrentTest, TypedFormsAreSetOnlyForTheirPumpType) {
  const struct {
    MessagePumpType type;
    bool ui;
    bool io;
  } kCases[] = {
      {MessagePumpType::DEFAULT, false, false},
      {MessagePumpType::UI, true, false},
      {MessagePumpType::IO, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    {
      BoundManager bound(c.type);
      EXPECT_TRUE(MessageLoopCurrent::IsSet());
      EXPECT_EQ(c.ui, MessageLoopCurrentForUI::IsSet());
      EXPECT_EQ(c.io, MessageLoopCurrentForIO::IsSet());
      EXPECT_FALSE(MessageLoopCurrent::Get() == MessageLoopCurrent::GetNull());
      EXPECT_TRUE(MessageLoopCurrentForUI::Get() == MessageLoopCurrent::Get());
      EXPECT_TRUE(MessageLoopCurrentForIO::Get() == MessageLoopCurrent::Get());
    }
    // The manager's end unsets the thread.
    EXPECT_FALSE(MessageLoopCurrent::IsSet());
  }
}

TEST(MessageLoopCurrentTest, UIFormReachesTheBoundPump) {
  BoundManager bound(MessagePumpType::UI);
  EXPECT_EQ(
      MessageLoopCurrent::GetCurrentSequenceManagerImpl()->GetMessagePump(),
      MessageLoopCurrentForUI::Get().GetMessagePumpForUI());
  EXPECT_NE(nullptr, MessageLoopCurrentForUI::Get().GetMessagePumpForUI());
}

TEST(MessageLoopCurrentTest, BoundToCurrentThreadOnlyOnItsOwnThread) {
  BoundManager bound(MessagePumpType::DEFAULT);
  const MessageLoopCurrent current = MessageLoopCurrent::Get();
  EXPECT_TRUE(current.IsBoundToCurrentThread());
  bool bound_elsewhere = true;
  bool equal_to_null_elsewhere = false;
  std::thread other([&] {
    bound_elsewhere = current.IsBoundToCurrentThread();
    equal_to_null_elsewhere =
        MessageLoopCurrent::Get() == MessageLoopCurrent::GetNull();
  });
  other.join();
  EXPECT_FALSE(bound_elsewhere);
  EXPECT_TRUE(equal_to_null_elsewhere);
}

TEST(MessageLoopCurrentTest, NestedAllowersRestoreWhatEachFoundInnermostFirst) {
  BoundManager bound(MessagePumpType::DEFAULT);
  MessageLoopCurrent current = MessageLoopCurrent::Get();
  current.SetNestableTasksAllowed(false);
  {
    MessageLoopCurrent::ScopedNestableTaskAllower outer;
    EXPECT_TRUE(current.NestableTasksAllowed());
    current.SetNestableTasksAllowed(false);
    {
      MessageLoopCurrent::ScopedNestableTaskAllower inner;
      EXPECT_TRUE(current.NestableTasksAllowed());
      current.SetNestableTasksAllowed(true);
      {
        MessageLoopCurrent::ScopedNestableTaskAllower innermost;
        EXPECT_TRUE(current.NestableTasksAllowed());
      }
      // The innermost found it allowed.
      EXPECT_TRUE(current.NestableTasksAllowed());
    }
    // The inner one found it refused.
    EXPECT_FALSE(current.NestableTasksAllowed());
  }
  EXPECT_FALSE(current.NestableTasksAllowed());
}

TEST(MessageLoopCurrentTest, SetTaskRunnerReplacesTheThreadsDefaultRunner) {
  BoundManager bound(MessagePumpType::DEFAULT);
  scoped_refptr<TaskQueue> other =
      bound.manager->CreateTaskQueue(TaskQueue::Spec("other"));
  MessageLoopCurrent::Get().SetTaskRunner(other->GetTaskRunner());
  EXPECT_EQ(other->GetTaskRunner(), ThreadTaskRunnerHandle::Get());
}

class RecordingTaskObserver : public TaskObserver {
 public:
  void WillProcessTask(const PendingTask& pending_task,
                       bool was_blocked_or_low_priority) override {
    queue_times.push_back(pending_task.queue_time);
  }
  void DidProcessTask(const PendingTask& pending_task) override { ++did; }

  std::vector<TimeTicks> queue_times;
  int did = 0;
};

TEST(MessageLoopCurrentTest, TaskObserversQueueTimesAndIdlenessReachTheLoop) {
  BoundManager bound(MessagePumpType::DEFAULT);
  MessageLoopCurrent current = MessageLoopCurrent::Get();
  RecordingTaskObserver observer;
  current.AddTaskObserver(&observer);
  const auto post = [&] {
    ThreadTaskRunnerHandle::Get()->PostTask(FROM_HERE, BindOnce([] {}));
  };

  EXPECT_TRUE(current.IsIdleForTesting());
  post();  // Without queue times.
  current.SetAddQueueTimeToTasks(true);
  post();
  current.SetAddQueueTimeToTasks(false);
  EXPECT_FALSE(current.IsIdleForTesting());
  RunLoop().RunUntilIdle();
  EXPECT_TRUE(current.IsIdleForTesting());
  ASSERT_EQ(2u, observer.queue_times.size());
  EXPECT_TRUE(observer.queue_times[0].is_null());
  EXPECT_FALSE(observer.queue_times[1].is_null());
  EXPECT_EQ(2, observer.did);

  current.RemoveTaskObserver(&observer);
  post();
  RunLoop().RunUntilIdle();
  EXPECT_EQ(2, observer.did);
}

class RecordingDestructionObserver
    : public MessageLoopCurrent::DestructionObserver {
 public:
  void WillDestroyCurrentMessageLoop() override { ++told; }
  int told = 0;
};

TEST(MessageLoopCurrentTest, DestructionObserversAreToldUnlessRemoved) {
  RecordingDestructionObserver kept;
  RecordingDestructionObserver removed;
  {
    BoundManager bound(MessagePumpType::DEFAULT);
    MessageLoopCurrent::Get().AddDestructionObserver(&kept);
    MessageLoopCurrent::Get().AddDestructionObserver(&removed);
    MessageLoopCurrent::Get().RemoveDestructionObserver(&removed);
    EXPECT_EQ(0, kept.told);
  }
  EXPECT_EQ(1, kept.told);
  EXPECT_EQ(0, removed.told);
}

}  // namespace
}  // namespace base
