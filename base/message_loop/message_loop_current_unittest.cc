/*
 * Checks the accessors that reach the calling thread's sequence manager, first with no manager
 * bound and then with one built for a chosen pump type. BoundManager binds such a manager for the
 * length of a scope, and the tests compare what the accessors return with the manager's own pump
 * and task runners. The IO test feeds real kernel events through the pump, and others use posted
 * tasks or plain state. Where a loop runs, it runs until idle, so whatever a test expects to
 * arrive is written, sent or posted beforehand.
 */
#include "base/message_loop/message_loop_current.h"

#include <mach/mach.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/files/scoped_file.h"
#include "base/location.h"
#include "base/mac/scoped_mach_port.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/message_pump_default.h"
#include "base/message_loop/message_pump_kqueue.h"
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
// `type`, driven by the pump of that type, or by a default pump for a type
// whose pump needs the platform's application: the accessors read the type
// from the settings.
std::unique_ptr<MessagePump> PumpFor(MessagePumpType type) {
  if (type == MessagePumpType::UI)
    return std::make_unique<MessagePumpDefault>();
  return MessagePump::Create(type);
}

// Members are built in declaration order, so the manager exists before the queue is made from it.
// They go in reverse, so the queue reference is dropped before the manager ends.
struct BoundManager {
  explicit BoundManager(MessagePumpType type)
      : manager(sequence_manager::CreateSequenceManagerOnCurrentThreadWithPump(
            PumpFor(type),
            SequenceManager::Settings::Builder()
                .SetMessagePumpType(type)
                .Build())),
        queue(manager->CreateTaskQueue(TaskQueue::Spec("default_tq"))) {
    // Tests that post through ThreadTaskRunnerHandle reach this queue by way of the default runner
    // set here.
    manager->SetDefaultTaskRunner(queue->GetTaskRunner());
  }

  std::unique_ptr<SequenceManager> manager;
  scoped_refptr<TaskQueue> queue;
};

TEST(MessageLoopCurrentTest, WithoutAManagerNothingIsSetAndGetIsNull) {
  EXPECT_FALSE(MessageLoopCurrent::IsSet());
  EXPECT_FALSE(MessageLoopCurrentForUI::IsSet());
  EXPECT_FALSE(MessageLoopCurrentForIO::IsSet());
  // Get may be called on a thread with no manager: it gives a value equal to the null one.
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
    // The same expectations run for each row, so a failure names its row by the enum's number.
    SCOPED_TRACE(static_cast<int>(c.type));
    {
      // The inner scope ends the manager before the check that the thread is unset, and leaves the
      // thread free for the next row's manager.
      BoundManager bound(c.type);
      EXPECT_TRUE(MessageLoopCurrent::IsSet());
      EXPECT_EQ(c.ui, MessageLoopCurrentForUI::IsSet());
      EXPECT_EQ(c.io, MessageLoopCurrentForIO::IsSet());
      EXPECT_FALSE(MessageLoopCurrent::Get() == MessageLoopCurrent::GetNull());
      // The typed Get is compared in each row, even where its IsSet is false. For DEFAULT neither
      // typed form is set, yet both still equal the plain one.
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
  // Two null pointers would also satisfy the comparison above.
  EXPECT_NE(nullptr, MessageLoopCurrentForUI::Get().GetMessagePumpForUI());
}

// Counts calls without reading the descriptor, so the byte stays in the pipe and the read end
// stays ready. It is the one-shot watch that keeps the count at one.
class ReadWatcher : public MessagePumpKqueue::FdWatcher {
 public:
  void OnFileCanReadWithoutBlocking(int fd) override { ++reads; }
  void OnFileCanWriteWithoutBlocking(int fd) override {}
  int reads = 0;
};

// Takes the message off the port itself: the pump only reports that the port has one. A message
// left queued would be reported again on the next poll.
class PortWatcher : public MessagePumpKqueue::MachPortWatcher {
 public:
  void OnMachMessageReceived(mach_port_t port) override {
    // The kernel appends a trailer on receipt, so the buffer must be larger than the bare header
    // that was sent.
    struct {
      mach_msg_header_t header;
      mach_msg_trailer_t trailer;
    } buffer = {};
    // With a time-out of 0 an empty port fails the expectation at once instead of blocking the
    // loop.
    EXPECT_EQ(MACH_MSG_SUCCESS,
              mach_msg(&buffer.header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                       sizeof(buffer), port, 0, MACH_PORT_NULL));
    ++messages;
  }
  int messages = 0;
};

TEST(MessageLoopCurrentTest, IOFormWatchesThroughTheThreadsKqueuePump) {
  BoundManager bound(MessagePumpType::IO);
  MessageLoopCurrentForIO current = MessageLoopCurrentForIO::Get();
  EXPECT_EQ(
      MessageLoopCurrent::GetCurrentSequenceManagerImpl()->GetMessagePump(),
      current.GetMessagePumpForIO());

  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ScopedFD read_end(fds[0]);
  ScopedFD write_end(fds[1]);
  // Written before the watch begins: the kqueue read filter reports data already present, so the
  // byte is not missed.
  ASSERT_EQ(1, write(write_end.get(), "x", 1));
  // Destroyed before the descriptors declared above it, so a watch still active at an early return
  // ends while its descriptor is open. Once the one-shot event has fired, the pump has reset the
  // controller and its destructor finds nothing to stop.
  MessagePumpKqueue::FdWatchController fd_controller(FROM_HERE);
  ReadWatcher fd_watcher;
  ASSERT_TRUE(current.WatchFileDescriptor(read_end.get(), /*persistent=*/false,
                                          MessagePumpKqueue::FD_WATCH_READ,
                                          &fd_controller, &fd_watcher));

  mac::ScopedMachReceiveRight port;
  ASSERT_EQ(
      KERN_SUCCESS,
      mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE,
                         mac::ScopedMachReceiveRight::Receiver(port).get()));
  // A port watch is not one-shot and lasts until this controller's destructor stops it. That runs
  // before the receive right is released and before `bound` takes the pump away.
  MessagePumpKqueue::MachPortWatchController port_controller(FROM_HERE);
  PortWatcher port_watcher;
  ASSERT_TRUE(current.WatchMachReceivePort(port.get(), &port_controller,
                                           &port_watcher));
  mach_msg_header_t message = {};
  // MAKE_SEND has the kernel make the send right from the receive right this task holds, so none
  // has to be created first.
  message.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_MAKE_SEND, 0);
  message.msgh_size = sizeof(message);
  message.msgh_remote_port = port.get();
  ASSERT_EQ(MACH_MSG_SUCCESS, mach_msg(&message, MACH_SEND_MSG, sizeof(message),
                                       0, MACH_PORT_NULL, 0, MACH_PORT_NULL));

  // No task is posted. MessagePumpKqueue::Run polls the kernel before it asks for work, so both
  // pending events are handed out before the loop can go idle.
  RunLoop().RunUntilIdle();
  EXPECT_EQ(1, fd_watcher.reads);
  EXPECT_EQ(1, port_watcher.messages);
}

