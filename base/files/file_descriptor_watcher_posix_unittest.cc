#include "base/files/file_descriptor_watcher_posix.h"

#include <string.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/files/scoped_file.h"
#include "base/location.h"
#include "base/message_loop/message_loop_current.h"
#include "base/message_loop/message_pump_default.h"
#include "base/pending_task.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_observer.h"
#include "base/threading/thread.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {
namespace {

using sequence_manager::SequenceManager;
using sequence_manager::TaskQueue;

// The test's thread runs a sequence of its own (a sequence manager over the
// default pump) and watches descriptors through an I/O thread.
class FileDescriptorWatcherTest : public testing::Test {
 protected:
  FileDescriptorWatcherTest()
      : manager_(sequence_manager::CreateSequenceManagerOnCurrentThreadWithPump(
            std::make_unique<MessagePumpDefault>(),
            SequenceManager::Settings::Builder().Build())),
        queue_(manager_->CreateTaskQueue(TaskQueue::Spec("default_tq"))),
        io_thread_("IO") {
    manager_->SetDefaultTaskRunner(queue_->GetTaskRunner());
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
  }

  void SetUp() override {
    ASSERT_TRUE(
        io_thread_.StartWithOptions(Thread::Options(MessagePumpType::IO, 0)));
    scope_ = std::make_unique<FileDescriptorWatcher>(io_thread_.task_runner());
  }

  void TearDown() override {
    io_thread_.Stop();
    scope_.reset();
  }

  void MakeReadable() { ASSERT_EQ(1, write(write_end_.get(), "x", 1)); }

  // Runs `task` on the I/O thread and waits for it.
  void RunOnIOThread(OnceClosure task) {
    WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                       WaitableEvent::InitialState::NOT_SIGNALED);
    io_thread_.task_runner()->PostTask(
        FROM_HERE, BindOnce(
                       [](OnceClosure task, WaitableEvent* done) {
                         std::move(task).Run();
                         done->Signal();
                       },
                       std::move(task), &done));
    done.Wait();
  }

  std::unique_ptr<SequenceManager> manager_;
  scoped_refptr<TaskQueue> queue_;
  Thread io_thread_;
  std::unique_ptr<FileDescriptorWatcher> scope_;
  ScopedFD read_end_;
  ScopedFD write_end_;
};

TEST_F(FileDescriptorWatcherTest, ReadinessIsToldOnTheWatchingSequenceOnce) {
  MakeReadable();  // Left unread: the pipe stays readable throughout.
  const struct { bool readable; } kCases[] = {{true}, {false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.readable);
    RunLoop run_loop;
    int calls = 0;
    bool on_own_sequence = true;
    bool flooded = false;
    const RepeatingClosure callback = BindRepeating(
        [](Thread* io_thread, RunLoop* run_loop, int* calls,
           bool* on_own_sequence, bool* flooded) {
          ++*calls;
          *on_own_sequence &=
              ThreadTaskRunnerHandle::Get()->RunsTasksInCurrentSequence() &&
              !io_thread->task_runner()->RunsTasksInCurrentSequence();
          // The I/O thread makes passes while the descriptor stays ready:
          // the watch is not armed again before this callback returns, so
          // no second callback may be waiting behind this one.
          io_thread->FlushForTesting();
          io_thread->FlushForTesting();
          *flooded |= !MessageLoopCurrent::Get().IsIdleForTesting();
          if (*calls == 3)
            run_loop->Quit();
        },
        &io_thread_, &run_loop, &calls, &on_own_sequence, &flooded);
    std::unique_ptr<FileDescriptorWatcher::Controller> controller =
        c.readable
            ? FileDescriptorWatcher::WatchReadable(read_end_.get(), callback)
            : FileDescriptorWatcher::WatchWritable(write_end_.get(), callback);
    run_loop.Run();
    EXPECT_EQ(3, calls);
    EXPECT_TRUE(on_own_sequence);
    EXPECT_FALSE(flooded);
    controller.reset();
    // A callback run posted after the last one finds the controller gone.
    RunLoop().RunUntilIdle();
    EXPECT_EQ(3, calls);
  }
}

