// Tasks for tests of the queues below the sequence manager.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TEST_TEST_TASK_H_
#define BASE_TASK_SEQUENCE_MANAGER_TEST_TEST_TASK_H_

#include <stdint.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/time/time.h"

namespace base {
namespace sequence_manager {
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