TEST(MessageLoopCurrentTest, BoundToCurrentThreadOnlyOnItsOwnThread) {
  BoundManager bound(MessagePumpType::DEFAULT);
  const MessageLoopCurrent current = MessageLoopCurrent::Get();
  EXPECT_TRUE(current.IsBoundToCurrentThread());
  // Both results start as the opposite of what is expected, so a lambda that failed to set them
  // would be noticed.
  bool bound_elsewhere = true;
  bool equal_to_null_elsewhere = false;
  // The captured object still refers to the manager of the thread that made it, while Get inside
  // the lambda looks for one on the new thread and finds none.
  std::thread other([&] {
    bound_elsewhere = current.IsBoundToCurrentThread();
    equal_to_null_elsewhere =
        MessageLoopCurrent::Get() == MessageLoopCurrent::GetNull();
  });
  // The join orders the thread's writes before the reads below, so plain bools are enough.
  other.join();
  EXPECT_FALSE(bound_elsewhere);
  EXPECT_TRUE(equal_to_null_elsewhere);
}

TEST(MessageLoopCurrentTest, NestedAllowersRestoreWhatEachFoundInnermostFirst) {
  BoundManager bound(MessagePumpType::DEFAULT);
  MessageLoopCurrent current = MessageLoopCurrent::Get();
  // A known start, which the outer allower finds. The values found are then false, false and true
  // from the outside in, so unwinding must give true, false and false.
  current.SetNestableTasksAllowed(false);
  {
    MessageLoopCurrent::ScopedNestableTaskAllower outer;
    EXPECT_TRUE(current.NestableTasksAllowed());
    // Without this the inner allower would find true, and its end could not be told from one that
    // restores nothing.
    current.SetNestableTasksAllowed(false);
    {
      MessageLoopCurrent::ScopedNestableTaskAllower inner;
      EXPECT_TRUE(current.NestableTasksAllowed());
      // Makes the innermost level differ from the other two: an allower that simply refused tasks
      // at its end would pass those and fail here.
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
  // The handle starts with the runner of default_tq, so equality with the second queue's runner
  // shows that it was replaced.
  MessageLoopCurrent::Get().SetTaskRunner(other->GetTaskRunner());
  EXPECT_EQ(other->GetTaskRunner(), ThreadTaskRunnerHandle::Get());
}

// Keeps each task's queue time as seen before the task runs, and counts finished tasks apart from
// that.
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
  // The setting counts when a task is posted, not when it runs. It is off again before the loop
  // starts, yet the second task keeps its time.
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

  // The loop holds a plain pointer, and the observer is destroyed before `bound`, so it has to be
  // taken off before the test ends.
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
  // Declared outside the block so that both outlive the manager, whose end calls the one still
  // registered.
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