TEST_F(FileDescriptorWatcherTest, AControllerMadeOnTheIOThreadStartsAtOnce) {
  std::unique_ptr<FileDescriptorWatcher::Controller> controller;
  WaitableEvent called(WaitableEvent::ResetPolicy::MANUAL,
                       WaitableEvent::InitialState::NOT_SIGNALED);
  bool nothing_posted = false;
  RunOnIOThread(BindOnce(
      [](std::unique_ptr<FileDescriptorWatcher::Controller>* controller, int fd,
         WaitableEvent* called, bool* nothing_posted) {
        *controller = FileDescriptorWatcher::WatchReadable(
            fd, BindRepeating(&WaitableEvent::Signal, Unretained(called)));
        // Watching already: no task was needed to start it.
        *nothing_posted = MessageLoopCurrent::Get().IsIdleForTesting();
      },
      &controller, read_end_.get(), &called, &nothing_posted));
  EXPECT_TRUE(nothing_posted);
  MakeReadable();
  called.Wait();
  // Destroyed where it lives, at once.
  RunOnIOThread(BindOnce(
      [](std::unique_ptr<FileDescriptorWatcher::Controller>* controller) {
        controller->reset();
      },
      &controller));
}

TEST_F(FileDescriptorWatcherTest, ACallbackMayDestroyItsController) {
  MakeReadable();
  RunLoop run_loop;
  int calls = 0;
  std::unique_ptr<FileDescriptorWatcher::Controller> controller;
  controller = FileDescriptorWatcher::WatchReadable(
      read_end_.get(),
      BindRepeating(
          [](std::unique_ptr<FileDescriptorWatcher::Controller>* controller,
             int* calls, RunLoop* run_loop) {
            ++*calls;
            controller->reset();
            run_loop->Quit();
          },
          &controller, &calls, &run_loop));
  run_loop.Run();
  // Not armed again: the still readable pipe tells nobody.
  io_thread_.FlushForTesting();
  RunLoop().RunUntilIdle();
  io_thread_.FlushForTesting();
  RunLoop().RunUntilIdle();
  EXPECT_EQ(1, calls);
  EXPECT_FALSE(controller);
}

// Notes when a task posted from a function of the given name starts.
class TaskStartObserver : public TaskObserver {
 public:
  explicit TaskStartObserver(const char* function) : function_(function) {}
  void WillProcessTask(const PendingTask& pending_task,
                       bool was_blocked_or_low_priority) override {
    if (strcmp(pending_task.posted_from.function_name(), function_) == 0)
      started_.store(true);
  }
  void DidProcessTask(const PendingTask& pending_task) override {}
  bool started() const { return started_.load(); }

 private:
  const char* const function_;
  std::atomic<bool> started_{false};
};

TEST_F(FileDescriptorWatcherTest, DestroyingElsewhereWaitsForTheIOThread) {
  TaskStartObserver deletion("~Controller");
  RunOnIOThread(BindOnce(
      [](TaskObserver* observer) {
        MessageLoopCurrent::Get().AddTaskObserver(observer);
      },
      &deletion));
  int calls = 0;
  std::unique_ptr<FileDescriptorWatcher::Controller> controller =
      FileDescriptorWatcher::WatchReadable(
          read_end_.get(), BindRepeating([](int* calls) { ++*calls; }, &calls));
  // The I/O thread has armed the watch, seen the data and posted a
  // callback run here, which has not run yet.
  io_thread_.FlushForTesting();
  MakeReadable();
  io_thread_.FlushForTesting();
  EXPECT_FALSE(MessageLoopCurrent::Get().IsIdleForTesting());

  controller.reset();
  EXPECT_TRUE(deletion.started());
  // The callback run finds the controller gone.
  RunLoop().RunUntilIdle();
  EXPECT_EQ(0, calls);
  RunOnIOThread(BindOnce(
      [](TaskObserver* observer) {
        MessageLoopCurrent::Get().RemoveTaskObserver(observer);
      },
      &deletion));
}

TEST_F(FileDescriptorWatcherTest, TheIOThreadMayGoFirst) {
  // A controller on this sequence, whose watcher goes with the I/O loop,
  // and one on the I/O thread itself, which the loop's end lets go of.
  int calls = 0;
  std::unique_ptr<FileDescriptorWatcher::Controller> here =
      FileDescriptorWatcher::WatchReadable(
          read_end_.get(), BindRepeating([](int* calls) { ++*calls; }, &calls));
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ScopedFD other_read_end(fds[0]);
  ScopedFD other_write_end(fds[1]);
  std::unique_ptr<FileDescriptorWatcher::Controller> there;
  RunOnIOThread(BindOnce(
      [](std::unique_ptr<FileDescriptorWatcher::Controller>* there, int fd) {
        *there = FileDescriptorWatcher::WatchReadable(fd, BindRepeating([] {}));
      },
      &there, other_read_end.get()));
  io_thread_.Stop();
  // The deletion tasks are refused; neither destructor waits for them.
  here.reset();
  there.reset();
  RunLoop().RunUntilIdle();
}

}  // namespace
}  // namespace base
