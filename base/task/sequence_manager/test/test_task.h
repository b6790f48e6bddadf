// Tasks for the sequence manager's tests: a task that only records that it
// ran, and one made directly for the queues below the manager.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TEST_TEST_TASK_H_
#define BASE_TASK_SEQUENCE_MANAGER_TEST_TEST_TASK_H_

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/time/time.h"

namespace base {
namespace sequence_manager {

// A task that appends `entry` to `log` when it runs; the log tells the
// order in which tasks ran.
inline OnceClosure LogTask(std::vector<std::string>* log, std::string entry) {
  return BindOnce([](std::vector<std::string>* log,
                     std::string entry) { log->push_back(std::move(entry)); },
                  log, std::move(entry));
}

namespace internal {

// An immediate task that does nothing, enqueued with `order`.
inline Task MakeTask(uint64_t order) {
  return Task(PostedTask(nullptr, BindOnce([] {}), FROM_HERE), TimeTicks(),
              EnqueueOrder::FromIntForTesting(order),
              EnqueueOrder::FromIntForTesting(order));
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TEST_TEST_TASK_H_
