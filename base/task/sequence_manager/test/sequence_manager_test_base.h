// SequenceManagerTestBase: a fixture with a sequence manager bound to the
// test's thread and driven by hand through a FakeThreadController, over a
// SimpleTestTickClock. Tests post through queues' runners, move the clock
// and run what is ready with RunUntilIdle; every run task appends its name
// to log().
#ifndef BASE_TASK_SEQUENCE_MANAGER_TEST_SEQUENCE_MANAGER_TEST_BASE_H_
#define BASE_TASK_SEQUENCE_MANAGER_TEST_SEQUENCE_MANAGER_TEST_BASE_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/test/fake_thread_controller.h"
#include "base/task/sequence_manager/test/test_task.h"
#include "base/test/simple_test_tick_clock.h"

namespace base {
namespace sequence_manager {
namespace internal {

class SequenceManagerTestBase : public testing::Test {
 public:
  SequenceManagerTestBase() {
    auto controller = std::make_unique<FakeThreadController>(&clock_);
    controller_ = controller.get();
    manager_ = SequenceManagerImpl::CreateUnboundWithController(
        std::move(controller),
        SequenceManager::Settings::Builder().SetTickClock(&clock_).Build());
    manager_->BindToCurrentThread();
  }

  scoped_refptr<TaskQueue> CreateQueue(const TaskQueue::Spec& spec) {
    return manager_->CreateTaskQueue(spec);
  }

  // A task that appends `entry` to the log.
  OnceClosure Log(std::string entry) {
    return LogTask(&log_, std::move(entry));
  }

  bool Post(const scoped_refptr<TaskQueue>& queue,
            std::string entry,
            TimeDelta delay = TimeDelta()) {
    return queue->GetTaskRunner()->PostDelayedTask(
        FROM_HERE, Log(std::move(entry)), delay);
  }

  int RunUntilIdle() { return controller_->RunUntilIdle(); }

  // The log as one string, entries separated by nothing, for short names.
  std::string Joined() const {
    std::string joined;
    for (const std::string& entry : log_)
      joined += entry;
    return joined;
  }

  const std::vector<std::string>& log() const { return log_; }

  SimpleTestTickClock clock_;
  FakeThreadController* controller_ = nullptr;
  std::unique_ptr<SequenceManagerImpl> manager_;
  std::vector<std::string> log_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TEST_SEQUENCE_MANAGER_TEST_BASE_H_
